/*
 * Runs every service call as two halves: a CallState shared with the worker, and a Pending entry
 * on the window thread keyed by an increasing CallId. _start posts the work and arms a deadline
 * timer. Whichever of _complete (the worker finished), _expire (the deadline passed) or cancel
 * reaches the id first retires it through _retire, so the entry's finish runs at most once. Polls
 * are ordinary calls whose ids also sit in m_polls: that is how poll refuses a second one in
 * flight and how _followUp knows to run a refresh asked for meanwhile.
 */
#include "ui/session/ClientSession.h"

#include "core/lang/Assert.h"

using gt::core::Array;
using gt::core::String;
using gt::util::HttpFailure;
using webtask::ApiClient;
using webtask::Broadcast;
using webtask::ChatMessage;
using webtask::ServiceError;
using webtask::User;

ClientSession::ClientSession(webtask::Client* client, QObject* parent)
    : QObject(parent), m_client(client), m_links(client->apiAddress()) {
  GT_ASSERT(m_client);
  // A worker that has queued a completion asks the window thread to run it; the event is
  // dropped with this object if it is being destroyed. One completion per event: results that
  // arrive together run in turns of the loop, with the window's own events between them.
  m_workers = std::make_unique<gt::util::TaskPool>(WORKERS, [this]() {
    QMetaObject::invokeMethod(this, &ClientSession::_dispatchOne, Qt::QueuedConnection);
  });
  // Every timer exists from construction on but runs only once _restartTimers or setPollHook
  // starts it; a timeout goes through poll, which starts nothing while a poll of that kind is
  // still in flight, so a slow reply never stacks calls.
  for (PollKind kind : {PollKind::Account, PollKind::Chat, PollKind::Announcements,
                        PollKind::RoomRefresh, PollKind::LanPort}) {
    auto* timer = new QTimer(this);
    m_timers[kind] = timer;
    connect(timer, &QTimer::timeout, this, [this, kind]() { poll(kind); });
  }
}

void ClientSession::_dispatchOne() {
  // Events posted before a turn of the loop all run in that turn: a second completion in the
  // same turn waits for the next one (its event goes round again), so that the window's timers
  // and painting come between two results.
  if (m_dispatchedThisTurn) {
    QMetaObject::invokeMethod(this, &ClientSession::_dispatchOne, Qt::QueuedConnection);
    return;
  }
  // Example: completions A and B queued together. A sets the flag and queues the reset behind B; B
  // sees the flag and re-queues itself behind the reset, so B runs only after the flag is cleared.
  m_dispatchedThisTurn = true;
  QMetaObject::invokeMethod(
      this, [this]() { m_dispatchedThisTurn = false; }, Qt::QueuedConnection);
  m_workers->dispatchOne();
}

ClientSession::~ClientSession() {
  // Timers stop first so no poll starts while the pending calls are cancelled; cancelAll empties
  // m_pending, so no finish runs for a result that arrives late.
  for (auto& [kind, timer] : m_timers) timer->stop();
  cancelAll();
  // Reset in the body, the pool's workers end while m_links and the other members their tasks
  // reach still exist.
  m_workers.reset();
}

void ClientSession::setPeriods(const Periods& periods) {
  m_periods = periods;
  // Logged out, the new periods wait for the next login, where _restartTimers reads them.
  if (m_userState == UserState::LoggedIn) _restartTimers();
}

void ClientSession::applyServiceAddress() {
  // Idle pooled connections to the old address are dropped here; the window thread's own client is
  // told separately.
  m_links.setEndpoint(m_client->apiAddress());
  m_client->applyServiceAddress();
}

// ---- Calls ----------------------------------------------------------------------------------

