#pragma once
// The room page of the main window: the room the user is in, its players and their game states,
// the line, delay and game version, the room chat, and the buttons to launch the game and to
// leave. Behind the page it launches the game, reports the user's state to the service and keeps
// the forwarding in step with the room: a HostForward to the game's LAN port while the user
// hosts, a GuestForward on 127.0.0.1:25501 while the user is a guest whose game runs (which also
// lists the room's world in the game's LAN list while the host's world is open). Owned by the
// main window's form. Every service call, the LAN port look-up and the stopping of a forward run
// on the session's workers. User-interface thread only.

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "core/util/Timer.h"
#include "net/socket/SocketAddress.h"
#include "webtask/api/GameVersion.h"
#include "webtask/api/Room.h"
#include "webtask/api/TunnelServer.h"
#include "webtask/forward/HostForward.h"
#include "webtask/forward/guest/GuestForward.h"

class ChatInputForm;
class ClientSession;
class GameFlows;
class PendingDialog;
class PlayerForm;

// The player's state in a room, as the service keeps it.
enum class RoomUserState { NoGame = 0, Game = 1, Linked = 2 };

namespace webtask {
class McLauncher;
}

namespace Ui {
class RoomForm;
}

class RoomForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int PLAYER_FORMS = 10;
  // The guest's game connects here.
  static const char16_t* const GUEST_LISTEN_ADDRESS;

  // The page's periods; tests shorten them.
  struct Periods {
    int refreshMs = 5000;
    int syncMs = 5000;
    // How long the waiting panel stays up after the game was started.
    int startupWaitMs = 5000;
  };

  explicit RoomForm(QWidget* parent = nullptr);
  ~RoomForm() override;

  // Called once by the main window (neither null): gives the chat input the room context,
  // creates the launcher and sets the session's room refresh and LAN port hooks.
  void attach(ClientSession* session, GameFlows* flows);
  // Makes roomId the page's room (-1: none): everything of the previous room is reset, the chat
  // is cleared, and a room is read at once.
  void enterRoom(long long roomId);
  long long roomId() const { return m_roomId; }
  // Appends one line to the room's chat and scrolls to it.
  void appendChatLine(const QString& text);
  QStringList chatLines() const;
  // Whether a reading of the room, a sync or the game's start is under way.
  bool isBusy() const {
    return m_refreshCall != 0 || m_syncing || m_awaitingJava || m_startupPanel != nullptr;
  }
  // Whether the game started from this page still runs.
  bool isGameRunning() const;
  void setGlobalChatVisible(bool visible);
  ChatInputForm* chatInput() const;

  // Stops the game, leaves the room at the service, closes both forwards and shows the hall.
  void leaveRoom() { _leaveRoom(); }
  // Before the session ends: stops the game, hands both forwards to a worker to close and
  // takes the page's hooks off the session.
  void shutDown();
  // Reads the room again and shows it when the answer comes; a room the service no longer has
  // is left. Nothing when a reading is under way.
  void refresh();
  // Looks up the game's LAN port on a worker, then reports the user's state and delay when they
  // changed and brings the forwarding in step. Nothing when a sync is under way.
  void sync();

  // What the page holds, for tests.
  const webtask::Room& room() const { return m_room; }
  PlayerForm* playerForm(int i) const;
  webtask::McLauncher* launcher() const { return m_launcher.get(); }
  bool isGuestForwardOpen() const { return m_guestForward->isOpen(); }
  bool isAnnouncingWorld() const { return m_guestForward->isAnnouncing(); }
  const webtask::HostForward& hostForward() const { return *m_hostForward; }
  void setPeriods(const Periods& periods);
  // Where the guest forward listens (a test takes a free port rather than 25501).
  void setGuestListenAddress(const gt::net::SocketAddress& address) {
    m_guestListenAddress = address;
  }

 private slots:
  void on_toolButtonLaunchGame_clicked();
  void on_toolButtonExitRoom_clicked();

 private:
  // Stops the game, leaves the room at the service, closes both forwards and shows the hall.
  void _leaveRoom();
  void _resetRoom();
  // port: the game's LAN port, -1 without one.
  void _updateForwarding(int port);
  // A guest's relay lists the room's world in the game's LAN list while the host's world is open
  // and the setting allows it.
  void _updateAnnouncement();
  void _syncWith(int lanPort);
  RoomUserState _userState(int lanPort) const;
  void _showRoom(const webtask::Room& room);
  // Hands the forwards to a worker that closes them (a host forward waits for its session to
  // unbind) and puts fresh closed ones in their place. then (may be empty) runs on the window
  // thread once the old host forward has let its room go; until then no host forward opens.
  void _retireHostForward(std::function<void()> then = nullptr);
  void _retireGuestForward();
  // Starts the game once Java is ready, with the command that starts it.
  void _launchGame(const gt::core::String& javaCommandPrefix);
  void _onStartupWaitOver();
  bool _isHost() const;

  std::unique_ptr<Ui::RoomForm> ui;
  // Null once the session has gone (the window ends it before its pages).
  QPointer<ClientSession> m_session;
  GameFlows* m_flows = nullptr;
  Periods m_periods;
  long long m_roomId = -1;
  webtask::Room m_room;
  webtask::TunnelServer m_tunnelServer;
  webtask::GameVersion m_gameVersion;
  std::unique_ptr<webtask::McLauncher> m_launcher;
  std::unique_ptr<webtask::HostForward> m_hostForward;
  std::unique_ptr<webtask::GuestForward> m_guestForward;
  gt::net::SocketAddress m_guestListenAddress;
  // Set when the guest forward could not listen; cleared when the game stops, so that the
  // failure is reported once and not retried every sync while the game runs.
  bool m_guestForwardFailed = false;
  // The chat said once in this room that the world is listed in the game's LAN list.
  bool m_worldAnnounced = false;
  PlayerForm* m_playerForms[PLAYER_FORMS];
  quint64 m_refreshCall = 0;
  bool m_syncing = false;
  // A host forward is still letting its room go on a worker.
  bool m_hostClosing = false;
  // The waiting panel while the game starts.
  std::unique_ptr<PendingDialog> m_startupPanel;
  // The launch waits for Java to be made ready.
  bool m_awaitingJava = false;
};
