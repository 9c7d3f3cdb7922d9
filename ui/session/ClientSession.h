#pragma once
// The client's session with the service, under every window: it holds who is logged in, the
// room the player is in and the chat cursor, drives the periodic polls (account, chat,
// announcements, and hooks for the room's refresh and the LAN port), and runs every service call
// on a worker so that the window thread never waits on the network.
//
// Thread rule: the object lives on the window thread and every public method is window thread
// only. A call's work runs on one of the session's workers (a gt::util::TaskPool) with an
// ApiClient lent to it alone (ApiClientPool); the work gets copies of what it needs (session id,
// room id, chat cursor) and never touches this object. Results come back on the window thread
// through the call's completion, which runs exactly once: with the result, with a Timeout error
// at the call's deadline (a late result is then dropped), or never when the call was cancelled.
// Owned by the main window (tests: by the test), after webtask::Client, which it outlives not.

#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <map>
#include <memory>

#include "core/lang/Array.h"
#include "core/lang/String.h"
#include "core/util/Timer.h"
#include "ui/session/ApiClientPool.h"
#include "ui/session/ServiceResult.h"
#include "util/dist/TaskPool.h"
#include "webtask/api/Broadcast.h"
#include "webtask/api/ChatMessage.h"
#include "webtask/api/Client.h"
#include "webtask/api/GameVersion.h"
#include "webtask/api/Room.h"
#include "webtask/api/TunnelServer.h"
#include "webtask/api/User.h"

// Where the player stands with the service.
enum class UserState { LoggedOut, LoggingIn, LoggedIn };

// The periodic polls; RoomRefresh and LanPort run hooks that the room page sets.
enum class PollKind { Account, Chat, Announcements, RoomRefresh, LanPort };

// What a successful login brings besides the session.
struct LoginReply {
  gt::core::String sessionId;
  gt::core::String message;        // the service's notice, may be empty
  gt::core::String newestVersion;  // the newest client version
  gt::core::String url;            // the page that goes with it, may be empty
};

class ClientSession : public QObject {
  Q_OBJECT

 public:
  using CallId = quint64;
  // Runs on a worker with the lent ApiClient; fills the value, returns whether the call
  // succeeded (the error is read from the ApiClient).
  template <class T>
  using Work = std::function<bool(webtask::ApiClient& api, T* value)>;
  // Runs on the window thread.
  template <class T>
  using Done = std::function<void(const ServiceResult<T>& result)>;

  static constexpr int WORKERS = 4;
  // Messages taken by one chat poll at most (each one a request); the rest come with the next,
  // so that a flood from the service is taken a little at a time.
  static constexpr int CHAT_BATCH = 10;

  struct Periods {
    int accountMs = 30000;
    int chatMs = 10000;
    int chatInRoomMs = 5000;
    int announcementsMs = 60000;
  };
  struct Deadlines {
    int callMs = 20000;  // actions
    int pollMs = 15000;  // periodic polls
  };

  // client (not owned) gives the configuration and the service's address. Window thread.
  explicit ClientSession(webtask::Client* client, QObject* parent = nullptr);
  // Cancels every call; a worker still inside a call ends it at its next 10 ms step (a name
  // lookup of the system resolver cannot be interrupted and is waited for). Window thread.
  ~ClientSession() override;

  webtask::Client& client() const { return *m_client; }
  UserState userState() const { return m_userState; }
  const gt::core::String& sessionId() const { return m_sessionId; }
  const webtask::User& currentUser() const { return m_user; }
  // -1 outside a room.
  long long roomId() const { return m_roomId; }
  // The id of the last chat message received (-1 before the first).
  long long chatCursor() const { return m_chatCursor; }
  const gt::core::Array<webtask::Broadcast>& announcements() const { return m_announcements; }
  // The service's game versions and active tunnel servers as the hall last read them; the hall,
  // the room page and the room creation share them.
  const gt::core::Array<webtask::GameVersion>& gameVersions() const { return m_gameVersions; }
  const gt::core::Array<webtask::TunnelServer>& tunnelServers() const { return m_tunnelServers; }
  const webtask::GameVersion* findGameVersion(long long id) const;
  const webtask::TunnelServer* findTunnelServer(long long id) const;
  void setGameVersions(const gt::core::Array<webtask::GameVersion>& versions);
  void setTunnelServers(const gt::core::Array<webtask::TunnelServer>& servers);

  void setPeriods(const Periods& periods);
  void setDeadlines(const Deadlines& deadlines) { m_deadlines = deadlines; }
  const Deadlines& deadlines() const { return m_deadlines; }
  // Reads the service's address from the configuration again; later calls go there.
  void applyServiceAddress();
  // The chat period in force (in a room or not).
  int chatPeriodMs() const { return m_roomId < 0 ? m_periods.chatMs : m_periods.chatInRoomMs; }

  // ---- Calls ------------------------------------------------------------------------------
  // Any call: work on a worker, done on the window thread; deadlineMs <= 0 takes the actions'
  // deadline. With a context (a page, a dialog), the call is cancelled when the context is
  // destroyed, so done never runs on a page that is gone.
  template <class T>
  CallId call(Work<T> work, Done<T> done, int deadlineMs = 0, QObject* context = nullptr);
  // Runs work on a worker with no answer and no deadline: what must not hold the window thread
  // and needs no network call of the session (stopping the forwarding, say). Work the workers
  // have not started when the session ends is dropped (its captures are released then).
  void runInBackground(std::function<void()> work);
  // The call ends now: its work is told to stop and done never runs. Unknown ids are ignored.
  void cancel(CallId id);
  void cancelAll();
  bool isPending(CallId id) const { return m_pending.count(id) != 0; }
  int pendingCount() const { return static_cast<int>(m_pending.size()); }