ClientSession::CallId ClientSession::_start(int deadlineMs, WorkerRun run, Finish finish,
                                            QObject* context) {
  if (deadlineMs <= 0) deadlineMs = m_deadlines.callMs;
  auto state = std::make_shared<CallState>();
  state->deadline.restart(deadlineMs);
  // The worker uses this copy, never m_sessionId; _complete compares it with the current id to see
  // whether the session the call ran with is still this one.
  state->sessionIn = m_sessionId;
  const CallId id = ++m_nextId;
  // The entry exists before the work is posted; retiring it is what lets exactly one of
  // completion, expiry or cancel act on the call.
  m_pending[id] = Pending{state, std::move(finish), QMetaObject::Connection()};
  if (context) {
    // The connection is kept in the entry so that _retire can undo it once the call has ended.
    m_pending[id].contextGone =
        connect(context, &QObject::destroyed, this, [this, id]() { cancel(id); });
  }
  ApiClientPool* links = &m_links;
  m_workers->post([this, id, state, run, links](gt::util::TaskPool::Completion& completion) {
    // Cancelled before a worker reached it: no connection is taken and the work is skipped, but
    // the completion is still set so the call is retired on the window thread.
    if (!state->cancelled.load()) {
      std::unique_ptr<ApiClient> api = links->take();
      api->setSessionId(state->sessionIn);
      // The ApiClient asks this while it waits; either a cancel from the window thread or the
      // passing deadline makes it abort.
      api->abortCheck = [state](bool& abort) {
        if (state->cancelled.load() || state->deadline.isExpired()) abort = true;
      };
      run(*api, *state);
      // The call went in with a session id and the ApiClient came out without one: the service
      // refused the session, which _complete turns into sessionLost.
      if (!state->sessionIn.isEmpty() && api->sessionId().isEmpty()) state->sessionEnded = true;
      // The connection goes back even after a failure; the pool drops it if the endpoint changed
      // meanwhile.
      links->give(std::move(api));
    }
    // The completion carries only the id: if expiry or cancel already retired the call, _complete
    // finds no entry and the worker's result is dropped.
    completion = [this, id]() { _complete(id); };
  });
  // The window side keeps the deadline itself: a worker stuck where it cannot look at the
  // clock (the system's name lookup) does not hold the caller.
  QTimer::singleShot(deadlineMs, this, [this, id]() { _expire(id); });
  return id;
}

void ClientSession::runInBackground(std::function<void()> work) {
  if (!work) return;
  // No Pending entry and no deadline: cancel and cancelAll cannot reach this work.
  m_workers->post([work](gt::util::TaskPool::Completion&) { work(); });
}

ClientSession::Pending ClientSession::_retire(CallId id) {
  Pending pending;
  auto found = m_pending.find(id);
  if (found == m_pending.end()) return pending;
  pending = std::move(found->second);
  // Erased before any finish runs, so whichever of completion and expiry comes second finds
  // nothing.
  m_pending.erase(found);
  if (pending.contextGone) disconnect(pending.contextGone);
  // A poll's id is looked for by value; the map holds one entry per poll kind, so the scan is
  // short.
  for (auto poll = m_polls.begin(); poll != m_polls.end(); ++poll) {
    if (poll->second == id) {
      pending.wasPoll = true;
      pending.pollKind = poll->first;
      m_polls.erase(poll);
      break;
    }
  }
  return pending;
}

void ClientSession::_complete(CallId id) {
  Pending pending = _retire(id);
  if (!pending.state) return;
  // Only when the ended session is still the current one: a call that ran with an earlier session
  // id does not log out the session of a later login.
  if (pending.state->sessionEnded.load() && pending.state->sessionIn == m_sessionId) {
    const ServiceError error(ServiceError::Kind::Refusal, m_links.endpoint().host,
                             ApiClient::CODE_BAD_SESSION, String(u"登录已失效，请重新登录"));
    // The session ends before the signal, so listeners already see the LoggedOut state.
    _endSession();
    emit sessionLost(error);
  }
  // A null forced error makes finish hand done the worker's own result.
  if (pending.finish) pending.finish(nullptr);
  _followUp(pending);
}

void ClientSession::_followUp(const Pending& pending) {
  if (!pending.wasPoll) return;
  // The repeat waits until the finished poll's done has run and isPolling has turned false, so
  // poll can start it.
  auto again = m_pollAgain.find(pending.pollKind);
  if (again == m_pollAgain.end()) return;
  m_pollAgain.erase(again);
  poll(pending.pollKind);
}

