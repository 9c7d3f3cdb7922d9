#include "ui/pages/HallForm.h"

#include "core/io/FileSystem.h"
#include "core/lang/Assert.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/CreateRoomDialog.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/text/QtText.h"
#include "ui/text/ServiceText.h"
#include "ui/widgets/RoomBriefForm.h"
#include "ui_HallForm.h"
#include "webtask/api/RoomBrief.h"
#include "webtask/game/LocalGameVersion.h"

using gt::core::Array;
using gt::core::String;

namespace {

// The filters' "all" items.
const long long ALL = -1;

long long itemId(const QComboBox* combo) {
  const QVariant data = combo->currentData();
  return data.isValid() ? data.toLongLong() : ALL;
}

}  // namespace

HallForm::HallForm(QWidget* parent) : QWidget(parent), ui(new Ui::HallForm) {
  ui->setupUi(this);
  RoomBriefForm* rows[ROOMS_PER_PAGE] = {
      ui->widgetRoomBrief_0,  ui->widgetRoomBrief_1,  ui->widgetRoomBrief_2,
      ui->widgetRoomBrief_3,  ui->widgetRoomBrief_4,  ui->widgetRoomBrief_5,
      ui->widgetRoomBrief_6,  ui->widgetRoomBrief_7,  ui->widgetRoomBrief_8,
      ui->widgetRoomBrief_9,  ui->widgetRoomBrief_10, ui->widgetRoomBrief_11,
      ui->widgetRoomBrief_12, ui->widgetRoomBrief_13, ui->widgetRoomBrief_14,
      ui->widgetRoomBrief_15};
  for (int i = 0; i < ROOMS_PER_PAGE; ++i) {
    m_rows[i] = rows[i];
    m_rows[i]->setHallForm(this);
    m_rows[i]->setVisible(false);
  }
  ui->comboBoxGameVersion->addItem(QStringLiteral("所有版本"), QVariant::fromValue<qlonglong>(ALL));
  ui->comboBoxNetwork->addItem(QStringLiteral("所有线路"), QVariant::fromValue<qlonglong>(ALL));
  ui->toolButtonSearchRoomBriefs->setIcon(QIcon(QStringLiteral(":/resources/icon_search.png")));
  ui->toolButtonRefreshAll->setIcon(QIcon(QStringLiteral(":/resources/icon_refresh.png")));
  _setPage(1, 1);
}

HallForm::~HallForm() = default;

void HallForm::attach(MainWindow* mainWindow) {
  GT_ASSERT(mainWindow);
  m_mainWindow = mainWindow;
  ui->widgetChat->setContext(mainWindow, false);
}

void HallForm::setGlobalChatVisible(bool visible) {
  ui->widgetChat->setGlobalChatVisible(visible);
}

RoomBriefForm* HallForm::roomBriefForm(int i) const {
  return i >= 0 && i < ROOMS_PER_PAGE ? m_rows[i] : nullptr;
}

void HallForm::reload() {
  if (!m_mainWindow) return;
  _loadGameVersions();
  _loadTunnelServers();
  ui->comboBoxGameVersion->setCurrentIndex(0);
  ui->comboBoxNetwork->setCurrentIndex(0);
  ui->lineEditKeywords->clear();
  _setPage(1, 1);
  _loadCurrentPage();
}

void HallForm::_loadGameVersions() {
  webtask::ApiClient& api = m_mainWindow->client().apiClient();
  Array<webtask::GameVersion> versions;
  if (!api.enumGameVersions(&versions) && !api.enumGameVersions(&versions)) return;
  m_gameVersions = versions;
  ui->comboBoxGameVersion->clear();
  ui->comboBoxGameVersion->addItem(QStringLiteral("所有版本"), QVariant::fromValue<qlonglong>(ALL));
  for (const webtask::GameVersion& version : m_gameVersions) {
    ui->comboBoxGameVersion->addItem(
        toQString(version.number) + QLatin1Char(' ') + toQString(version.caption),
        QVariant::fromValue<qlonglong>(version.id));
  }
}

void HallForm::_loadTunnelServers() {
  webtask::ApiClient& api = m_mainWindow->client().apiClient();
  Array<webtask::TunnelServer> servers;
  if (!api.enumTunnelServers(&servers) && !api.enumTunnelServers(&servers)) return;
  for (int i = servers.count() - 1; i >= 0; --i) {
    if (!servers[i].is_active) servers.removeAt(i);
  }
  m_tunnelServers = servers;
  ui->comboBoxNetwork->clear();
  ui->comboBoxNetwork->addItem(QStringLiteral("所有线路"), QVariant::fromValue<qlonglong>(ALL));
  for (const webtask::TunnelServer& server : m_tunnelServers)
    ui->comboBoxNetwork->addItem(toQString(server.caption),
                                 QVariant::fromValue<qlonglong>(server.id));
}

const webtask::GameVersion* HallForm::findGameVersion(long long id) const {
  for (const webtask::GameVersion& version : m_gameVersions) {
    if (version.id == id) return &version;
  }
  return nullptr;
}

const webtask::TunnelServer* HallForm::findTunnelServer(long long id) const {
  for (const webtask::TunnelServer& server : m_tunnelServers) {
    if (server.id == id) return &server;
  }
  return nullptr;
}

// ---- Pages -------------------------------------------------------------------------------

void HallForm::_setPage(int page, int pages) {
  if (pages < 1) pages = 1;
  if (page > pages) page = pages;
  if (page < 1) page = 1;
  ui->labelPage->setText(QStringLiteral("%1/%2").arg(page).arg(pages));
}

