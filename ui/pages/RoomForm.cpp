#include "ui/pages/RoomForm.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include "core/lang/Assert.h"
#include "net/socket/IpAddress.h"
#include "ui/PendingDialog.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/SettingDialog.h"
#include "ui/flows/GameFlows.h"
#include "ui/session/ClientSession.h"
#include "ui/text/QtText.h"
#include "ui/text/ServiceText.h"
#include "ui/widgets/ChatInputForm.h"
#include "ui/widgets/PlayerForm.h"
#include "ui_RoomForm.h"
#include "webtask/game/JavaRuntime.h"
#include "webtask/game/LocalGameVersion.h"
#include "webtask/game/McLauncher.h"

using gt::core::String;

const char16_t* const RoomForm::GUEST_LISTEN_ADDRESS = u"127.0.0.1:25501";

namespace {

// The service's host status of a host whose world is open to the LAN.
const int HOST_LINKED = static_cast<int>(RoomUserState::Linked);

gt::net::SocketAddress parseAddress(const String& text) {
  return gt::net::SocketAddress(gt::net::IpAddress::resolve(text.beforeFirst(u':')),
                                text.afterFirst(u':').toInt());
}

}  // namespace

RoomForm::RoomForm(QWidget* parent)
    : QWidget(parent),
      ui(new Ui::RoomForm),
      m_hostForward(std::make_unique<webtask::HostForward>()),
      m_guestForward(std::make_unique<webtask::GuestForward>()),
      m_guestListenAddress(parseAddress(GUEST_LISTEN_ADDRESS)) {
  ui->setupUi(this);
  // A chat flood keeps the last lines only.
  ui->editChat->document()->setMaximumBlockCount(1000);
  PlayerForm* forms[PLAYER_FORMS] = {ui->widgetPlayer_0, ui->widgetPlayer_1, ui->widgetPlayer_2,
                                     ui->widgetPlayer_3, ui->widgetPlayer_4, ui->widgetPlayer_5,
                                     ui->widgetPlayer_6, ui->widgetPlayer_7, ui->widgetPlayer_8,
                                     ui->widgetPlayer_9};
  for (int i = 0; i < PLAYER_FORMS; ++i) {
    m_playerForms[i] = forms[i];
    m_playerForms[i]->setVisible(false);
  }
}

RoomForm::~RoomForm() {
  shutDown();
  // The game ends with the page.
  m_launcher.reset();
}

void RoomForm::shutDown() {
  if (m_launcher) m_launcher->stop();
  if (!m_session) return;
  m_session->setPollHook(PollKind::RoomRefresh, nullptr, 0);
  m_session->setPollHook(PollKind::LanPort, nullptr, 0);
  // The forwards close on a worker, not here.
  _retireHostForward();
  _retireGuestForward();
  m_session = nullptr;
}

void RoomForm::attach(ClientSession* session, GameFlows* flows) {
  GT_ASSERT(session);
  GT_ASSERT(flows);
  m_session = session;
  m_flows = flows;
  ui->widgetChatInput->setContext(session, true);
  // The Java command is found when the game starts (asking Java its version is a Java start).
  m_launcher = std::make_unique<webtask::McLauncher>();
  setPeriods(m_periods);
}

ChatInputForm* RoomForm::chatInput() const {
  return ui->widgetChatInput;
}

void RoomForm::setPeriods(const Periods& periods) {
  m_periods = periods;
  if (!m_session) return;
  m_session->setPollHook(
      PollKind::RoomRefresh, [this]() { refresh(); }, periods.refreshMs);
  m_session->setPollHook(
      PollKind::LanPort, [this]() { sync(); }, periods.syncMs);
}

PlayerForm* RoomForm::playerForm(int i) const {
  return i >= 0 && i < PLAYER_FORMS ? m_playerForms[i] : nullptr;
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
  if (m_refreshCall != 0 && m_session) m_session->cancel(m_refreshCall);
  m_refreshCall = 0;
  // Out of the previous room by any way (the session ended, say): its forwards end with it.
  if (m_roomId >= 0 && roomId != m_roomId) {
    _retireHostForward();
    _retireGuestForward();
    m_guestForwardFailed = false;
  }
  _resetRoom();
  m_roomId = roomId;
  ui->editChat->clear();
  if (roomId >= 0 && m_session) refresh();
}