void ClientSession::_expire(CallId id) {
  Pending pending = _retire(id);
  if (!pending.state) return;
  // The worker sees this at its next abort check and stops; its completion then finds no entry.
  pending.state->cancelled = true;
  const ServiceError error(ServiceError::Kind::Timeout, m_links.endpoint().host);
  // done gets a default value with the Timeout error, never the worker's partial value.
  if (pending.finish) pending.finish(&error);
  _followUp(pending);
}

void ClientSession::cancel(CallId id) {
  Pending pending = _retire(id);
  // Unlike expiry, a cancel also drops a refresh queued behind the poll, so nothing starts again
  // for it.
  if (pending.wasPoll) m_pollAgain.erase(pending.pollKind);
  if (pending.state) pending.state->cancelled = true;
}

void ClientSession::cancelAll() {
  while (!m_pending.empty()) cancel(m_pending.begin()->first);
}

ServiceError ClientSession::_errorOf(const ApiClient& api, bool ok, const CallState& state) {
  ServiceError error = ServiceError::of(api, ok);
  // Cancelled means the ApiClient aborted through abortCheck; if the window thread never set
  // cancelled, only the deadline can have tripped it, so it is reported as Timeout.
  if (error.kind() == ServiceError::Kind::Cancelled && !state.cancelled.load())
    return ServiceError(ServiceError::Kind::Timeout, error.address());
  return error;
}

// ---- Session --------------------------------------------------------------------------------

void ClientSession::_setUserState(UserState state) {
  if (m_userState == state) return;
  m_userState = state;
  emit userStateChanged(state);
}

ClientSession::CallId ClientSession::login(const String& name, const String& pwd,
                                           Done<LoginReply> done) {
  // An existing session is ended locally and its logout sent before the new login starts.
  if (!m_sessionId.isEmpty()) logout();
  _setUserState(UserState::LoggingIn);
  return call<LoginReply>(
      [name, pwd](ApiClient& api, LoginReply* reply) {
        // The worker's ApiClient stores the new session id itself; it is copied into the reply,
        // the only way it reaches the window thread.
        const bool ok = api.login(name, pwd, &reply->newestVersion, &reply->url);
        if (ok) {
          reply->sessionId = api.sessionId();
          reply->message = api.errorMessage();
        }
        return ok;
      },
      [this, done](const ServiceResult<LoginReply>& result) {
        if (result.ok()) {
          _onLoggedIn(result.value);
        } else if (m_userState == UserState::LoggingIn) {
          _setUserState(UserState::LoggedOut);
        }
        if (done) done(result);
      });
}

void ClientSession::_onLoggedIn(const LoginReply& reply) {
  m_sessionId = reply.sessionId;
  // The window thread's own client speaks for the same session (what still calls the service
  // through it, and the pages' links).
  m_client->apiClient().setSessionId(m_sessionId);
  // The first chat poll of the new session starts from -1.
  m_chatCursor = -1;
  _setUserState(UserState::LoggedIn);
  _restartTimers();
  // The account line and the first announcement show at once, not after a period.
  poll(PollKind::Account);
  poll(PollKind::Announcements);
}

void ClientSession::_endSession() {
  m_sessionId.clear();
  m_client->apiClient().setSessionId(String());
  m_user = User();
  for (auto& [kind, timer] : m_timers) timer->stop();
  // The iterator moves on before cancel, because cancel retires the id and erases its entry from
  // m_polls.
  for (auto poll = m_polls.begin(); poll != m_polls.end();) {
    const CallId id = poll->second;
    ++poll;
    cancel(id);
  }
  if (m_roomId >= 0) setRoomId(-1);
  _setUserState(UserState::LoggedOut);
}