  // Logs in (ending the session this object had locally); on success the polls start.
  CallId login(const gt::core::String& name, const gt::core::String& pwd, Done<LoginReply> done);
  // Ends the session here at once (polls stop, room left locally) and tells the service on a
  // worker; done (may be empty) hears whether it answered.
  CallId logout(Done<bool> done = nullptr);
  // On success the session is in roomId.
  CallId joinRoom(long long roomId, const gt::core::String& pwd, bool useRoomJoinCard,
                  Done<bool> done, QObject* context = nullptr);
  // Leaves the current room on the service; the session is outside it when the call ends,
  // whatever the service said.
  CallId exitRoom(Done<bool> done, QObject* context = nullptr);
  CallId queryRoom(long long roomId, Done<webtask::Room> done, QObject* context = nullptr);
  // Puts the session in a room (-1: none) without a call, e.g. after creating one.
  void setRoomId(long long roomId);

  // ---- Polls ------------------------------------------------------------------------------
  // Starts one poll of kind now unless one is in flight or nobody is logged in; true when it
  // started. A hook kind runs its hook (which starts its own calls).
  bool poll(PollKind kind);
  // As poll, for a reading the player asked for: with one in flight (which may have left before
  // what the player wants to see), one more follows right after it, never more than one.
  void refresh(PollKind kind);
  bool isPolling(PollKind kind) const;
  // Runs hook every periodMs while logged in (RoomRefresh, LanPort); an empty hook stops it.
  void setPollHook(PollKind kind, std::function<void()> hook, int periodMs);

 signals:
  void userStateChanged(UserState state);
  void accountChanged(const webtask::User& user);
  // One message, in order; the chat cursor has already moved past it. Room messages of
  // another room than the current one are skipped.
  void chatReceived(const webtask::ChatMessage& message);
  void announcementsChanged();
  void roomChanged(long long roomId);
  void pollFailed(PollKind kind, const webtask::ServiceError& error);
  // The service no longer knows the session (expired, or logged in elsewhere).
  void sessionLost(const webtask::ServiceError& error);

 private:
  // Shared between the window thread and the worker running the call.
  struct CallState {
    std::atomic<bool> cancelled{false};
    gt::core::Timer deadline;               // set before the call is posted, then read only
    gt::core::String sessionIn;             // set before the call is posted, then read only
    std::atomic<bool> sessionEnded{false};  // the service refused the session (worker)
  };
  // Runs on the worker with the lent client; writes its outcome where its finish reads it.
  using WorkerRun = std::function<void(webtask::ApiClient& api, const CallState& state)>;
  // Window thread; forced is the error that ends the call without the worker's result.
  using Finish = std::function<void(const webtask::ServiceError* forced)>;
  struct Pending {
    std::shared_ptr<CallState> state;
    Finish finish;
    QMetaObject::Connection contextGone;
    // The poll this call was, if any (set when it is retired).
    bool wasPoll = false;
    PollKind pollKind = PollKind::Account;
  };

  CallId _start(int deadlineMs, WorkerRun run, Finish finish, QObject* context);
  void _complete(CallId id);
  // Runs one ready completion of the workers, at most one per turn of the event loop.
  void _dispatchOne();
  void _expire(CallId id);
  // Starts the poll asked for again while pending's poll was in flight.
  void _followUp(const Pending& pending);
  // Removes the call's bookkeeping; returns it (null state when unknown).
  Pending _retire(CallId id);
  // The worker's ApiClient error, told apart from the deadline: an abort the caller did not ask
  // for is the deadline passing.
  static webtask::ServiceError _errorOf(const webtask::ApiClient& api, bool ok,
                                        const CallState& state);
  void _setUserState(UserState state);
  void _onLoggedIn(const LoginReply& reply);
  void _endSession();
  void _pollAccount();
  void _pollChat();
  void _pollAnnouncements();
  void _restartTimers();
  QTimer* _timer(PollKind kind);

  webtask::Client* m_client;
  Periods m_periods;
  Deadlines m_deadlines;
  UserState m_userState = UserState::LoggedOut;
  gt::core::String m_sessionId;
  webtask::User m_user;
  long long m_roomId = -1;
  long long m_chatCursor = -1;
  gt::core::Array<webtask::Broadcast> m_announcements;
  gt::core::Array<webtask::GameVersion> m_gameVersions;
  gt::core::Array<webtask::TunnelServer> m_tunnelServers;
  bool m_dispatchedThisTurn = false;
  CallId m_nextId = 0;
  std::map<CallId, Pending> m_pending;
  std::map<PollKind, CallId> m_polls;
  std::map<PollKind, bool> m_pollAgain;
  std::map<PollKind, std::function<void()>> m_hooks;
  std::map<PollKind, QTimer*> m_timers;
  ApiClientPool m_links;
  // Last: destroyed first, so no worker outlives what its tasks touch.
  std::unique_ptr<gt::util::TaskPool> m_workers;
};

template <class T>
ClientSession::CallId ClientSession::call(Work<T> work, Done<T> done, int deadlineMs,
                                          QObject* context) {
  // Written by the worker, read by the window thread after the pool hands the completion over.
  auto result = std::make_shared<ServiceResult<T>>();
  return _start(
      deadlineMs,
      [work, result](webtask::ApiClient& api, const CallState& state) {
        const bool ok = work ? work(api, &result->value) : false;
        result->error = _errorOf(api, ok, state);
      },
      [done, result](const webtask::ServiceError* forced) {
        if (!done) return;
        if (!forced) {
          done(*result);
          return;
        }
        ServiceResult<T> ended;
        ended.error = *forced;
        done(ended);
      },
      context);
}
