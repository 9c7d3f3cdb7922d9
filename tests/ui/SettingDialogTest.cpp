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

const char* const kPath = "/opt/jdk 17/bin/java";
const char* const kParams = "-Xmx2G -Dfile.encoding=UTF-8";

template <typename T>
T* child(QWidget* dialog, const char* name) {
  T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(widget, nullptr) << name;
  return widget;
}

void click(QWidget* dialog, const char* button) {
  QTest::mouseClick(child<QAbstractButton>(dialog, button), Qt::LeftButton);
}

TEST(SettingDialogTest, ShowsTheStoredValuesAndOnlySaveStoresTheFields) {
  uitest::Service service;  // not started: the dialog never calls the service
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    uitest::ClientFolders folders(service);
    folders.setConfig("javaw.path", kPath);
    folders.setConfig("javaw.params", kParams);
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
    QTest::mouseClick(lan, Qt::LeftButton, Qt::NoModifier, QPoint(8, lan->height() / 2));

    if (c.clearPath) {
      click(&dialog, "btnDefaultJavawPath");
      EXPECT_TRUE(path->text().isEmpty());
      EXPECT_EQ(path->placeholderText(), QStringLiteral("自动检测"));
    } else {
      path->selectAll();
      uitest::typeText(path, QStringLiteral("/usr/bin/java"));
    }
    params->selectAll();
    uitest::typeText(params, QStringLiteral("-Xmx1G"));
    click(&dialog, c.finish);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(),
              std::string(c.finish) == "btnOK" ? QDialog::Accepted : QDialog::Rejected);

    gt::util::Properties stored(String::fromUtf8(folders.dataDir()) + u"/" +
                                webtask::Client::CONFIG_FILE);
    EXPECT_EQ(stored.get(u"javaw.path").toStdString(), c.pathAfter);
    EXPECT_EQ(stored.get(u"javaw.params").toStdString(), c.paramsAfter);
    EXPECT_EQ(stored.get(u"lan_world.announce").toStdString(), c.lanAfter);
  }
}

}  // namespace