void RoomForm::refresh() {
  if (m_roomId < 0 || !m_session || m_refreshCall != 0) return;
  // Without a session the service cannot tell about the room; the next refresh after the login
  // asks.
  if (m_session->userState() != UserState::LoggedIn) return;
  const long long roomId = m_roomId;
  m_refreshCall = m_session->queryRoom(
      roomId,
      [this, roomId](const ServiceResult<webtask::Room>& result) {
        m_refreshCall = 0;
        if (roomId != m_roomId) return;
        if (!result.ok()) {
          // Out of reach: the room stays as shown, the next refresh asks again. The service's
          // own refusal (the room is gone, the player was removed) ends the stay.
          if (result.error.kind() != webtask::ServiceError::Kind::Refusal) return;
          const QString message = toQString(result.error.text());
          _leaveRoom();
          MessageDialog(window()).showInformation(QStringLiteral("退出房间"), message);
          return;
        }
        _showRoom(result.value);
      },
      this);
}

void RoomForm::_showRoom(const webtask::Room& room) {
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
  ui->labelNick->setText(toQString(m_session->currentUser().nick));
  ui->labelCaption->setText(QStringLiteral("房间: ") + toQString(room.caption));
  ui->labelCaption->setToolTip(servicetext::plainToolTip(toQString(room.caption)));
  const webtask::TunnelServer* server = m_session->findTunnelServer(room.tunnel_server_id);
  m_tunnelServer = server ? *server : webtask::TunnelServer();
  ui->labelTunnelServer->setText(server ? QStringLiteral("线路: ") + toQString(server->caption)
                                        : QStringLiteral("线路: 未知"));
  ui->labelPing->setText(room.ping < 0 ? QStringLiteral("延迟: 正在连接")
                                       : QStringLiteral("延迟: %1").arg(room.ping));
  const webtask::GameVersion* version = m_session->findGameVersion(room.game_version_id);
  m_gameVersion = version ? *version : webtask::GameVersion();
  ui->labelGamePacakge->setText(version ? QStringLiteral("版本:") + toQString(version->number) +
                                              QLatin1Char(' ') + toQString(version->caption)
                                        : QStringLiteral("版本: 未知"));
}

bool RoomForm::_isHost() const {
  return m_session && m_room.host.user_id == m_session->currentUser().id;
}

RoomUserState RoomForm::_userState(int lanPort) const {
  if (!isGameRunning()) return RoomUserState::NoGame;
  if (lanPort > 0 || m_guestForward->hasGuests()) return RoomUserState::Linked;
  return RoomUserState::Game;
}

void RoomForm::sync() {
  if (m_roomId < 0 || !m_session || m_syncing) return;
  if (!isGameRunning()) {
    _syncWith(-1);
    return;
  }
  // The look-up blocks (a connect check and /proc): it runs on a worker.
  const int pid = m_launcher->processId();
  const int lastPort = m_launcher->lastLanPort();
  const long long roomId = m_roomId;
  m_syncing = true;
  m_session->call<int>(
      [pid, lastPort](webtask::ApiClient&, int* port) {
        *port = webtask::McLauncher::findLanPort(pid, lastPort);
        return true;
      },
      [this, pid, roomId](const ServiceResult<int>& result) {
        m_syncing = false;
        if (roomId != m_roomId) return;
        // A game that ended or was started again meanwhile has no port from this look-up.
        const bool same = isGameRunning() && m_launcher->processId() == pid;
        const int port = same && result.ok() ? result.value : -1;
        if (same) m_launcher->setLastLanPort(port);
        _syncWith(port);
      },
      0, this);
}

void RoomForm::_syncWith(int lanPort) {
  const RoomUserState state = _userState(lanPort);
  const int delay = m_hostForward->delay();
  const long long userId = m_session->currentUser().id;
  const webtask::Player* me = &m_room.host;
  for (const webtask::Player& guest : m_room.guests) {
    if (guest.user_id == userId) me = &guest;
  }
  // Only the host's delay is the room's; a guest's is always -1 and comparing it would report
  // the same state again every period.
  const bool delayChanged = _isHost() && delay != m_room.ping;
  if (static_cast<int>(state) != me->status || delayChanged) {
    const long long roomId = m_roomId;
    const int status = static_cast<int>(state);
    m_session->call<bool>(
        [roomId, status, delay](webtask::ApiClient& api, bool* updated) {
          *updated = api.updateRoom(roomId, status, delay);
          return *updated;
        },
        [this, roomId](const ServiceResult<bool>& result) {
          if (result.ok() && roomId == m_roomId) refresh();
        },
        0, this);
  }
  ui->toolButtonLaunchGame->setEnabled(!isGameRunning() && !m_startupPanel);
  _updateForwarding(lanPort);
}

