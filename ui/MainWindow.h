#pragma once
// The program's one top-level window and its menu. It owns the client's configuration
// (webtask::Client) and the session with the service (ClientSession), hosts the four pages
// (hall, room, map store, local resources) and shows what the session reports: the login window
// when nobody is logged in, the account line, global chat as floating messages and the rotation
// of announcements. It opens the service's pages in the browser and runs the helper jobs
// (downloads, upgrades, Java and game-file installs) behind a waiting panel. Nothing here waits
// on the network. User-interface thread only.

#include <QMainWindow>
#include <QTimer>
#include <functional>
#include <memory>

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "net/http/URL.h"
#include "ui/session/ClientSession.h"
#include "webtask/api/Broadcast.h"
#include "webtask/api/ChatMessage.h"
#include "webtask/api/Client.h"
#include "webtask/api/User.h"

class DanmakuFrame;
class GameFlows;
class HallForm;
class LocalResourceForm;
class LoginDialog;
class MapStoreForm;
class QMenu;
class RoomForm;

namespace Ui {
class MainWindow;
}

class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Configuration key of the global-chat toggle.
  static const char16_t* const KEY_GLOBAL_CHAT_HIDDEN;
  static constexpr int USER_PERIOD_MS = 30000;
  static constexpr int BROADCAST_PERIOD_MS = 60000;
  static constexpr int CHAT_PERIOD_MS = 10000;
  static constexpr int CHAT_PERIOD_IN_ROOM_MS = 5000;
  // A flood from the service is taken a little at a time: at most this many chat messages
  // (each one a request) per reception; the rest wait for the next.
  static constexpr int MAX_CHAT_MESSAGES_PER_TICK = ClientSession::CHAT_BATCH;
  // At most a screenful of floating messages at once; global messages beyond it are dropped.
  static constexpr int MAX_DANMAKU_FRAMES = 20;
  // Longer chat texts are cut before they are shown.
  static constexpr int MAX_CHAT_CHARS = 500;

  // The session works in the two folders given: the data directory (configuration, lock file)
  // and the application directory (the helper programs, the game's folder).
  MainWindow(const gt::core::String& dataDirectory, const gt::core::String& applicationDirectory,
             QWidget* parent = nullptr);
  // The same with the program's folders resolved (an installed copy writes into the player's
  // folders and never upgrades itself).
  MainWindow(const gt::core::String& dataDirectory, const gt::core::ApplicationFolders& folders,
             QWidget* parent = nullptr);
  ~MainWindow() override;

  webtask::Client& client() { return m_client; }
  ClientSession& session() { return *m_session; }
  GameFlows& flows() { return *m_flows; }
  const webtask::User& currentUser() const { return m_session->currentUser(); }
  HallForm* hallForm() const;
  RoomForm* roomForm() const;
  MapStoreForm* mapStoreForm() const;
  LocalResourceForm* localResourceForm() const;

  // Puts the session in a room (-1: none): the room page takes it and the chat period follows
  // (10 s without a room, 5 s in one).
  void setCurrentRoomId(long long roomId);
  long long currentRoomId() const;
  // Asks the service for new chat messages now (unless a reception is under way).
  void receiveChat();
  void setGlobalChatVisible(bool visible);
  bool isGlobalChatVisible() const;
  // Opens a page in the browser: a page of the service's own site with "ref", "user" and
  // "session_id" set in its query, any other http(s) address as it is; anything else is refused.
  void openUrl(const gt::net::URL& url);
  // Asks, then logs out and shows the login window; true when the user agreed.
  bool switchAccount();
  // Reads the account again (after the reading under way, if any); the account line follows
  // when the answer comes.
  void refreshAccount();
  // Starts the program's own upgrade (this program ends from within it).
  void startSelfUpgrade();

  // What the window shows, for the pages and for tests.
  const gt::core::Array<DanmakuFrame*>& danmakuFrames() const { return m_danmakuFrames; }
  long long lastChatMessageId() const { return m_session->chatCursor(); }
  const gt::core::Array<webtask::Broadcast>& broadcasts() const { return m_broadcasts; }
  int chatPeriodMs() const { return m_session->chatPeriodMs(); }
  // The login window while it is up, else null.
  LoginDialog* loginDialog() const;

  // The periods of the session's polls, of the announcements' rotation and of the sweep of
  // floating messages that have flown (tickMs); tests shorten them.
  struct Periods {
    int tickMs = 1000;
    int userMs = USER_PERIOD_MS;
    int broadcastMs = BROADCAST_PERIOD_MS;
    int chatMs = CHAT_PERIOD_MS;
    int chatInRoomMs = CHAT_PERIOD_IN_ROOM_MS;
  };
  void setPeriods(const Periods& periods);

 signals:
  // The player closed the login dialog (or cancelled it after a failed automatic login): the
  // program has nothing left to show and should end.
  void loginAbandoned();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private slots:
  void on_btnClose_clicked();
  void on_btnMinimize_clicked();
  void on_btnUser_clicked();
  void on_radioButtonDownload_clicked();
  void on_radioButtonLocalResource_clicked();
  void on_labelBroadcast_linkActivated(const QString& link);
  void on_btnMenu_clicked();
  void _sweepDanmaku();
  void _on_actSetting_triggered();
  void _on_actUpgrade_triggered();
  void _on_actSite_triggered();
  void _on_actBBS_triggered();
  void _on_actHelp_triggered();
  void _on_actAbout_triggered();
  void on_linkSignin_clicked();
  void on_radioButtonPlay_clicked();

 private:
  // Shows the login window (unless it is up); its end either shows this window or ends the
  // program.
  void _showLogin();
  void _onLoginFinished(int result);
  void _showAccount(const webtask::User& user);
  void _onAnnouncements();
  void _onChat(const webtask::ChatMessage& message);
  void _showBroadcast(const webtask::Broadcast& broadcast);
  // Shows the first announcement, moves it to the end and restarts the rotation's period.
  void _rotateBroadcasts();
  void _showPage(QWidget* page);
  void _updateDanmakuVisibility();
  // Asks before closing while the game runs.
  bool _confirmClose();

  std::unique_ptr<Ui::MainWindow> ui;
  Periods m_periods;
  bool m_wasMinimized = false;
  webtask::Client m_client;
  // After the client, which it needs until its end.
  std::unique_ptr<ClientSession> m_session;
  GameFlows* m_flows;
  gt::core::Array<webtask::Broadcast> m_broadcasts;
  bool m_loginShown = false;
  LoginDialog* m_loginDialog = nullptr;
  QTimer m_broadcastTimer;
  QTimer m_sweepTimer;
  QMenu* m_mainMenu;
  gt::core::Array<DanmakuFrame*> m_danmakuFrames;
  // Set once the user agreed to close while the game runs, so closeEvent does not ask again.
  bool m_closeConfirmed = false;
};