ClientSession::CallId ClientSession::logout(Done<bool> done) {
  // Copied before _endSession clears it; _start will hand the worker an empty id, so the work sets
  // this one itself.
  const String sessionId = m_sessionId;
  _endSession();
  // 0 is never a real id, since ids start at 1; nothing was sent.
  if (sessionId.isEmpty()) return 0;
  return call<bool>(
      [sessionId](ApiClient& api, bool* answered) {
        api.setSessionId(sessionId);
        *answered = api.logout();
        return *answered;
      },
      done);
}

ClientSession::CallId ClientSession::joinRoom(long long roomId, const String& pwd,
                                              bool useRoomJoinCard, Done<bool> done,
                                              QObject* context) {
  return call<bool>(
      [roomId, pwd, useRoomJoinCard](ApiClient& api, bool* joined) {
        *joined = api.joinRoom(roomId, pwd, useRoomJoinCard);
        return *joined;
      },
      [this, roomId, done](const ServiceResult<bool>& result) {
        // The room changes only when the service agreed.
        if (result.ok()) setRoomId(roomId);
        if (done) done(result);
      },
      0, context);
}

ClientSession::CallId ClientSession::exitRoom(Done<bool> done, QObject* context) {
  // The room is read when the call starts; outside a room (-1) no request is made and done hears
  // false.
  const long long roomId = m_roomId;
  return call<bool>(
      [roomId](ApiClient& api, bool* left) {
        *left = roomId >= 0 && api.exitRoom(roomId);
        return *left;
      },
      [this, roomId, done](const ServiceResult<bool>& result) {
        // Only if the session is still in that room, so a room joined while this call ran is not
        // left locally.
        if (m_roomId == roomId) setRoomId(-1);
        if (done) done(result);
      },
      0, context);
}

ClientSession::CallId ClientSession::queryRoom(long long roomId, Done<webtask::Room> done,
                                               QObject* context) {
  return call<webtask::Room>(
      [roomId](ApiClient& api, webtask::Room* room) { return api.queryRoom(roomId, room); }, done,
      0, context);
}

void ClientSession::setRoomId(long long roomId) {
  if (m_roomId == roomId) return;
  m_roomId = roomId;
  // The chat period depends on being in a room, so the chat timer restarts with the other one.
  if (m_userState == UserState::LoggedIn)
    _timer(PollKind::Chat)->start(roomId < 0 ? m_periods.chatMs : m_periods.chatInRoomMs);
  emit roomChanged(roomId);
}

// ---- Polls ----------------------------------------------------------------------------------

QTimer* ClientSession::_timer(PollKind kind) {
  // at throws for a kind with no timer; the constructor makes one for each of the five kinds.
  return m_timers.at(kind);
}

void ClientSession::_restartTimers() {
  _timer(PollKind::Account)->start(m_periods.accountMs);
  _timer(PollKind::Chat)->start(m_roomId < 0 ? m_periods.chatMs : m_periods.chatInRoomMs);
  _timer(PollKind::Announcements)->start(m_periods.announcementsMs);
  // Hook timers keep the interval setPollHook gave them.
  for (auto& [kind, hook] : m_hooks) {
    (void)hook;
    _timer(kind)->start();
  }
}

void ClientSession::setPollHook(PollKind kind, std::function<void()> hook, int periodMs) {
  QTimer* timer = _timer(kind);
  if (!hook) {
    m_hooks.erase(kind);
    timer->stop();
    return;
  }
  m_hooks[kind] = std::move(hook);
  // The interval is set even while logged out, so the next _restartTimers starts the hook at its
  // period.
  timer->setInterval(periodMs);
  if (m_userState == UserState::LoggedIn) timer->start();
}

void ClientSession::refresh(PollKind kind) {
  // Started now, or refused because nobody is logged in or the hook kind has none: nothing to
  // remember. Only a poll in flight marks a repeat, and the map keeps one mark per kind.
  if (poll(kind) || !isPolling(kind)) return;
  m_pollAgain[kind] = true;
}

bool ClientSession::isPolling(PollKind kind) const {
  return m_polls.count(kind) != 0;
}