void RoomForm::_retireHostForward(std::function<void()> then) {
  std::shared_ptr<webtask::HostForward> old(m_hostForward.release());
  m_hostForward = std::make_unique<webtask::HostForward>();
  if (!m_session) return;
  if (!then) {
    m_session->runInBackground([old]() mutable {
      old->close();
      old.reset();
    });
    return;
  }
  // The room's key is bound once at a time: the next forward waits for the old one to unbind.
  m_hostClosing = true;
  const int unbindLimitMs = 60000;
  m_session->call<bool>(
      [old](webtask::ApiClient&, bool* closed) mutable {
        old->close();
        old.reset();
        *closed = true;
        return true;
      },
      [this, then](const ServiceResult<bool>&) {
        m_hostClosing = false;
        then();
      },
      unbindLimitMs, this);
}

void RoomForm::_retireGuestForward() {
  std::shared_ptr<webtask::GuestForward> old(m_guestForward.release());
  m_guestForward = std::make_unique<webtask::GuestForward>();
  if (m_session) {
    m_session->runInBackground([old]() mutable {
      old->close();
      old.reset();
    });
  }
}

void RoomForm::_updateForwarding(int port) {
  if (m_room.host.user_id < 0) return;
  if (!_isHost()) {
    if (!isGameRunning()) {
      if (m_guestForward->isOpen()) _retireGuestForward();
      m_guestForwardFailed = false;
      return;
    }
    if (m_guestForward->isOpen() || m_guestForwardFailed) {
      _updateAnnouncement();
      return;
    }
    const String target = m_room.tunnel_domain + u":" + String::valueOf(m_room.tunnel_bind_port);
    if (m_guestForward->open(m_guestListenAddress, target)) {
      appendChatLine(QStringLiteral("系统: 房客联机映射已就绪。"));
      _updateAnnouncement();
    } else {
      // The listener that failed is let go; the next try waits for the game's next start.
      _retireGuestForward();
      m_guestForwardFailed = true;
      appendChatLine(QStringLiteral("错误: 房客联机映射启动失败, 可能端口(") +
                     toQString(m_guestListenAddress.toString()) + QStringLiteral(")已被占用"));
    }
    return;
  }
  if (m_hostClosing) return;
  m_hostForward->setServer(
      m_room.tunnel_domain + u":" + String::valueOf(m_room.tunnel_connect_port), m_room.tunnel_key,
      m_room.tunnel_protocol);
  if (port >= 0 && !m_hostForward->isOpen()) {
    const bool opened = m_hostForward->open(port);
    GT_ASSERT_TEXT(opened, "m_hostForward->open(listenPort)");
    appendChatLine(QStringLiteral("系统: 游戏已开启局域网联机模式。"));
  } else if (port >= 0 && m_hostForward->port() != port) {
    // The old task stops on a worker (it waits for its session to unbind); then a new one
    // relays to the new port.
    const long long roomId = m_roomId;
    _retireHostForward([this, roomId, port]() {
      if (roomId != m_roomId || !_isHost() || m_hostForward->isOpen()) return;
      m_hostForward->setServer(
          m_room.tunnel_domain + u":" + String::valueOf(m_room.tunnel_connect_port),
          m_room.tunnel_key, m_room.tunnel_protocol);
      if (m_hostForward->open(port))
        appendChatLine(QStringLiteral("系统: 局域网联机模式端口已更换。"));
    });
  } else if (port < 0 && m_hostForward->isOpen()) {
    _retireHostForward();
    appendChatLine(QStringLiteral("系统: 游戏已关闭局域网联机模式。等待开启……"));
  }
}

void RoomForm::_updateAnnouncement() {
  const bool wanted = m_session && !m_guestForwardFailed && m_guestForward->isOpen() &&
                      m_room.host.status == HOST_LINKED &&
                      SettingDialog::isLanAnnounceOn(m_session->client());
  if (!wanted) {
    m_guestForward->stopAnnouncing();
    return;
  }
  if (!m_guestForward->announce(m_room.caption) || m_worldAnnounced) return;
  m_worldAnnounced = true;
  // The address stays in view for a game that does not read the LAN list.
  appendChatLine(QStringLiteral("系统: 已在本机游戏的局域网列表中公布房间世界, 也可直接连接 ") +
                 toQString(m_guestForward->localAddress().toString()) + QStringLiteral("。"));
}

// ---- Game --------------------------------------------------------------------------------

