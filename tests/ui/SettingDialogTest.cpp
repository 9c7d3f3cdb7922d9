// The settings window: it shows the stored Java executable and parameters and whether the room's
// world is announced to the game (on unless stored "false"), "自动" clears the executable back to
// automatic detection, and only "保存" writes the configuration.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "tests/ui/UiTestSupport.h"
#include "ui/dialogs/SettingDialog.h"
#include "util/Properties.h"
#include "webtask/api/Client.h"

namespace {

using gt::core::String;

// The path holds a space, so the field and the stored value must carry it as one piece, unsplit.
const char* const kPath = "/opt/jdk 17/bin/java";
const char* const kParams = "-Xmx2G -Dfile.encoding=UTF-8";

// Looks a widget up by objectName; when it is missing, the case fails here with the name and null
// is returned.
template <typename T>
T* child(QWidget* dialog, const char* name) {
  T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

// Goes through child(), so a missing button is reported by its objectName.
void click(QWidget* dialog, const char* button) {
  QTest::mouseClick(child<QAbstractButton>(dialog, button), Qt::LeftButton);
}

TEST(SettingDialogTest, ShowsTheStoredValuesAndOnlySaveStoresTheFields) {
  uitest::Service service;  // not started: the dialog never calls the service
  // Each row: clearPath presses "自动" instead of typing a path, finish is the button that ends the
  // dialog, and the *After fields are the values read back from the file. The box is clicked once
  // per row, so a saving row stores the opposite of lanShown: row one shows it checked (nothing
  // stored), the click clears it, and btnOK stores "false". "FALSE" shows unchecked too, and the
  // cancel row keeps it as written.
  const struct {
    const char* name;
    bool clearPath;
    const char* finish;
    const char* pathAfter;
    const char* paramsAfter;
    const char* lanBefore;  // nullptr: not stored
    bool lanShown;
    const char* lanAfter;
  } cases[] = {
      {"auto then save", true, "btnOK", "", "-Xmx1G", nullptr, true, "false"},
      {"typed then save", false, "btnOK", "/usr/bin/java", "-Xmx1G", "false", false, "true"},
      {"cancel", true, "btnCancel", kPath, kParams, "FALSE", false, "FALSE"},
      {"close button", true, "btnClose", kPath, kParams, "true", true, "true"},
  };
  // Fresh folders and a fresh client per row, so no row sees what an earlier one stored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::ClientFolders folders(service);
    folders.setConfig("javaw.path", kPath);
    folders.setConfig("javaw.params", kParams);
    // A null lanBefore leaves the key out, so the dialog shows its default.
    if (c.lanBefore) folders.setConfig("lan_world.announce", c.lanBefore);
    webtask::Client client(String::fromUtf8(folders.dataDir()), String::fromUtf8(folders.appDir()));
    SettingDialog dialog(&client, nullptr);
    dialog.show();
    QLineEdit* path = child<QLineEdit>(&dialog, "lineEditJavawPath");
    QLineEdit* params = child<QLineEdit>(&dialog, "lineEditJavawParams");
    EXPECT_EQ(path->text(), QString::fromUtf8(kPath));
    EXPECT_EQ(params->text(), QString::fromUtf8(kParams));
    QCheckBox* lan = child<QCheckBox>(&dialog, "checkBoxLanAnnounce");
    EXPECT_EQ(lan->isChecked(), c.lanShown);
    // Toggles the box, clicking near its left end at mid-height rather than at its centre.
    QTest::mouseClick(lan, Qt::LeftButton, Qt::NoModifier, QPoint(8, lan->height() / 2));

    if (c.clearPath) {
      click(&dialog, "btnDefaultJavawPath");
      EXPECT_TRUE(path->text().isEmpty());
      EXPECT_EQ(path->placeholderText(), QStringLiteral("自动检测"));
    } else {
      // Selecting first makes the typed text replace the field instead of being appended to it.
      path->selectAll();
      uitest::typeText(path, QStringLiteral("/usr/bin/java"));
    }
    params->selectAll();
    uitest::typeText(params, QStringLiteral("-Xmx1G"));
    click(&dialog, c.finish);
    EXPECT_FALSE(dialog.isVisible());
    // Only btnOK accepts; btnCancel and btnClose both reject.
    EXPECT_EQ(dialog.result(),
              std::string(c.finish) == "btnOK" ? QDialog::Accepted : QDialog::Rejected);

    // Read from the file on disk, not from the dialog. For the rejecting rows these are the values
    // setConfig wrote, so the dialog wrote nothing.
    gt::util::Properties stored(String::fromUtf8(folders.dataDir()) + u"/" +
                                webtask::Client::CONFIG_FILE);
    EXPECT_EQ(stored.get(u"javaw.path").toStdString(), c.pathAfter);
    EXPECT_EQ(stored.get(u"javaw.params").toStdString(), c.paramsAfter);
    EXPECT_EQ(stored.get(u"lan_world.announce").toStdString(), c.lanAfter);
  }
}

}  // namespace

