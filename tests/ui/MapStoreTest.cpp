// The map store, the map dialog and the local resources page. Paging, types and the picture
// cache run against a real reference service whose catalogue the test writes, with the pictures
// on a scripted HTTP server that counts every request; the description, the compatible
// versions, the install flow and the local resources run against the service's own demo maps,
// its file server, the real download helper and the system's unzip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "tests/ui/UiTestSupport.h"
#include "tests/util/ScriptedHttpServer.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/MapDialog.h"
#include "ui/flows/GameFlows.h"
#include "ui/pages/LocalResourceForm.h"
#include "ui/pages/MapStoreForm.h"
#include "ui/text/QtText.h"
#include "ui/widgets/LocalMapWidget.h"
#include "ui/widgets/MapBriefForm.h"

namespace {

namespace fs = std::filesystem;
using gt::core::String;
using uitest::waitFor;

const char* const kUser = "mapper";
const char* const kPassword = "secret-mapper";
const char* const kLoading = "图片加载中……";

std::string makeTempDir(const char* prefix) {
  std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

std::string pngBytes(int shade) {
  QImage image(64, 40, QImage::Format_RGB32);
  image.fill(QColor(shade, 120, 200));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

QPushButton* button(QWidget* parent, const char* name) {
  return parent->findChild<QPushButton*>(QString::fromLatin1(name));
}

QString pictureText(MapBriefForm* tile) {
  return button(tile, "btnMainImage")->text();
}

QString captionText(MapBriefForm* tile) {
  return button(tile, "btnCaption")->text();
}

class MapWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The picture cache lies below the temporary directory: each case has its own.
    m_tmp = makeTempDir("vantorel-maps-tmp-");
    ASSERT_FALSE(m_tmp.empty());
    const char* previous = std::getenv("TMPDIR");
    m_previousTmp = previous ? previous : "";
    m_hadTmp = previous != nullptr;
    setenv("TMPDIR", m_tmp.c_str(), 1);
  }
  void TearDown() override {
    m_window.reset();
    if (m_hadTmp)
      setenv("TMPDIR", m_previousTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::error_code ignored;
    fs::remove_all(m_tmp, ignored);
  }

  void startService() {
    ASSERT_TRUE(m_service.start()) << m_service.output();
    ASSERT_TRUE(m_service.addUser(kUser, kPassword, "Mapper"));
    m_folders = std::make_unique<uitest::ClientFolders>(m_service);
  }

  // A window logged in through the dialog and shown; the store and the local resources have
  // been read once by then.
  void openWindow() {
    m_answerer.act([](QWidget* dialog) {
      dialog->findChild<QLineEdit*>(QStringLiteral("editUser"))
          ->setText(QString::fromLatin1(kUser));
      dialog->findChild<QLineEdit*>(QStringLiteral("editPwd"))
          ->setText(QString::fromLatin1(kPassword));
      dialog->findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
    });
    m_window = std::make_unique<MainWindow>(String::fromUtf8(m_folders->dataDir()),
                                            String::fromUtf8(m_folders->appDir()));
    MainWindow::Periods periods;
    periods.tickMs = 100;
    m_window->setPeriods(periods);
    ASSERT_TRUE(waitFor([&] { return m_window->isVisible(); })) << m_service.output();
    ASSERT_TRUE(settleStore());
  }
  // Waits for what the store asked of the service (the types, a page).
  bool settleStore() {
    return waitFor([&] { return !m_window->mapStoreForm()->isBusy(); });
  }
  // Waits until every expected box has been answered and no step of a flow runs.
  bool settleFlows() {
    return waitFor([&] { return m_answerer.pending() == 0 && !m_window->flows().isBusy(); }, 30000);
  }

  MapStoreForm* store() { return m_window->mapStoreForm(); }
  QLabel* pageLabel() { return store()->findChild<QLabel*>(QStringLiteral("labelPage")); }
  QComboBox* typeBox() { return store()->findChild<QComboBox*>(QStringLiteral("comboBoxType")); }
  std::string cacheDir() const { return m_tmp + "/Vantorel/ImgCache"; }

  std::string m_tmp;
  std::string m_previousTmp;
  bool m_hadTmp = false;
  uitest::Service m_service;
  std::unique_ptr<uitest::ClientFolders> m_folders;
  uitest::ModalAnswerer m_answerer;
  uitest::UrlRecorder m_browser;
  std::unique_ptr<MainWindow> m_window;
};

// ---- A catalogue of the test's own, pictures from a scripted server -------------------------

// Thirty maps: 25 of "风景", 5 of "对战". A few captions are hostile, one picture is an error
// page, one is missing; every picture request is counted by path.
class StoreCatalogueTest : public MapWindowTest {
 protected:
  static constexpr int kMaps = 30;

  void SetUp() override {
    MapWindowTest::SetUp();
    m_pictures = std::make_unique<testing_http::ScriptedHttpServer>(
        [this](const gt::net::HttpRequest& request, int) {
          const std::string path = request.uri.toStdString();
          {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_requests[path];
          }
          testing_http::Reply reply;
          reply.pauseMs = m_pauseMs.load();
          if (path.rfind("/pic/", 0) == 0)
            reply.bytes =
                testing_http::response(200, "OK", pngBytes(static_cast<int>(path.size()) * 7 % 255),
                                       "Content-Type: image/png\r\n");
          else if (path == "/desc.txt")
            reply.bytes = testing_http::response(200, "OK", "  地图介绍\n第二行  ",
                                                 "Content-Type: text/plain\r\n");
          else if (path.rfind("/broken/", 0) == 0)
            reply.bytes = testing_http::response(200, "OK", "<html><body>出错了</body></html>",
                                                 "Content-Type: text/html\r\n");
          else
            reply.bytes = testing_http::response(404, "Not Found", "no such file");
          return reply;
        });
    ASSERT_GT(m_pictures->port(), 0);
    writeCatalogue();
    startService();
  }

  static QString caption(int i) {
    switch (i) {
      case 2:
        return QStringLiteral("../../逃逸");
      case 3:
        return QStringLiteral("/etc/passwd");
      case 4:
        return QStringLiteral("..");
      case 7:
        return QStringLiteral("a/b");
      case 8:
        return QStringLiteral("a_b");
      default:
        return QStringLiteral("地图%1").arg(i + 1, 2, 10, QLatin1Char('0'));
    }
  }
  static std::string picturePath(int i) {
    const std::string n = std::to_string(i + 1);
    if (i == 5) return "/broken/" + n + ".png";
    if (i == 6) return "/missing/" + n + ".png";
    return "/pic/" + n + ".png";
  }

  void writeCatalogue() {
    QString maps;
    for (int i = 0; i < kMaps; ++i) {
      QString title = caption(i);
      title.replace(QLatin1String("\\"), QLatin1String("\\\\"))
          .replace(QLatin1String("\""), QLatin1String("\\\""));
      if (i) maps += QLatin1Char(',');
      maps +=
          QStringLiteral(
              "{\"id\":%1,\"is_active\":true,\"type\":\"%2\",\"version_numbers\":\"1.7.*\","
              "\"caption\":\"%3\",\"downloads\":1,\"create_time\":1700000000,"
              "\"download_url\":\"%4\",\"img_main_url\":\"%5\",\"desc_url\":\"%6\"}")
              .arg(i + 1)
              .arg(i < 25 ? QStringLiteral("风景") : QStringLiteral("对战"))
              .arg(title)
              .arg(QString::fromStdString(m_pictures->url("/zip/" + std::to_string(i) + ".zip")))
              .arg(QString::fromStdString(m_pictures->url(picturePath(i))))
              .arg(QString::fromStdString(m_pictures->url("/desc.txt")));
    }
    const QString seed = QStringLiteral(
                             "{\"client\":{\"version\":\"0.0.1\",\"url\":\"%1\"},"
                             "\"game_map_types\":[\"风景\",\"对战\"],\"game_maps\":[%2]}")
                             .arg(QString::fromStdString(m_pictures->url("/upgrade/")), maps);
    std::ofstream(m_service.dataDir() + "/catalogue.json") << seed.toStdString();
  }

  int requestsFor(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_requests[path];
  }
  int pictureRequests() {
    std::lock_guard<std::mutex> guard(m_lock);
    int total = 0;
    for (const auto& entry : m_requests) total += entry.second;
    return total;
  }
  // Every visible tile shows its picture or its failure.
  bool pageSettled() {
    for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i) {
      MapBriefForm* tile = store()->tile(i);
      if (tile->isVisibleTo(store()) && pictureText(tile) == QString::fromUtf8(kLoading))
        return false;
    }
    return true;
  }

  std::unique_ptr<testing_http::ScriptedHttpServer> m_pictures;
  std::mutex m_lock;
  std::map<std::string, int> m_requests;
  std::atomic<int> m_pauseMs{0};
};

TEST_F(StoreCatalogueTest, PagesClampAndReload) {
  openWindow();
  EXPECT_EQ(pageLabel()->text(), QStringLiteral("1/3"));
  ASSERT_EQ(typeBox()->count(), 3);
  EXPECT_EQ(typeBox()->itemText(0), QStringLiteral("全部"));
  EXPECT_EQ(typeBox()->itemText(2), QStringLiteral("对战"));
  for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i) {
    EXPECT_TRUE(store()->tile(i)->isVisibleTo(store())) << i;
    EXPECT_EQ(captionText(store()->tile(i)), caption(i)) << i;
  }