void RoomForm::on_toolButtonLaunchGame_clicked() {
  if (!m_session || !m_launcher || m_startupPanel || m_awaitingJava) return;
  // The room's game version is known once the room has been read (at most one refresh away).
  if (m_room.id < 0) return;
  if (isGameRunning()) {
    MessageDialog(window()).showInformation(QStringLiteral("提示"),
                                            QStringLiteral("游戏已经运行。"));
    return;
  }
  m_awaitingJava = true;
  m_flows->activeJava(GameFlows::within(this, [this](bool ready) {
    if (!ready) {
      m_awaitingJava = false;
      MessageDialog(window()).showWarning(QStringLiteral("错误"), QStringLiteral("JAVA环境无效！"));
      return;
    }
    // The command that starts Java, with the defaults of its version: found on the worker.
    webtask::Client& client = m_session->client();
    const String javawPath = client.properties().get(u"javaw.path");
    const String params = client.properties().get(webtask::Client::KEY_JAVAW_PARAMS);
    const String applicationDirectory = client.applicationDirectory();
    auto prefix = std::make_shared<String>();
    m_flows->runBehindPanel(
        QString(),
        [=] {
          const String detected = webtask::JavaRuntime(applicationDirectory).javawExecutable();
          *prefix = webtask::McLauncher::javaCommandPrefixFor(javawPath, params, detected);
          return true;
        },
        GameFlows::within(this, [this, prefix](bool found) {
          m_awaitingJava = false;
          if (found) _launchGame(*prefix);
        }));
  }));
}

void RoomForm::_launchGame(const String& javaCommandPrefix) {
  // The room may have been left, or the game started, while Java was made ready.
  if (!m_session || !m_launcher || m_startupPanel || isGameRunning()) return;
  const String name =
      webtask::LocalGameVersion::nameFor(m_gameVersion.number, m_gameVersion.caption);
  const String folder =
      webtask::LocalGameVersion::versionsFolder(m_session->client().applicationDirectory());
  webtask::LocalGameVersion local;
  if (!webtask::LocalGameVersion::find(folder, name, &local)) {
    MessageDialog(window()).showInformation(QStringLiteral("提示"),
                                            QStringLiteral("游戏版本未下载: ") + toQString(name));
    return;
  }
  if (!local.isInstalled()) {
    MessageDialog(window()).showInformation(QStringLiteral("提示"),
                                            QStringLiteral("游戏版本未安装: ") + toQString(name));
    return;
  }
  m_launcher->setJavaCommandPrefix(javaCommandPrefix);
  if (!m_launcher->launch(local.folder(), m_session->currentUser().nick)) {
    MessageDialog(window()).showWarning(QStringLiteral("错误"), QStringLiteral("游戏无法运行！"));
    return;
  }
  sync();
  // The panel stays up while the game starts; the window keeps turning (no loop of its own
  // here) and user input waits behind the modal panel.
  ui->toolButtonLaunchGame->setEnabled(false);
  m_startupPanel = std::make_unique<PendingDialog>(window());
  m_startupPanel->showPending(QStringLiteral("正在为您启动游戏，精彩即将呈现……"));
  QTimer::singleShot(m_periods.startupWaitMs, this, &RoomForm::_onStartupWaitOver);
}

void RoomForm::_onStartupWaitOver() {
  if (!m_startupPanel) return;
  m_startupPanel->setVisible(false);
  m_startupPanel.reset();
  // A game that ended already may be started again at once, not only after the next sync.
  ui->toolButtonLaunchGame->setEnabled(!isGameRunning());
  if (isGameRunning()) {
    window()->showMinimized();
  } else {
    // The game's own words (Java refusing an option, say), or the hint about memory when it
    // wrote nothing.
    MessageDialog(window()).showWarning(QStringLiteral("错误"),
                                        toQString(m_launcher->exitMessage()));
  }
}

void RoomForm::on_toolButtonExitRoom_clicked() {
  _leaveRoom();
}

void RoomForm::_leaveRoom() {
  if (m_launcher) m_launcher->stop();
  if (m_session && m_roomId >= 0) {
    // The service hears of it from a worker; nobody waits for the answer.
    const long long roomId = m_roomId;
    m_session->call<bool>(
        [roomId](webtask::ApiClient& api, bool* left) {
          *left = api.exitRoom(roomId);
          api.removeRoom(roomId);
          return *left;
        },
        nullptr);
  }
  // Both forwards end with the room: a host task left running would keep binding the old
  // room's key, and a guest listener would keep the local port. They close on a worker.
  _retireHostForward();
  _retireGuestForward();
  m_guestForwardFailed = false;
  _resetRoom();
  ui->toolButtonLaunchGame->setEnabled(true);
  // The hall the user comes back to is read again by the main window when the room changes.
  if (m_session) m_session->setRoomId(-1);
}
