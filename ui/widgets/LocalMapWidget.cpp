#include "ui/widgets/LocalMapWidget.h"

#include "core/io/FileSystem.h"
#include "core/lang/DateTime.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/flows/GameFlows.h"
#include "ui/text/QtText.h"
#include "ui_LocalMapWidget.h"

LocalMapWidget::LocalMapWidget(const webtask::LocalGameMap& map, GameFlows* flows, QWidget* parent)
    : QWidget(parent), ui(new Ui::LocalMapWidget), m_map(map), m_flows(flows) {
  ui->setupUi(this);
  ui->labelCaption->setText(toQString(map.name()));
  ui->labelDate->setText(toQString(
      gt::core::DateTime(gt::core::FileSystem::lastWriteTime(map.archivePath())).toDateString()));
}

LocalMapWidget::~LocalMapWidget() = default;

// Both flows end with the page replacing its rows, this one among them (later, from the event
// loop): nothing of this row is used once a flow has run.
void LocalMapWidget::on_btnReinstall_clicked() {
  GameFlows* flows = m_flows;
  const webtask::LocalGameMap map = m_map;
  if (!flows || !MessageDialog(flows->window())
                     .askQuestion(QStringLiteral("重置地图"),
                                  QStringLiteral("该地图存档将被还原到最初状态，是否继续？\r\n") +
                                      toQString(map.name())))
    return;
  flows->uninstallGameMap(&map);
  flows->installGameMap(&map);
}

void LocalMapWidget::on_btnUninstall_clicked() {
  GameFlows* flows = m_flows;
  const webtask::LocalGameMap map = m_map;
  if (!flows || !MessageDialog(flows->window())
                     .askQuestion(QStringLiteral("删除地图"),
                                  QStringLiteral("确认删除此地图？\r\n") + toQString(map.name())))
    return;
  flows->removeGameMap(&map);
}