  // Left from the first page stays there, and reads the page again.
  webtask::GameMap stale;
  stale.caption = u"旧的";
  store()->tile(0)->setMap(stale);
  QTest::mouseClick(button(store(), "btnPageLeft"), Qt::LeftButton);
  ASSERT_TRUE(settleStore());
  EXPECT_EQ(pageLabel()->text(), QStringLiteral("1/3"));
  EXPECT_EQ(captionText(store()->tile(0)), caption(0));

  QTest::mouseClick(button(store(), "btnPageRight"), Qt::LeftButton);

  ASSERT_TRUE(settleStore());
  EXPECT_EQ(pageLabel()->text(), QStringLiteral("2/3"));
  EXPECT_EQ(captionText(store()->tile(0)), caption(12));
  QTest::mouseClick(button(store(), "btnPageRight"), Qt::LeftButton);
  ASSERT_TRUE(settleStore());
  EXPECT_EQ(pageLabel()->text(), QStringLiteral("3/3"));
  // The last page holds maps 25 to 30: tiles 0 to 5.
  for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i)
    EXPECT_EQ(store()->tile(i)->isVisibleTo(store()), i < 6) << i;

  store()->tile(0)->setMap(stale);
  QTest::mouseClick(button(store(), "btnPageRight"), Qt::LeftButton);
  ASSERT_TRUE(settleStore());
  EXPECT_EQ(pageLabel()->text(), QStringLiteral("3/3"));
  EXPECT_EQ(captionText(store()->tile(0)), caption(24));

  // "我要发布" opens the site's page with the session.
  QTest::mouseClick(store()->findChild<QWidget*>(QStringLiteral("toolButton")), Qt::LeftButton);
  ASSERT_EQ(m_browser.urls.size(), 1);
  EXPECT_TRUE(m_browser.urls[0].toString().contains(QStringLiteral("target=publish_map")));
}