bool ClientSession::poll(PollKind kind) {
  if (m_userState != UserState::LoggedIn || isPolling(kind)) return false;
  switch (kind) {
    case PollKind::Account:
      _pollAccount();
      return true;
    case PollKind::Chat:
      _pollChat();
      return true;
    case PollKind::Announcements:
      _pollAnnouncements();
      return true;
    case PollKind::RoomRefresh:
    case PollKind::LanPort: {
      // Hook kinds never enter m_polls, so isPolling stays false for them and each call here runs
      // the hook again.
      auto hook = m_hooks.find(kind);
      if (hook == m_hooks.end()) return false;
      // A copy: the hook may replace itself.
      std::function<void()> run = hook->second;
      run();
      return true;
    }
  }
  return false;
}

void ClientSession::_pollAccount() {
  // The id stays in m_polls until _retire, which is what isPolling reads.
  m_polls[PollKind::Account] =
      call<User>([](ApiClient& api, User* user) { return api.queryCurrentUser(user); },
                 [this](const ServiceResult<User>& result) {
                   if (!result.ok()) {
                     emit pollFailed(PollKind::Account, result.error);
                     return;
                   }
                   m_user = result.value;
                   emit accountChanged(m_user);
                 },
                 m_deadlines.pollMs);
}

void ClientSession::_pollChat() {
  // Copies for the worker, which must not read this object.
  const long long cursor = m_chatCursor;
  const long long roomId = m_roomId;
  m_polls[PollKind::Chat] = call<Array<ChatMessage>>(
      [cursor, roomId](ApiClient& api, Array<ChatMessage>* messages) {
        long long last = cursor;
        // Example: cursor 40 and a service holding 41 to 60: this poll takes 41 to 50, the next
        // one starts after 50.
        for (int i = 0; i < CHAT_BATCH; ++i) {
          ChatMessage message;
          if (!api.recvChatMessage(last, roomId, &message)) break;
          // A service that does not move forward would keep this loop busy for nothing.
          if (message.id <= last) break;
          last = message.id;
          messages->append(message);
        }
        // The service says "no new message" as a refusal of its own: that ends a poll well.
        return !messages->isEmpty() || api.failure() == HttpFailure::None;
      },
      [this](const ServiceResult<Array<ChatMessage>>& result) {
        for (const ChatMessage& message : result.value) {
          // Duplicates across polls are skipped; the cursor still moves past another room's
          // messages, so they are not asked for again.
          if (message.id <= m_chatCursor) continue;
          m_chatCursor = message.id;
          if (message.type == ChatMessage::TYPE_ROOM && message.room_id != m_roomId) continue;
          emit chatReceived(message);
        }
        // A partial batch is delivered before the failure is reported.
        if (!result.ok()) emit pollFailed(PollKind::Chat, result.error);
      },
      m_deadlines.pollMs);
}

void ClientSession::_pollAnnouncements() {
  m_polls[PollKind::Announcements] = call<Array<Broadcast>>(
      [](ApiClient& api, Array<Broadcast>* list) { return api.loadBroadcasts(list); },
      [this](const ServiceResult<Array<Broadcast>>& result) {
        if (!result.ok()) {
          emit pollFailed(PollKind::Announcements, result.error);
          return;
        }
        m_announcements = result.value;
        emit announcementsChanged();
      },
      m_deadlines.pollMs);
}

// ---- What the pages share -------------------------------------------------------------------

const webtask::GameVersion* ClientSession::findGameVersion(long long id) const {
  // Linear search; the pointer returned points into m_gameVersions and does not survive
  // setGameVersions.
  for (const webtask::GameVersion& version : m_gameVersions) {
    if (version.id == id) return &version;
  }
  return nullptr;
}

const webtask::TunnelServer* ClientSession::findTunnelServer(long long id) const {
  for (const webtask::TunnelServer& server : m_tunnelServers) {
    if (server.id == id) return &server;
  }
  return nullptr;
}

void ClientSession::setGameVersions(const Array<webtask::GameVersion>& versions) {
  m_gameVersions = versions;
}

void ClientSession::setTunnelServers(const Array<webtask::TunnelServer>& servers) {
  m_tunnelServers = servers;
}