namespace {

// The service's addresses: a bad one is refused with its reason and nothing is stored; good ones
// are stored and the API address is used from the next call on, without a restart.
TEST(SettingDialogTest, ServiceAddressesAreCheckedStoredAndUsedAtOnce) {
  // Not started: the case only reads addresses back from the client and sends it no request.
  uitest::Service service;
  uitest::ClientFolders folders(service);
  webtask::Client client(String::fromUtf8(folders.dataDir()), String::fromUtf8(folders.appDir()));
  // The address ClientFolders wrote, i.e. the service's apiUrl().
  const std::string before = client.apiClient().endpoint().toString().toStdString();
  uitest::ModalAnswerer answers;
  SettingDialog dialog(&client, nullptr);
  dialog.show();
  QLineEdit* api = child<QLineEdit>(&dialog, "lineEditServerApi");
  QLineEdit* site = child<QLineEdit>(&dialog, "lineEditServerSite");
  QLineEdit* download = child<QLineEdit>(&dialog, "lineEditServerDownload");
  EXPECT_EQ(api->text().toStdString(), before);

  api->selectAll();
  uitest::typeText(api, QStringLiteral("https://play.example.org/user_api/"));
  // Queued before the click, because the refusal comes up as a modal box that must find its answer
  // waiting.
  answers.click(QStringLiteral("btn_2"));
  click(&dialog, "btnOK");
  // The answerer polls every 20 ms, so the box is seen only after the loop has turned.
  ASSERT_TRUE(uitest::waitFor([&] { return answers.seen.size() == 1; }));
  EXPECT_EQ(answers.seen[0].text,
            QStringLiteral("服务接口无效：不支持 https，请使用 http:// 地址"));
  EXPECT_TRUE(dialog.isVisible());
  // A refused address leaves the client's endpoint as it was.
  EXPECT_EQ(client.apiClient().endpoint().toString().toStdString(), before);

  api->selectAll();
  // Spaces around the address; the stored and used value below has none.
  uitest::typeText(api, QStringLiteral(" http://10.1.2.3:9000/user_api/ "));
  site->selectAll();
  uitest::typeText(site, QStringLiteral("http://play.example.org"));
  download->selectAll();
  // An empty field: the client falls back to DEFAULT_SERVER_DOWNLOAD while the stored key stays
  // empty.
  QTest::keyClick(download, Qt::Key_Delete);  // empty: the default
  click(&dialog, "btnOK");
  EXPECT_FALSE(dialog.isVisible());
  // The same client object answers with the new address right after btnOK.
  EXPECT_EQ(client.apiClient().endpoint().toString(), u"http://10.1.2.3:9000/user_api/");
  // Typed without a trailing slash, read back with one.
  EXPECT_EQ(client.siteAddress().toString(), u"http://play.example.org/");
  EXPECT_EQ(client.downloadAddress().toString(), String(webtask::Client::DEFAULT_SERVER_DOWNLOAD));
  gt::util::Properties stored(String::fromUtf8(folders.dataDir()) + u"/" +
                              webtask::Client::CONFIG_FILE);
  EXPECT_EQ(stored.get(u"server.api"), u"http://10.1.2.3:9000/user_api/");
  EXPECT_TRUE(stored.get(u"server.download").isEmpty());
}

}  // namespace