TEST_F(StoreCatalogueTest, ChoosingATypeStartsAtOneOfOneUntilTheServiceAnswers) {
  openWindow();
  QTest::mouseClick(button(store(), "btnPageRight"), Qt::LeftButton);
  ASSERT_TRUE(settleStore());
  ASSERT_EQ(pageLabel()->text(), QStringLiteral("2/3"));

  // What the label reads while the catalogue call waits for the service.
  typeBox()->setCurrentIndex(2);  // "对战": five maps
  emit typeBox()->textActivated(typeBox()->currentText());
  ASSERT_TRUE(store()->isBusy());
  EXPECT_EQ(pageLabel()->text(), QStringLiteral("1/1"));
  ASSERT_TRUE(settleStore());
  EXPECT_EQ(pageLabel()->text(), QStringLiteral("1/1"));
  for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i)
    EXPECT_EQ(store()->tile(i)->isVisibleTo(store()), i < 5) << i;
  EXPECT_EQ(captionText(store()->tile(0)), caption(25));

  typeBox()->setCurrentIndex(1);  // "风景": 25 maps
  emit typeBox()->textActivated(typeBox()->currentText());
  ASSERT_TRUE(store()->isBusy());
  EXPECT_EQ(pageLabel()->text(), QStringLiteral("1/1"));
  ASSERT_TRUE(settleStore());
  EXPECT_EQ(pageLabel()->text(), QStringLiteral("1/3"));
}