int HallForm::_currentPage() const {
  return ui->labelPage->text().section(QLatin1Char('/'), 0, 0).toInt();
}

int HallForm::_pageCount() const {
  return ui->labelPage->text().section(QLatin1Char('/'), 1, 1).toInt();
}

void HallForm::_loadCurrentPage() {
  // A failure has been shown to the user; the rows stay as they were.
  (void)_loadPage(itemId(ui->comboBoxGameVersion), itemId(ui->comboBoxNetwork),
                  fromQString(ui->lineEditKeywords->text()), _currentPage(), false);
}

void HallForm::refreshPage() {
  const long long gameVersionId = itemId(ui->comboBoxGameVersion);
  const long long tunnelServerId = itemId(ui->comboBoxNetwork);
  const String caption = fromQString(ui->lineEditKeywords->text());
  const int page = _currentPage();
  if (!_loadPage(gameVersionId, tunnelServerId, caption, page, true)) return;
  // Rooms that went away may leave fewer pages than the one shown: then the last one is read.
  // Quiet: a failure keeps the rows of the first read.
  if (_currentPage() < page)
    (void)_loadPage(gameVersionId, tunnelServerId, caption, _currentPage(), true);
}

bool HallForm::_loadPage(long long gameVersionId, long long tunnelServerId, const String& caption,
                         int page, bool quiet) {
  if (!m_mainWindow) return false;
  if (page < 1) page = 1;
  const int first = (page - 1) * ROOMS_PER_PAGE;
  webtask::ApiClient& api = m_mainWindow->client().apiClient();
  Array<webtask::RoomBrief> rooms;
  int total = 0;
  if (!api.enumRoomBriefs(gameVersionId, tunnelServerId, caption, first, ROOMS_PER_PAGE, &rooms,
                          &total) &&
      !api.enumRoomBriefs(gameVersionId, tunnelServerId, caption, first, ROOMS_PER_PAGE, &rooms,
                          &total)) {
    if (!quiet) {
      MessageDialog(m_mainWindow)
          .showWarning(QStringLiteral("错误"),
                       QStringLiteral("查询失败: ") + toQString(api.errorMessage()));
    }
    return false;
  }
  // A reply longer than asked for is cut to the rows there are.
  const int shown = rooms.count() < ROOMS_PER_PAGE ? rooms.count() : ROOMS_PER_PAGE;
  for (int i = 0; i < ROOMS_PER_PAGE; ++i) {
    if (i < shown) m_rows[i]->setRoomBrief(rooms[i]);
    m_rows[i]->setVisible(i < shown);
  }
  _setPage(page, servicetext::pageCount(total, ROOMS_PER_PAGE));
  return true;
}

void HallForm::on_btnPageLeft_clicked() {
  _setPage(_currentPage() - 1, _pageCount());
  _loadCurrentPage();
}

void HallForm::on_btnPageRight_clicked() {
  _setPage(_currentPage() + 1, _pageCount());
  _loadCurrentPage();
}

void HallForm::on_toolButtonRefreshAll_clicked() {
  reload();
}

void HallForm::on_toolButtonSearchRoomBriefs_clicked() {
  ui->comboBoxGameVersion->setCurrentIndex(0);
  ui->comboBoxNetwork->setCurrentIndex(0);
  _setPage(1, 1);
  _loadCurrentPage();
}

void HallForm::on_lineEditKeywords_returnPressed() {
  on_toolButtonSearchRoomBriefs_clicked();
}

void HallForm::on_comboBoxGameVersion_activated(int) {
  ui->lineEditKeywords->clear();
  _setPage(1, 1);
  _loadCurrentPage();
}

void HallForm::on_comboBoxNetwork_activated(int) {
  ui->lineEditKeywords->clear();
  _setPage(1, 1);
  _loadCurrentPage();
}

void HallForm::on_toolButtonCreateRoom_clicked() {
  if (!m_mainWindow) return;
  CreateRoomDialog dialog(this, m_mainWindow);
  dialog.exec();
}

// ---- Game versions -----------------------------------------------------------------------

bool HallForm::prepareGameVersion(long long id) {
  const webtask::GameVersion* found = findGameVersion(id);
  if (!found) {
    MessageDialog(m_mainWindow)
        .showWarning(QStringLiteral("错误"), QStringLiteral("此版本不可用！"));
    return false;
  }
  // The record may go when the lists reload under a nested event loop: work on a copy.
  const webtask::GameVersion version = *found;
  const String name = webtask::LocalGameVersion::nameFor(version.number, version.caption);
  const String folder =
      webtask::LocalGameVersion::versionsFolder(m_mainWindow->client().applicationDirectory());
  webtask::LocalGameVersion local;
  if (!webtask::LocalGameVersion::find(folder, name, &local)) {
    if (!MessageDialog(m_mainWindow)
             .askQuestion(QStringLiteral("下载"),
                          QStringLiteral("该版本未下载, 是否现在下载？\r\n(") + toQString(name) +
                              QLatin1Char(')'))) {
      return false;
    }
    const String packagePath = webtask::LocalGameVersion::archivePathFor(folder, name);
    if (packagePath.isEmpty()) return false;
    m_mainWindow->download(name, version.download_url, packagePath);
    if (!webtask::LocalGameVersion::find(folder, name, &local)) return false;
  }
  if (!local.isInstalled() && !m_mainWindow->installGameVersion(&local)) {
    MessageDialog(m_mainWindow).showWarning(QStringLiteral("错误"), QStringLiteral("安装失败！"));
    return false;
  }
  m_mainWindow->upgrade(u"更新游戏资源", version.upgrade_url, local.folder());
  return true;
}
