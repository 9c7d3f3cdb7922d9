#include "ui/pages/RoomForm.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "core/lang/Assert.h"
#include "net/socket/IpAddress.h"
#include "ui/BlockingJob.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/PendingDialog.h"
#include "ui/dialogs/SettingDialog.h"
#include "ui/pages/HallForm.h"
#include "ui/text/QtText.h"
#include "ui/text/ServiceText.h"
#include "ui/widgets/PlayerForm.h"
#include "ui_RoomForm.h"
#include "webtask/game/JavaRuntime.h"
#include "webtask/game/LocalGameVersion.h"
#include "webtask/game/McLauncher.h"

using gt::core::String;

const char16_t* const RoomForm::GUEST_LISTEN_ADDRESS = u"127.0.0.1:25501";

namespace {

const int STATE_NO_GAME = 0;
const int STATE_GAME = 1;
const int STATE_LINKED = 2;

gt::net::SocketAddress parseAddress(const String& text) {
  return gt::net::SocketAddress(gt::net::IpAddress::resolve(text.beforeFirst(u':')),
                                text.afterFirst(u':').toInt());
}

}  // namespace

RoomForm::RoomForm(QWidget* parent)
    : QWidget(parent),
      ui(new Ui::RoomForm),
      m_guestListenAddress(parseAddress(GUEST_LISTEN_ADDRESS)),
      m_refreshTimer(m_periods.refreshMs),
      m_syncTimer(m_periods.syncMs) {
  ui->setupUi(this);
  // A chat flood keeps the last lines only.
  ui->editChat->document()->setMaximumBlockCount(1000);
  PlayerForm* forms[PLAYER_FORMS] = {ui->widgetPlayer_0, ui->widgetPlayer_1, ui->widgetPlayer_2,
                                     ui->widgetPlayer_3, ui->widgetPlayer_4, ui->widgetPlayer_5,
                                     ui->widgetPlayer_6, ui->widgetPlayer_7, ui->widgetPlayer_8,
                                     ui->widgetPlayer_9};
  for (int i = 0; i < PLAYER_FORMS; ++i) {
    m_playerForms[i] = forms[i];
    m_playerForms[i]->attach(this);
    m_playerForms[i]->setVisible(false);
  }
  connect(&m_tickTimer, &QTimer::timeout, this, &RoomForm::_on_timerTimeout);
  m_tickTimer.start(m_periods.tickMs);
}

RoomForm::~RoomForm() {
  m_tickTimer.stop();
  // The game ends with the page; the forwards close in their own destructors.
  m_launcher.reset();
}

void RoomForm::attach(MainWindow* mainWindow, HallForm* hallForm) {
  GT_ASSERT(mainWindow);
  GT_ASSERT(hallForm);
  m_mainWindow = mainWindow;
  m_hallForm = hallForm;
  ui->widgetChatInput->setContext(mainWindow, true);
  m_launcher = std::make_unique<webtask::McLauncher>();
  m_launcher->setJavaCommandPrefix(_javaCommandPrefix());
}

void RoomForm::setPeriods(const Periods& periods) {
  m_periods = periods;
  m_tickTimer.start(periods.tickMs);
  m_refreshTimer.restart(periods.refreshMs);
  m_syncTimer.restart(periods.syncMs);
}

PlayerForm* RoomForm::playerForm(int i) const {
  return i >= 0 && i < PLAYER_FORMS ? m_playerForms[i] : nullptr;
}

String RoomForm::_javaCommandPrefix() const {
  if (!m_mainWindow) return String();
  webtask::Client& client = m_mainWindow->client();
  const String detected = webtask::JavaRuntime(client.applicationDirectory()).javawExecutable();
  return webtask::McLauncher::javaCommandPrefixFor(
      client.properties().get(u"javaw.path"),
      client.properties().get(webtask::Client::KEY_JAVAW_PARAMS), detected);
}

bool RoomForm::isGameRunning() const {
  return m_launcher && m_launcher->isRunning();
}

void RoomForm::setGlobalChatVisible(bool visible) {
  ui->widgetChatInput->setGlobalChatVisible(visible);
}