TEST_F(StoreCatalogueTest, PictureCacheKeepsHostileCaptionsInsideAndDownloadsOnce) {
  openWindow();
  ASSERT_TRUE(waitFor([&] { return pageSettled(); }, 20000));

  // Every picture of the first page was asked for once.
  for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i) EXPECT_EQ(requestsFor(picturePath(i)), 1) << i;
  for (int i : {0, 2, 3, 4, 7, 8}) EXPECT_TRUE(pictureText(store()->tile(i)).isEmpty()) << i;
  // An error page in place of a picture, and a missing picture.
  EXPECT_EQ(pictureText(store()->tile(5)), QStringLiteral("图片载入失败"));
  EXPECT_EQ(pictureText(store()->tile(6)), QStringLiteral("图片下载失败"));

  // Nothing was written outside the cache folder; each caption has its own file there, and the
  // error page was not kept.
  // (The client's own folders lie below the same temporary directory.)
  const std::string clientRoot = fs::path(m_folders->appDir()).parent_path().string();
  std::set<std::string> cached;
  for (const auto& entry : fs::recursive_directory_iterator(m_tmp)) {
    if (!entry.is_regular_file()) continue;
    if (entry.path().string().rfind(clientRoot + "/", 0) == 0) continue;
    if (entry.path().string().rfind(m_tmp + "/runtime-", 0) == 0) continue;
    EXPECT_EQ(entry.path().parent_path().string(), cacheDir()) << entry.path();
    cached.insert(entry.path().filename().string());
  }
  EXPECT_EQ(cached.size(), 10u);  // twelve tiles less the broken and the missing picture
  for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i) {
    const String file = MapBriefForm::cacheFileFor(store()->tile(i)->map());
    EXPECT_EQ(fs::exists(file.toStdString()), i != 5 && i != 6) << i;
  }
  EXPECT_FALSE(fs::exists(m_tmp + "/Vantorel/逃逸"));
  EXPECT_NE(MapBriefForm::cacheFileFor(store()->tile(7)->map()),
            MapBriefForm::cacheFileFor(store()->tile(8)->map()));

  // Back to the first page: cached pictures show at once and are not asked for again; the
  // broken and the missing ones are.
  QTest::mouseClick(button(store(), "btnPageRight"), Qt::LeftButton);
  ASSERT_TRUE(settleStore());
  ASSERT_TRUE(waitFor([&] { return pageSettled(); }, 20000));
  QTest::mouseClick(button(store(), "btnPageLeft"), Qt::LeftButton);
  ASSERT_TRUE(settleStore());
  EXPECT_TRUE(pictureText(store()->tile(0)).isEmpty());
  ASSERT_TRUE(waitFor([&] { return pageSettled(); }, 20000));
  for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i)
    EXPECT_EQ(requestsFor(picturePath(i)), i == 5 || i == 6 ? 2 : 1) << i;
  EXPECT_EQ(pictureText(store()->tile(5)), QStringLiteral("图片载入失败"));

  // A damaged cache file is not shown: the picture is fetched again and replaces it.
  const std::string damaged = MapBriefForm::cacheFileFor(store()->tile(0)->map()).toStdString();
  std::ofstream(damaged, std::ios::trunc) << "\x89PNG cut";
  QTest::mouseClick(button(store(), "btnPageRight"), Qt::LeftButton);
  ASSERT_TRUE(settleStore());
  QTest::mouseClick(button(store(), "btnPageLeft"), Qt::LeftButton);
  ASSERT_TRUE(settleStore());
  ASSERT_TRUE(waitFor([&] { return pageSettled(); }, 20000));
  EXPECT_EQ(requestsFor(picturePath(0)), 2);
  EXPECT_TRUE(pictureText(store()->tile(0)).isEmpty());
  EXPECT_GT(fs::file_size(damaged), 100u);
}

