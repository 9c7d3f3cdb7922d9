#include "ui/pages/LocalResourceForm.h"

#include "core/lang/Assert.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/flows/GameFlows.h"
#include "ui/text/QtText.h"
#include "ui/widgets/LocalMapWidget.h"
#include "ui_LocalResourceForm.h"
#include "webtask/game/LocalGameMap.h"
#include "webtask/game/LocalGameVersion.h"

using gt::core::Array;
using gt::core::String;
using webtask::LocalGameMap;
using webtask::LocalGameVersion;

namespace {

// "1.7.10-Forge" reads "1.7.10 Forge"; a name without "-" gets a trailing space.
QString rowText(const String& name) {
  const int dash = name.indexOf(u'-');
  if (dash < 0) return toQString(name) + QLatin1Char(' ');
  return toQString(name.left(dash)) + QLatin1Char(' ') +
         toQString(name.mid(dash + 1, name.length()));
}

}  // namespace

LocalResourceForm::LocalResourceForm(QWidget* parent)
    : QWidget(parent), ui(new Ui::LocalResourceForm) {
  ui->setupUi(this);
}

LocalResourceForm::~LocalResourceForm() = default;

void LocalResourceForm::attach(GameFlows* flows) {
  GT_ASSERT_TEXT(flows, "flows");
  m_flows = flows;
  connect(flows, &GameFlows::localFilesChanged, this, &LocalResourceForm::reload);
}

void LocalResourceForm::reload() {
  if (!m_flows) return;
  const int row = ui->listGameVersion->currentRow();
  ui->listGameVersion->clear();
  Array<LocalGameVersion> versions;
  LocalGameVersion::list(LocalGameVersion::versionsFolder(m_flows->client().applicationDirectory()),
                         &versions);
  for (const LocalGameVersion& version : versions) {
    auto* item = new QListWidgetItem(QIcon(QStringLiteral(":/resources/icon_version.png")),
                                     rowText(version.name()), ui->listGameVersion);
    item->setData(ROLE_VERSION_NAME, toQString(version.name()));
  }
  if (ui->listGameVersion->count() == 0) {
    _clearMaps();
    return;
  }
  ui->listGameVersion->setCurrentRow(row >= 0 && row < ui->listGameVersion->count() ? row : 0);
}

void LocalResourceForm::on_listGameVersion_currentTextChanged(const QString&) {
  QListWidgetItem* item = ui->listGameVersion->currentItem();
  if (!item || !m_flows) return;
  // The row keeps the version's name itself: the shown text cannot be turned back for a name
  // with a space of its own.
  const String name = fromQString(item->data(ROLE_VERSION_NAME).toString());
  LocalGameVersion version;
  if (!LocalGameVersion::find(
          LocalGameVersion::versionsFolder(m_flows->client().applicationDirectory()), name,
          &version)) {
    MessageDialog(window()).showWarning(QStringLiteral("错误"), QStringLiteral("无法载入该版本！"));
    return;
  }
  _clearMaps();
  Array<LocalGameMap> maps;
  LocalGameMap::list(version.savesFolder(), &maps);
  int height = 0;
  for (const LocalGameMap& map : maps) {
    auto* row = new LocalMapWidget(map, ui->scrollAreaMapWidgetContents);
    connect(row, &LocalMapWidget::resetRequested, this, &LocalResourceForm::_resetMap);
    connect(row, &LocalMapWidget::removeRequested, this, &LocalResourceForm::_removeMap);
    ui->layoutMap->addWidget(row);
    m_mapWidgets.append(row);
    height += row->maximumHeight();
  }
  ui->scrollAreaMapWidgetContents->setMinimumHeight(height);
}

// Both flows end with the page replacing its rows, the asking one among them (later, from the
// event loop): the map is copied first, and nothing of the row is used once a flow has run.
void LocalResourceForm::_resetMap(const LocalGameMap& row) {
  GameFlows* flows = m_flows;
  const LocalGameMap map = row;
  if (!flows || !MessageDialog(flows->window())
                     .askQuestion(QStringLiteral("重置地图"),
                                  QStringLiteral("该地图存档将被还原到最初状态，是否继续？\r\n") +
                                      toQString(map.name())))
    return;
  flows->uninstallGameMap(&map, [flows, map](bool) { flows->installGameMap(&map, nullptr); });
}

void LocalResourceForm::_removeMap(const LocalGameMap& row) {
  GameFlows* flows = m_flows;
  const LocalGameMap map = row;
  if (!flows || !MessageDialog(flows->window())
                     .askQuestion(QStringLiteral("删除地图"),
                                  QStringLiteral("确认删除此地图？\r\n") + toQString(map.name())))
    return;
  flows->removeGameMap(&map, nullptr);
}

void LocalResourceForm::_clearMaps() {
  // A row may be the one whose button started the flow that reloads the page: it goes once the
  // event loop has it back.
  for (LocalMapWidget* row : m_mapWidgets) {
    ui->layoutMap->removeWidget(row);
    row->hide();
    row->deleteLater();
  }
  m_mapWidgets.clear();
  ui->scrollAreaMapWidgetContents->setMinimumHeight(0);
}