// ---- Chat --------------------------------------------------------------------------------

void RoomForm::appendChatLine(const QString& text) {
  // Plain text as typed: a message that looks like markup is shown, not interpreted.
  QTextCursor cursor(ui->editChat->document());
  cursor.movePosition(QTextCursor::End);
  if (!ui->editChat->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(text);
  ui->editChat->moveCursor(QTextCursor::End);
  ui->editChat->verticalScrollBar()->setValue(ui->editChat->verticalScrollBar()->maximum());
}

QStringList RoomForm::chatLines() const {
  const QString text = ui->editChat->toPlainText();
  return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// ---- Room --------------------------------------------------------------------------------

void RoomForm::_resetRoom() {
  m_roomId = -1;
  m_room = webtask::Room();
  m_tunnelServer = webtask::TunnelServer();
  m_gameVersion = webtask::GameVersion();
  m_worldAnnounced = false;
  for (PlayerForm* form : m_playerForms) form->setVisible(false);
  ui->labelCaption->setText(QStringLiteral("房间: "));
  ui->labelTunnelServer->setText(QStringLiteral("线路: 未知"));
  ui->labelGamePacakge->setText(QStringLiteral("版本: 未知"));
  ui->labelPing->setText(QStringLiteral("延迟: 正在连接"));
}

void RoomForm::enterRoom(long long roomId) {
  _resetRoom();
  m_roomId = roomId;
  ui->editChat->clear();
  m_refreshTimer.restart(m_periods.refreshMs);
  m_syncTimer.restart(m_periods.syncMs);
  if (roomId >= 0 && m_mainWindow) refresh();
}

void RoomForm::_on_timerTimeout() {
  // A dialog opened from a tick runs its own event loop, which delivers ticks too.
  if (m_inTick || m_roomId < 0 || !m_mainWindow) return;
  m_inTick = true;
  if (m_refreshTimer.isExpired()) {
    refresh();
    m_refreshTimer.restart(m_periods.refreshMs);
  }
  if (m_roomId >= 0 && m_syncTimer.isExpired()) {
    sync();
    m_syncTimer.restart(m_periods.syncMs);
  }
  m_inTick = false;
}

void RoomForm::refresh() {
  if (m_roomId < 0 || !m_mainWindow) return;
  webtask::ApiClient& api = m_mainWindow->client().apiClient();
  // Without a session the service cannot tell about the room; the tick logs in first and the
  // next refresh asks.
  if (api.sessionId().isEmpty()) return;
  webtask::Room room;
  if (!api.queryRoom(m_roomId, &room)) {
    if (api.errorCode() < 0) return;
    const QString message = toQString(api.errorMessage());
    _leaveRoom();
    MessageDialog(m_mainWindow).showInformation(QStringLiteral("退出房间"), message);
    return;
  }
  m_room = room;
  const int shown = std::min(room.guests.count() + 1, static_cast<int>(PLAYER_FORMS));
  for (int i = 0; i < PLAYER_FORMS; ++i) {
    if (i == 0) {
      m_playerForms[0]->showPlayer(room.host, true);
    } else if (i < shown) {
      m_playerForms[i]->showPlayer(room.guests[i - 1], false);
    }
    m_playerForms[i]->setVisible(i < shown);
  }
  ui->labelNick->setText(toQString(m_mainWindow->currentUser().nick));
  ui->labelCaption->setText(QStringLiteral("房间: ") + toQString(room.caption));
  ui->labelCaption->setToolTip(servicetext::plainToolTip(toQString(room.caption)));
  const webtask::TunnelServer* server =
      m_hallForm ? m_hallForm->findTunnelServer(room.tunnel_server_id) : nullptr;
  m_tunnelServer = server ? *server : webtask::TunnelServer();
  ui->labelTunnelServer->setText(server ? QStringLiteral("线路: ") + toQString(server->caption)
                                        : QStringLiteral("线路: 未知"));
  ui->labelPing->setText(room.ping < 0 ? QStringLiteral("延迟: 正在连接")
                                       : QStringLiteral("延迟: %1").arg(room.ping));
  const webtask::GameVersion* version =
      m_hallForm ? m_hallForm->findGameVersion(room.game_version_id) : nullptr;
  m_gameVersion = version ? *version : webtask::GameVersion();
  ui->labelGamePacakge->setText(version ? QStringLiteral("版本:") + toQString(version->number) +
                                              QLatin1Char(' ') + toQString(version->caption)
                                        : QStringLiteral("版本: 未知"));
}

bool RoomForm::_isHost() const {
  return m_mainWindow && m_room.host.user_id == m_mainWindow->currentUser().id;
}

int RoomForm::_userState(int lanPort) const {
  if (!isGameRunning()) return STATE_NO_GAME;
  if (lanPort > 0 || m_guestForward.hasGuests()) return STATE_LINKED;
  return STATE_GAME;
}

void RoomForm::sync() {
  if (m_roomId < 0 || !m_mainWindow) return;
  // The look-up blocks (a connect check and /proc): once per sync.
  const int lanPort = isGameRunning() ? m_launcher->lanPort() : -1;
  const int state = _userState(lanPort);
  const int delay = m_hostForward.delay();
  const long long userId = m_mainWindow->currentUser().id;
  const webtask::Player* me = &m_room.host;
  for (const webtask::Player& guest : m_room.guests) {
    if (guest.user_id == userId) me = &guest;
  }
  // Only the host's delay is the room's; a guest's is always -1 and comparing it would report
  // the same state again every period.
  const bool delayChanged = _isHost() && delay != m_room.ping;
  if (state != me->status || delayChanged) {
    if (m_mainWindow->client().apiClient().updateRoom(m_roomId, state, delay)) refresh();
    if (m_roomId < 0) return;
  }
  ui->toolButtonLaunchGame->setEnabled(!isGameRunning());
  _updateForwarding(lanPort);
}

void RoomForm::_updateForwarding(int port) {
  if (m_room.host.user_id < 0) return;
  if (!_isHost()) {
    if (!isGameRunning()) {
      if (m_guestForward.isOpen()) m_guestForward.close();
      m_guestForwardFailed = false;
      return;
    }
    if (m_guestForward.isOpen() || m_guestForwardFailed) {
      _updateAnnouncement();
      return;
    }
    const String target = m_room.tunnel_domain + u":" + String::valueOf(m_room.tunnel_bind_port);
    if (m_guestForward.open(m_guestListenAddress, target)) {
      appendChatLine(QStringLiteral("系统: 房客联机映射已就绪。"));
      _updateAnnouncement();
    } else {
      // The listener that failed is let go; the next try waits for the game's next start.
      m_guestForward.close();
      m_guestForwardFailed = true;
      appendChatLine(QStringLiteral("错误: 房客联机映射启动失败, 可能端口(") +
                     toQString(m_guestListenAddress.toString()) + QStringLiteral(")已被占用"));
    }
    return;
  }
  m_hostForward.setServer(m_room.tunnel_domain + u":" + String::valueOf(m_room.tunnel_connect_port),
                          m_room.tunnel_key, m_room.tunnel_protocol);
  if (port >= 0 && !m_hostForward.isOpen()) {
    const bool opened = m_hostForward.open(port);
    GT_ASSERT_TEXT(opened, "m_hostForward.open(listenPort)");
    appendChatLine(QStringLiteral("系统: 游戏已开启局域网联机模式。"));
  } else if (port >= 0 && m_hostForward.port() != port) {
    m_hostForward.close();
    const bool opened = m_hostForward.open(port);
    GT_ASSERT_TEXT(opened, "m_hostForward.open(listenPort)");
    appendChatLine(QStringLiteral("系统: 局域网联机模式端口已更换。"));
  } else if (port < 0 && m_hostForward.isOpen()) {
    m_hostForward.close();
    appendChatLine(QStringLiteral("系统: 游戏已关闭局域网联机模式。等待开启……"));
  }
}

void RoomForm::_updateAnnouncement() {
  const bool wanted = m_mainWindow && !m_guestForwardFailed && m_guestForward.isOpen() &&
                      m_room.host.status == STATE_LINKED &&
                      SettingDialog::isLanAnnounceOn(m_mainWindow->client());
  if (!wanted) {
    m_guestForward.stopAnnouncing();
    return;
  }
  if (!m_guestForward.announce(m_room.caption) || m_worldAnnounced) return;
  m_worldAnnounced = true;
  // The address stays in view for a game that does not read the LAN list.
  appendChatLine(QStringLiteral("系统: 已在本机游戏的局域网列表中公布房间世界, 也可直接连接 ") +
                 toQString(m_guestForward.localAddress().toString()) + QStringLiteral("。"));
}

// ---- Game --------------------------------------------------------------------------------

void RoomForm::on_toolButtonLaunchGame_clicked() {
  if (!m_mainWindow || !m_launcher) return;
  if (isGameRunning()) {
    MessageDialog(m_mainWindow)
        .showInformation(QStringLiteral("提示"), QStringLiteral("游戏已经运行。"));
    return;
  }
  if (!m_mainWindow->activeJava()) {
    MessageDialog(m_mainWindow)
        .showWarning(QStringLiteral("错误"), QStringLiteral("JAVA环境无效！"));
    return;
  }
  const String name =
      webtask::LocalGameVersion::nameFor(m_gameVersion.number, m_gameVersion.caption);
  const String folder =
      webtask::LocalGameVersion::versionsFolder(m_mainWindow->client().applicationDirectory());
  webtask::LocalGameVersion local;
  if (!webtask::LocalGameVersion::find(folder, name, &local)) {
    MessageDialog(m_mainWindow)
        .showInformation(QStringLiteral("提示"),
                         QStringLiteral("游戏版本未下载: ") + toQString(name));
    return;
  }
  if (!local.isInstalled()) {
    MessageDialog(m_mainWindow)
        .showInformation(QStringLiteral("提示"),
                         QStringLiteral("游戏版本未安装: ") + toQString(name));
    return;
  }
  m_launcher->setJavaCommandPrefix(_javaCommandPrefix());
  if (!m_launcher->launch(local.folder(), m_mainWindow->currentUser().nick)) {
    MessageDialog(m_mainWindow)
        .showWarning(QStringLiteral("错误"), QStringLiteral("游戏无法运行！"));
    return;
  }
  sync();
  {
    // The window keeps painting while the game starts: events run, user input waits.
    PendingDialog pending(m_mainWindow);
    pending.showPending(QStringLiteral("正在为您启动游戏，精彩即将呈现……"));
    pumpEventsFor(m_periods.startupWaitMs);
    pending.setVisible(false);
  }
  // A game that ended already may be started again at once, not only after the next sync.
  ui->toolButtonLaunchGame->setEnabled(!isGameRunning());
  if (isGameRunning()) {
    m_mainWindow->showMinimized();
  } else {
    MessageDialog(m_mainWindow)
        .showWarning(QStringLiteral("错误"),
                     QStringLiteral("游戏启动后又停止了，请检查内存是否足够！"));
  }
}

void RoomForm::on_toolButtonExitRoom_clicked() {
  _leaveRoom();
}

void RoomForm::_leaveRoom() {
  if (m_launcher) m_launcher->stop();
  if (m_mainWindow && m_roomId >= 0) {
    webtask::ApiClient& api = m_mainWindow->client().apiClient();
    api.exitRoom(m_roomId);
    api.removeRoom(m_roomId);
  }
  // Both forwards end with the room: a host task left running would keep binding the old
  // room's key, and a guest listener would keep the local port.
  m_hostForward.close();
  m_hostForward.setServer(String(), String(), String());
  m_guestForward.close();
  m_guestForwardFailed = false;
  _resetRoom();
  ui->toolButtonLaunchGame->setEnabled(true);
  if (m_mainWindow) m_mainWindow->setCurrentRoomId(-1);
  // The hall the user comes back to shows the rooms as they are now, not as they were when the
  // user joined: the room just left may be gone.
  if (m_hallForm) m_hallForm->refreshPage();
}
