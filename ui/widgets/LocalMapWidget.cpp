#include "ui/widgets/LocalMapWidget.h"

#include "core/io/FileSystem.h"
#include "core/lang/DateTime.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/text/QtText.h"
#include "ui_LocalMapWidget.h"

LocalMapWidget::LocalMapWidget(const webtask::LocalGameMap& map, MainWindow* mainWindow,
                               QWidget* parent)
    : QWidget(parent), ui(new Ui::LocalMapWidget), m_map(map), m_mainWindow(mainWindow) {
  ui->setupUi(this);
  ui->labelCaption->setText(toQString(map.name()));
  ui->labelDate->setText(toQString(
      gt::core::DateTime(gt::core::FileSystem::lastWriteTime(map.archivePath())).toDateString()));
}

LocalMapWidget::~LocalMapWidget() = default;

// Both flows end with the page replacing its rows, this one among them (later, from the event
// loop): nothing of this row is used once a flow has run.
void LocalMapWidget::on_btnReinstall_clicked() {
  MainWindow* mainWindow = m_mainWindow;
  const webtask::LocalGameMap map = m_map;
  if (!mainWindow ||
      !MessageDialog(mainWindow)
           .askQuestion(QStringLiteral("重置地图"),
                        QStringLiteral("该地图存档将被还原到最初状态，是否继续？\r\n") +
                            toQString(map.name())))
    return;
  mainWindow->uninstallGameMap(&map);
  mainWindow->installGameMap(&map);
}

void LocalMapWidget::on_btnUninstall_clicked() {
  MainWindow* mainWindow = m_mainWindow;
  const webtask::LocalGameMap map = m_map;
  if (!mainWindow ||
      !MessageDialog(mainWindow)
           .askQuestion(QStringLiteral("删除地图"),
                        QStringLiteral("确认删除此地图？\r\n") + toQString(map.name())))
    return;
  mainWindow->removeGameMap(&map);
}
