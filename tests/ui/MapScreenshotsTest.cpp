// Renders the map store with a full page of pictures, the map dialog and the local resources
// page with several maps into $VANTOREL_BUILD_DIR/screenshots for reviewing the look
// (scripts/screenshots runs it at both scales). The checks only make sure each picture shows
// what it claims to.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>

#include "tests/ui/UiTestSupport.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/MapDialog.h"
#include "ui/flows/GameFlows.h"
#include "ui/pages/LocalResourceForm.h"
#include "ui/pages/MapStoreForm.h"
#include "ui/widgets/LocalMapWidget.h"
#include "ui/widgets/MapBriefForm.h"

namespace {

namespace fs = std::filesystem;
using gt::core::String;

const char* const kUser = "demo";
const char* const kPassword = "demo123";

void shoot(QWidget* window, const QString& name) {
  EXPECT_TRUE(uitest::showAndScreenshot(window, name)) << name.toStdString();
}

TEST(MapScreenshotsTest, StoreDialogAndLocalResources) {
  // Pictures are cached below the temporary directory: a fresh one, so that the store fetches
  // them as on a first start.
  std::string tmp = (fs::temp_directory_path() / "vantorel-shots-XXXXXX").string();
  ASSERT_TRUE(mkdtemp(tmp.data()));
  setenv("TMPDIR", tmp.c_str(), 1);

  uitest::Service service;
  ASSERT_TRUE(service.start()) << service.output();
  ASSERT_TRUE(service.addUser(kUser, kPassword, "演示玩家"));
  uitest::ClientFolders folders(service);
  folders.setConfig("user.name", kUser);
  folders.setConfig("user.pwd", QByteArray(kPassword).toBase64().toStdString());
  folders.setConfig("user.auto_login", "true");
  // Two installed versions, the first with three maps (archives and worlds).
  const std::string versions = folders.appDir() + "/.minecraft/versions";
  for (const char* name : {"1.7.10-纯净版", "1.6.4-纯净版"}) {
    fs::create_directories(versions + "/" + name + "/saves");
    std::ofstream(versions + "/" + name + ".zip") << "zip";
  }
  for (const char* map : {"空岛生存", "彩虹跑酷", "红石密室"}) {
    const std::string saves = versions + "/1.7.10-纯净版/saves/";
    std::ofstream(saves + map + ".zip") << "zip";
    fs::create_directories(saves + map);
  }

  uitest::ModalAnswerer answers;
  answers.act([](QWidget* dialog) {
    if (auto* ok = dialog->findChild<QAbstractButton*>(QStringLiteral("btn_2"))) ok->click();
  });
  MainWindow window(String::fromUtf8(folders.dataDir()), String::fromUtf8(folders.appDir()));
  MainWindow::Periods fast;
  fast.tickMs = 100;
  window.setPeriods(fast);
  ASSERT_TRUE(uitest::waitFor([&] { return window.isVisible(); }, 30000));
  MainWindow::Periods quiet;
  quiet.tickMs = 24 * 3600 * 1000;
  window.setPeriods(quiet);

  // The store with a full page of pictures.
  window.findChild<QRadioButton*>(QStringLiteral("radioButtonDownload"))->click();
  MapStoreForm* store = window.mapStoreForm();
  ASSERT_TRUE(uitest::waitFor(
      [&] {
        for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i)
          if (!store->tile(i)
                   ->findChild<QPushButton*>(QStringLiteral("btnMainImage"))
                   ->text()
                   .isEmpty())
            return false;
        return true;
      },
      30000));
  shoot(&window, QStringLiteral("MapStore"));

  {
    // A tile whose picture is still on its way.
    webtask::GameMap slow = store->tile(1)->map();
    slow.caption = u"还在加载的地图";
    slow.img_main_url = gt::net::URL(u"http://127.0.0.1:9/slow.png");
    MapBriefForm tile;
    tile.resize(store->tile(1)->size());
    tile.setMap(slow);
    shoot(&tile, QStringLiteral("MapBriefLoading"));
    EXPECT_EQ(tile.findChild<QPushButton*>(QStringLiteral("btnMainImage"))->text(),
              QStringLiteral("图片加载中……"));
  }
  {
    MapDialog dialog(store->tile(0)->map(), &window.flows(), &window);
    ASSERT_TRUE(uitest::waitFor([&] { return dialog.isDescriptionLoaded(); }, 15000));
    dialog.findChild<QComboBox*>(QStringLiteral("comboBoxGameVersion"))->setCurrentIndex(1);
    shoot(&dialog, QStringLiteral("MapDialog"));
    EXPECT_GE(dialog.findChild<QComboBox*>(QStringLiteral("comboBoxGameVersion"))->count(), 2);
  }

  window.findChild<QRadioButton*>(QStringLiteral("radioButtonLocalResource"))->click();
  auto* list =
      window.localResourceForm()->findChild<QListWidget*>(QStringLiteral("listGameVersion"));
  const QList<QListWidgetItem*> rows =
      list->findItems(QStringLiteral("1.7.10 纯净版"), Qt::MatchExactly);
  ASSERT_EQ(rows.size(), 1);
  list->setCurrentItem(rows[0]);
  EXPECT_EQ(window.localResourceForm()->mapWidgets().count(), 3);
  shoot(&window, QStringLiteral("LocalResources"));

  std::error_code ignored;
  fs::remove_all(tmp, ignored);
}

}  // namespace