TEST_F(StoreCatalogueTest, TilesFillInWhileTheWindowKeepsResponding) {
  openWindow();
  ASSERT_TRUE(waitFor([&] { return pageSettled(); }, 20000));
  // Slow pictures for the second page: the window goes on handling events meanwhile.
  m_pauseMs = 1500;
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(20);
  const int before = pictureRequests();
  QTest::mouseClick(button(store(), "btnPageRight"), Qt::LeftButton);
  ASSERT_TRUE(settleStore());
  EXPECT_EQ(pictureText(store()->tile(0)), QString::fromUtf8(kLoading));
  // The timer runs while the first slow picture is still on its way.
  ASSERT_TRUE(waitFor([&] { return ticks >= 5; }));
  EXPECT_FALSE(pageSettled());
  ASSERT_TRUE(waitFor([&] { return pageSettled(); }, 60000));
  EXPECT_EQ(pictureRequests() - before, MapStoreForm::PAGE_SIZE);
  for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i)
    EXPECT_TRUE(pictureText(store()->tile(i)).isEmpty()) << i;
  m_pauseMs = 0;
}

TEST_F(StoreCatalogueTest, MapDialogIsUpBeforeItsSlowDescription) {
  openWindow();
  ASSERT_TRUE(waitFor([&] { return pageSettled(); }, 20000));
  m_pauseMs = 1500;
  {
    // Closed before the answer: the late description goes nowhere.
    MapDialog early(store()->tile(0)->map(), &m_window->flows(), m_window.get());
    EXPECT_FALSE(early.isDescriptionLoaded());
  }
  MapDialog dialog(store()->tile(0)->map(), &m_window->flows(), m_window.get());
  EXPECT_FALSE(dialog.isDescriptionLoaded());
  auto* text = dialog.findChild<QTextEdit*>(QStringLiteral("textEditDesc"));
  ASSERT_TRUE(waitFor([&] { return dialog.isDescriptionLoaded(); }, 15000));
  EXPECT_EQ(text->toPlainText(), QStringLiteral("地图介绍\n第二行"));
  m_pauseMs = 0;
  uitest::spin(2000);  // the first dialog's reader ends while nobody waits for it
}

// ---- The service's demo maps, its file server and the real helpers -----------------------

void writeScript(const std::string& path, const std::string& body) {
  fs::remove(path);
  std::ofstream(path) << "#!/bin/sh\n" << body;
  chmod(path.c_str(), 0755);
}

class DemoMapsTest : public MapWindowTest {
 protected:
  void SetUp() override {
    MapWindowTest::SetUp();
    startService();
    // The download helper closes by itself when done.
    const std::string real = std::string(std::getenv("VANTOREL_BUILD_DIR")) + "/bin/Downloader";
    // The helper refuses an option given twice: the caller's auto-close is replaced.
    writeScript(m_folders->appDir() + "/Downloader",
                "for a in \"$@\"; do shift; case \"$a\" in -auto-close=*) ;; *) set -- \"$@\" "
                "\"$a\" ;; esac; done\n"
                "exec '" +
                    real + "' \"$@\" -auto-close=true\n");
  }

  std::string versions() const { return m_folders->appDir() + "/.minecraft/versions"; }
  // A local version: its archive and, when installed, its folder.
  void addVersion(const std::string& name, bool installed) {
    fs::create_directories(versions());
    std::ofstream(versions() + "/" + name + ".zip") << "zip";
    if (installed) fs::create_directories(versions() + "/" + name);
  }
  // The demo map with this caption, from the store's first page.
  webtask::GameMap demoMap(const QString& caption) {
    for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i)
      if (captionText(store()->tile(i)) == caption) return store()->tile(i)->map();
    ADD_FAILURE() << "no map " << caption.toStdString();
    return webtask::GameMap();
  }
  QStringList versionItems(MapDialog& dialog) {
    auto* box = dialog.findChild<QComboBox*>(QStringLiteral("comboBoxGameVersion"));
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }
};

