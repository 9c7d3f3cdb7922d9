#pragma once
// The room page of the main window: the room the user is in, its players and their game states,
// the line, delay and game version, the room chat, and the buttons to launch the game and to
// leave. Behind the page it launches the game, reports the user's state to the service and keeps
// the forwarding in step with the room: a HostForward to the game's LAN port while the user
// hosts, a GuestForward on 127.0.0.1:25501 while the user is a guest whose game runs (which also
// lists the room's world in the game's LAN list while the host's world is open). Owned by the
// main window's form. User-interface thread only.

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

class HallForm;
class MainWindow;
class PlayerForm;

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
    int tickMs = 1000;
    int refreshMs = 5000;
    int syncMs = 5000;
    // How long the waiting panel stays up after the game was started.
    int startupWaitMs = 5000;
  };

  explicit RoomForm(QWidget* parent = nullptr);
  ~RoomForm() override;

  // Called once by the main window (neither null): gives the chat input the room context and
  // creates the launcher.
  void attach(MainWindow* mainWindow, HallForm* hallForm);
  // Makes roomId the page's room (-1: none): everything of the previous room is reset, the chat
  // is cleared, and a room is read at once.
  void enterRoom(long long roomId);
  long long roomId() const { return m_roomId; }
  // Appends one line to the room's chat and scrolls to it.
  void appendChatLine(const QString& text);
  QStringList chatLines() const;
  // Whether the game started from this page still runs.
  bool isGameRunning() const;
  void setGlobalChatVisible(bool visible);

  // Stops the game, leaves the room at the service, closes both forwards and shows the hall.
  void leaveRoom() { _leaveRoom(); }
  // Reads the room again and shows it; a room the service no longer has is left.
  void refresh();
  // Reports the user's state and delay when they changed and brings the forwarding in step.
  void sync();

  // What the page holds, for tests.
  const webtask::Room& room() const { return m_room; }
  PlayerForm* playerForm(int i) const;
  webtask::McLauncher* launcher() const { return m_launcher.get(); }
  bool isGuestForwardOpen() const { return m_guestForward.isOpen(); }
  bool isAnnouncingWorld() const { return m_guestForward.isAnnouncing(); }
  const webtask::HostForward& hostForward() const { return m_hostForward; }
  void setPeriods(const Periods& periods);
  // Where the guest forward listens (a test takes a free port rather than 25501).
  void setGuestListenAddress(const gt::net::SocketAddress& address) {
    m_guestListenAddress = address;
  }

 private slots:
  void on_toolButtonLaunchGame_clicked();
  void on_toolButtonExitRoom_clicked();
  void _on_timerTimeout();

 private:
  // Stops the game, leaves the room at the service, closes both forwards and shows the hall.
  void _leaveRoom();
  void _resetRoom();
  // port: the game's LAN port, -1 without one.
  void _updateForwarding(int port);
  // A guest's relay lists the room's world in the game's LAN list while the host's world is open
  // and the setting allows it.
  void _updateAnnouncement();
  // The user's state: 0 no game, 1 game without a LAN link, 2 linked.
  int _userState(int lanPort) const;
  bool _isHost() const;
  gt::core::String _javaCommandPrefix() const;

  std::unique_ptr<Ui::RoomForm> ui;
  MainWindow* m_mainWindow = nullptr;
  HallForm* m_hallForm = nullptr;
  Periods m_periods;
  long long m_roomId = -1;
  webtask::Room m_room;
  webtask::TunnelServer m_tunnelServer;
  webtask::GameVersion m_gameVersion;
  std::unique_ptr<webtask::McLauncher> m_launcher;
  webtask::HostForward m_hostForward;
  webtask::GuestForward m_guestForward;
  gt::net::SocketAddress m_guestListenAddress;
  // Set when the guest forward could not listen; cleared when the game stops, so that the
  // failure is reported once and not retried every sync while the game runs.
  bool m_guestForwardFailed = false;
  // The chat said once in this room that the world is listed in the game's LAN list.
  bool m_worldAnnounced = false;
  gt::core::Timer m_refreshTimer;
  gt::core::Timer m_syncTimer;
  QTimer m_tickTimer;
  PlayerForm* m_playerForms[PLAYER_FORMS];
  bool m_inTick = false;
};