TEST_F(DemoMapsTest, DialogShowsTheDescriptionAndTheVersionsThePatternsMatch) {
  addVersion("1.7.10", true);
  addVersion("1.7.2-Forge", true);
  addVersion("1.8", true);
  addVersion("1.7.5-Old", false);  // downloaded, not installed
  openWindow();
  EXPECT_EQ(pageLabel()->text(), QStringLiteral("1/3"));
  const webtask::GameMap map = demoMap(QStringLiteral("空岛生存"));
  ASSERT_EQ(map.version_numbers.count(), 1);
  ASSERT_EQ(map.version_numbers[0], u"1.7.*");
  fs::create_directories(versions() + "/1.7.2-Forge/saves");
  std::ofstream(versions() + "/1.7.2-Forge/saves/空岛生存.zip") << "zip";

  MapDialog dialog(map, &m_window->flows(), m_window.get());
  QStringList items = versionItems(dialog);
  ASSERT_EQ(items.size(), 3) << items.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(items[0], QStringLiteral("请选择安装到哪一个版本……"));
  items.removeFirst();
  items.sort();
  EXPECT_EQ(items, (QStringList{QStringLiteral("1.7.10"), QStringLiteral("1.7.2-Forge [已存在]")}));
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("labelCaption"))->text(),
            QStringLiteral("空岛生存"));
  // Rich text: the markup is read, not shown; the dialog is up before it arrives.
  ASSERT_TRUE(uitest::waitFor([&] { return dialog.isDescriptionLoaded(); }, 15000));
  const QString rich = dialog.findChild<QTextEdit*>(QStringLiteral("textEditDesc"))->toPlainText();
  EXPECT_TRUE(rich.startsWith(QStringLiteral("空岛生存"))) << rich.toStdString();
  EXPECT_FALSE(rich.contains(QStringLiteral("<h3>")));
  // No version chosen: no install button.
  auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("btnOK"));
  EXPECT_FALSE(ok->isVisibleTo(&dialog));
  dialog.findChild<QComboBox*>(QStringLiteral("comboBoxGameVersion"))->setCurrentIndex(1);
  EXPECT_TRUE(ok->isVisibleTo(&dialog));

  // A plain description is shown as it is.
  MapDialog plain(demoMap(QStringLiteral("雪原小屋")), &m_window->flows(), m_window.get());
  ASSERT_TRUE(uitest::waitFor([&] { return plain.isDescriptionLoaded(); }, 15000));
  const QString text = plain.findChild<QTextEdit*>(QStringLiteral("textEditDesc"))->toPlainText();
  EXPECT_TRUE(text.startsWith(QStringLiteral("雪原小屋\n类型：生存"))) << text.toStdString();
}

TEST_F(DemoMapsTest, InstallAskBeforeOverwritingResetAndDelete) {
  addVersion("1.7.10-纯净版", true);
  openWindow();
  const std::string saves = versions() + "/1.7.10-纯净版/saves";
  const std::string world = saves + "/空岛生存";
  // The tile of "空岛生存" opens its dialog; version 1 is chosen and installed.
  int tileIndex = -1;
  for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i)
    if (captionText(store()->tile(i)) == QStringLiteral("空岛生存")) tileIndex = i;
  ASSERT_GE(tileIndex, 0);
  auto chooseAndInstall = [](QWidget* dialog) {
    dialog->findChild<QComboBox*>(QStringLiteral("comboBoxGameVersion"))->setCurrentIndex(1);
    dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
  };
  m_answerer.act(chooseAndInstall);
  m_answerer.click(QStringLiteral("btn_2"));  // "安装完成"
  QTest::mouseClick(button(store()->tile(tileIndex), "btnCaption"), Qt::LeftButton);
  ASSERT_TRUE(settleFlows());
  ASSERT_GE(m_answerer.seen.size(), 3u);
  EXPECT_EQ(m_answerer.seen[1].className, QStringLiteral("MapDialog"));
  EXPECT_EQ(m_answerer.seen[2].caption, QStringLiteral("安装完成"));
  EXPECT_EQ(m_answerer.seen[2].text, QStringLiteral("地图安装完成，在游戏中已经可以选择此地图。"));
  ASSERT_TRUE(fs::exists(world + "/level.dat"));
  ASSERT_TRUE(fs::exists(saves + "/空岛生存.zip"));

  // The local resources page shows the version and its map with the archive's date.
  LocalResourceForm* local = m_window->localResourceForm();
  auto* list = local->findChild<QListWidget*>(QStringLiteral("listGameVersion"));
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), QStringLiteral("1.7.10 纯净版"));
  ASSERT_EQ(local->mapWidgets().count(), 1);
  LocalMapWidget* row = local->mapWidgets()[0];
  EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("labelCaption"))->text(),
            QStringLiteral("空岛生存"));
  EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("labelDate"))->text(),
            QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));

  // The player changes the world; installing again asks first, and "否" keeps the world.
  std::ofstream(world + "/played.txt") << "mine";
  std::ofstream(world + "/level.dat", std::ios::trunc) << "changed";
  const size_t before = m_answerer.seen.size();
  m_answerer.act([&](QWidget* dialog) {
    auto* box = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxGameVersion"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("1.7.10-纯净版 [已存在]"));
    box->setCurrentIndex(1);
    dialog->findChild<QPushButton*>(QStringLiteral("btnOK"))->click();
  });
  m_answerer.click(QStringLiteral("btn_2"));  // "覆盖安装": 否
  QTest::mouseClick(button(store()->tile(tileIndex), "btnMainImage"), Qt::LeftButton);
  ASSERT_TRUE(settleFlows());
  ASSERT_EQ(m_answerer.seen.size(), before + 2);
  EXPECT_EQ(m_answerer.seen[before + 1].caption, QStringLiteral("覆盖安装"));
  EXPECT_EQ(m_answerer.seen[before + 1].text, QStringLiteral("此地图已经存在，是否覆盖原有存档？"));
  EXPECT_TRUE(fs::exists(world + "/played.txt"));
  std::ifstream changed(world + "/level.dat");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(changed), {}), "changed");

  // Reset: "否" changes nothing, "是" brings the world back to its archive.
  ASSERT_EQ(local->mapWidgets().count(), 1);
  m_answerer.click(QStringLiteral("btn_2"));
  QTest::mouseClick(button(local->mapWidgets()[0], "btnReinstall"), Qt::LeftButton);
  ASSERT_TRUE(settleFlows());
  EXPECT_TRUE(fs::exists(world + "/played.txt"));
  m_answerer.click(QStringLiteral("btn_1"));
  QTest::mouseClick(button(local->mapWidgets()[0], "btnReinstall"), Qt::LeftButton);
  ASSERT_TRUE(settleFlows());
  EXPECT_EQ(m_answerer.seen.back().caption, QStringLiteral("重置地图"));
  EXPECT_EQ(m_answerer.seen.back().text,
            QStringLiteral("该地图存档将被还原到最初状态，是否继续？\r\n空岛生存"));
  EXPECT_FALSE(fs::exists(world + "/played.txt"));
  EXPECT_GT(fs::file_size(world + "/level.dat"), 20u);
  EXPECT_TRUE(fs::exists(world + "/icon.png"));
  ASSERT_EQ(local->mapWidgets().count(), 1);

  // Delete: the world and its archive go, and so does the row.
  m_answerer.click(QStringLiteral("btn_1"));
  QTest::mouseClick(button(local->mapWidgets()[0], "btnUninstall"), Qt::LeftButton);
  ASSERT_TRUE(settleFlows());
  EXPECT_EQ(m_answerer.seen.back().caption, QStringLiteral("删除地图"));
  EXPECT_FALSE(fs::exists(world));
  EXPECT_FALSE(fs::exists(saves + "/空岛生存.zip"));
  EXPECT_EQ(local->mapWidgets().count(), 0);
  EXPECT_EQ(list->count(), 1);
}

TEST_F(DemoMapsTest, DemoPicturesFillTheTilesFromTheFileServer) {
  openWindow();
  EXPECT_EQ(typeBox()->count(), 6);  // "全部" and the five demo types
  // The demo pictures come from the service's file server into the cache, one file per map.
  ASSERT_TRUE(waitFor(
      [&] {
        for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i)
          if (!pictureText(store()->tile(i)).isEmpty()) return false;
        return true;
      },
      30000));
  int files = 0;
  for (const auto& entry : fs::directory_iterator(cacheDir())) files += entry.is_regular_file();
  EXPECT_EQ(files, MapStoreForm::PAGE_SIZE);
}

}  // namespace
