/*
 * Shows the service's rooms a page at a time and lets the player join or create one. The page
 * number lives only in the "page/pages" label, and each load reads it back from there. Every
 * service call goes through the session with a worker step and a reply step. A newer page request
 * cancels an older one. A join runs as a chain of steps: find the row's brief, ask for a password,
 * join, handle a full room with a join card, then get the game version ready. m_pageCall,
 * m_listCalls and m_joining track what is still waiting, and isBusy reports it.
 */
#include "ui/pages/HallForm.h"

#include "core/lang/Assert.h"
#include "ui/ServicePages.h"
#include "ui/dialogs/CreateRoomDialog.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/PasswordInputDialog.h"
#include "ui/flows/GameFlows.h"
#include "ui/session/ClientSession.h"
#include "ui/text/QtText.h"
#include "ui/text/ServiceText.h"
#include "ui/widgets/ChatInputForm.h"
#include "ui/widgets/RoomBriefForm.h"
#include "ui_HallForm.h"

using gt::core::Array;
using gt::core::String;

namespace {

// The filters' "all" items.
const long long ALL = -1;

// An empty combo (current index -1) has no data, so it also counts as ALL, the same as the "all"
// items.
long long itemId(const QComboBox* combo) {
  const QVariant data = combo->currentData();
  return data.isValid() ? data.toLongLong() : ALL;
}

// One page of the room list as the service gave it.
struct RoomPage {
  Array<webtask::RoomBrief> rooms;
  int total = 0;
};

}  // namespace

HallForm::HallForm(QWidget* parent) : QWidget(parent), ui(new Ui::HallForm) {
  ui->setupUi(this);
  // The designer's sixteen row widgets, gathered into m_rows so that row i of a page is m_rows[i].
  RoomBriefForm* rows[ROOMS_PER_PAGE] = {
      ui->widgetRoomBrief_0,  ui->widgetRoomBrief_1,  ui->widgetRoomBrief_2,
      ui->widgetRoomBrief_3,  ui->widgetRoomBrief_4,  ui->widgetRoomBrief_5,
      ui->widgetRoomBrief_6,  ui->widgetRoomBrief_7,  ui->widgetRoomBrief_8,
      ui->widgetRoomBrief_9,  ui->widgetRoomBrief_10, ui->widgetRoomBrief_11,
      ui->widgetRoomBrief_12, ui->widgetRoomBrief_13, ui->widgetRoomBrief_14,
      ui->widgetRoomBrief_15};
  for (int i = 0; i < ROOMS_PER_PAGE; ++i) {
    m_rows[i] = rows[i];
    // Rows stay hidden until a page reply gives them a room, so an empty hall shows no rows.
    m_rows[i]->setVisible(false);
    connect(m_rows[i], &RoomBriefForm::joinRequested, this, &HallForm::join);
  }
  // The "all" items carry ALL as their data, so itemId gives the same value whether they are
  // selected or the combo is empty.
  ui->comboBoxGameVersion->addItem(QStringLiteral("所有版本"), QVariant::fromValue<qlonglong>(ALL));
  ui->comboBoxNetwork->addItem(QStringLiteral("所有线路"), QVariant::fromValue<qlonglong>(ALL));
  ui->toolButtonSearchRoomBriefs->setIcon(QIcon(QStringLiteral(":/resources/icon_search.png")));
  ui->toolButtonRefreshAll->setIcon(QIcon(QStringLiteral(":/resources/icon_refresh.png")));
  // The label starts as "1/1", so _currentPage() has a number to read before any page has loaded.
  _setPage(1, 1);
}

HallForm::~HallForm() = default;

void HallForm::attach(ClientSession* session, GameFlows* flows) {
  GT_ASSERT(session);
  GT_ASSERT(flows);
  m_session = session;
  m_flows = flows;
  ui->widgetChat->setContext(session, false);
}

void HallForm::setGlobalChatVisible(bool visible) {
  ui->widgetChat->setGlobalChatVisible(visible);
}

ChatInputForm* HallForm::chatInput() const {
  return ui->widgetChat;
}

RoomBriefForm* HallForm::roomBriefForm(int i) const {
  // Out-of-range indices give null rather than reading outside m_rows.
  return i >= 0 && i < ROOMS_PER_PAGE ? m_rows[i] : nullptr;
}

bool HallForm::isBusy() const {
  // m_pageCall is non-zero only while a page reply is pending, and m_listCalls counts the list
  // replies still due from reload.
  return m_pageCall != 0 || m_listCalls > 0 || m_joining || ui->widgetChat->isSending();
}

const Array<webtask::GameVersion>& HallForm::gameVersions() const {
  // With no session yet, callers get a shared empty list instead of a null reference.
  static const Array<webtask::GameVersion> none;
  return m_session ? m_session->gameVersions() : none;
}

const Array<webtask::TunnelServer>& HallForm::tunnelServers() const {
  static const Array<webtask::TunnelServer> none;
  return m_session ? m_session->tunnelServers() : none;
}

const webtask::GameVersion* HallForm::findGameVersion(long long id) const {
  return m_session ? m_session->findGameVersion(id) : nullptr;
}

const webtask::TunnelServer* HallForm::findTunnelServer(long long id) const {
  return m_session ? m_session->findTunnelServer(id) : nullptr;
}

void HallForm::reload() {
  if (!m_session) return;
  // Selecting index 0 picks the "all" items; when the lists arrive, refilling the combos puts
  // "all" back at index 0.
  ui->comboBoxGameVersion->setCurrentIndex(0);
  ui->comboBoxNetwork->setCurrentIndex(0);
  ui->lineEditKeywords->clear();
  _setPage(1, 1);
  // The versions name the rows' games: the page is read once both lists are in (or failed; the
  // lists then stay as they were).
  m_listCalls = 2;
  // Each list reply calls this once, whether it succeeded or failed, so the page is read exactly
  // once, after the second reply.
  auto listed = [this]() {
    if (--m_listCalls == 0) _loadCurrentPage();
  };
  // The first lambda does the service call and fills its out-value; the second gets the result,
  // guarded by this as its context.
  m_session->call<Array<webtask::GameVersion>>(
      [](webtask::ApiClient& api, Array<webtask::GameVersion>* versions) {
        return api.enumGameVersions(versions);
      },
      [this, listed](const ServiceResult<Array<webtask::GameVersion>>& result) {
        if (result.ok()) {
          m_session->setGameVersions(result.value);
          _showGameVersions();
        }
        listed();
      },
      0, this);
  m_session->call<Array<webtask::TunnelServer>>(
      [](webtask::ApiClient& api, Array<webtask::TunnelServer>* servers) {
        if (!api.enumTunnelServers(servers)) return false;
        // Inactive servers are removed from the end backwards, so each removal leaves the indices
        // still to visit unchanged.
        for (int i = servers->count() - 1; i >= 0; --i) {
          if (!(*servers)[i].is_active) servers->removeAt(i);
        }
        return true;
      },
      [this, listed](const ServiceResult<Array<webtask::TunnelServer>>& result) {
        if (result.ok()) {
          m_session->setTunnelServers(result.value);
          _showTunnelServers();
        }
        listed();
      },
      0, this);
}

void HallForm::_showGameVersions() {
  // Clearing drops the "all" item too, so it is added back first and stays at index 0.
  ui->comboBoxGameVersion->clear();
  ui->comboBoxGameVersion->addItem(QStringLiteral("所有版本"), QVariant::fromValue<qlonglong>(ALL));
  for (const webtask::GameVersion& version : m_session->gameVersions()) {
    ui->comboBoxGameVersion->addItem(
        toQString(version.number) + QLatin1Char(' ') + toQString(version.caption),
        QVariant::fromValue<qlonglong>(version.id));
  }
}

void HallForm::_showTunnelServers() {
  ui->comboBoxNetwork->clear();
  ui->comboBoxNetwork->addItem(QStringLiteral("所有线路"), QVariant::fromValue<qlonglong>(ALL));
  for (const webtask::TunnelServer& server : m_session->tunnelServers())
    ui->comboBoxNetwork->addItem(toQString(server.caption),
                                 QVariant::fromValue<qlonglong>(server.id));
}

// ---- Pages -------------------------------------------------------------------------------

void HallForm::_setPage(int page, int pages) {
  // The count is raised to at least 1 before page is limited by it, so the label always shows 1 ≤
  // page ≤ pages. For example, (0, 0) becomes "1/1" and (5, 3) becomes "3/3".
  if (pages < 1) pages = 1;
  if (page > pages) page = pages;
  if (page < 1) page = 1;
  ui->labelPage->setText(QStringLiteral("%1/%2").arg(page).arg(pages));
}

int HallForm::_currentPage() const {
  // Reads the number before the "/" back out of the label text.
  return ui->labelPage->text().section(QLatin1Char('/'), 0, 0).toInt();
}

int HallForm::_pageCount() const {
  return ui->labelPage->text().section(QLatin1Char('/'), 1, 1).toInt();
}

void HallForm::_loadCurrentPage() {
  _loadPage(itemId(ui->comboBoxGameVersion), itemId(ui->comboBoxNetwork),
            fromQString(ui->lineEditKeywords->text()), _currentPage(), false);
}

void HallForm::refreshPage() {
  const long long gameVersionId = itemId(ui->comboBoxGameVersion);
  const long long tunnelServerId = itemId(ui->comboBoxNetwork);
  const String caption = fromQString(ui->lineEditKeywords->text());
  // The filters and page are captured now, so the follow-up read uses the same query even if the
  // user changes the filters in between.
  const int page = _currentPage();
  _loadPage(gameVersionId, tunnelServerId, caption, page, true, [=]() {
    // Rooms that went away may leave fewer pages than the one shown: then the last one is read.
    // Quiet: a failure keeps the rows of the first read.
    if (_currentPage() < page)
      _loadPage(gameVersionId, tunnelServerId, caption, _currentPage(), true);
  });
}

void HallForm::_loadPage(long long gameVersionId, long long tunnelServerId, const String& caption,
                         int page, bool quiet, std::function<void()> then) {
  if (!m_session) return;
  // Page 3 asks for rooms from index 32 on, since (3 − 1) × 16 = 32.
  if (page < 1) page = 1;
  const int first = (page - 1) * ROOMS_PER_PAGE;
  // The newest request wins: a page still on its way is given up.
  if (m_pageCall != 0) m_session->cancel(m_pageCall);
  // The call's id is kept, both so a newer request can cancel it and so isBusy can see it.
  m_pageCall = m_session->call<RoomPage>(
      [=](webtask::ApiClient& api, RoomPage* out) {
        return api.enumRoomBriefs(gameVersionId, tunnelServerId, caption, first, ROOMS_PER_PAGE,
                                  &out->rooms, &out->total);
      },
      [this, page, quiet, then](const ServiceResult<RoomPage>& result) {
        // This request is settled, so isBusy stops counting it and the next load has nothing to
        // cancel.
        m_pageCall = 0;
        if (!result.ok()) {
          // A quiet read that fails leaves the rows and label untouched, with no message.
          if (!quiet) {
            MessageDialog(window()).showWarning(
                QStringLiteral("错误"),
                QStringLiteral("查询失败: ") + toQString(result.error.text()));
          }
          return;
        }
        const Array<webtask::RoomBrief>& rooms = result.value.rooms;
        // A reply longer than asked for is cut to the rows there are.
        const int shown = rooms.count() < ROOMS_PER_PAGE ? rooms.count() : ROOMS_PER_PAGE;
        for (int i = 0; i < ROOMS_PER_PAGE; ++i) {
          if (i < shown)
            m_rows[i]->setRoomBrief(rooms[i], m_session->findGameVersion(rooms[i].game_version_id));
          m_rows[i]->setVisible(i < shown);
        }
        // The total sets the label's page count, and _setPage clamps the page to it. For example,
        // asking for page 3 when only 2 pages remain leaves "2/2" in the label, which is what
        // refreshPage's follow-up then detects.
        _setPage(page, servicetext::pageCount(result.value.total, ROOMS_PER_PAGE));
        // then runs only after a successful read, never after a failure.
        if (then) then();
      },
      0, this);
}

void HallForm::on_btnPageLeft_clicked() {
  // On page 1, clamping keeps the label at 1, so the first page is simply read again.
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
  // A search resets both filters to "all" but keeps the keywords, while choosing a filter clears
  // the keywords instead.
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
  if (!m_session) return;
  // The dialog is modal and has the session and flows, so it does its own creating.
  CreateRoomDialog dialog(m_session, m_flows, window());
  dialog.exec();
}

// ---- Joining -----------------------------------------------------------------------------

void HallForm::_setJoining(bool joining) {
  m_joining = joining;
  // While a join is under way every row is disabled, so no second join can start from the list.
  for (RoomBriefForm* row : m_rows) row->setEnabled(!joining);
}

void HallForm::join(long long roomId) {
  // Joins are refused before attach and while another join is still running.
  if (!m_session || m_joining) return;
  const webtask::RoomBrief* found = nullptr;
  for (RoomBriefForm* row : m_rows) {
    // Only rows visible to the page count, since hidden rows can still hold an old brief.
    if (row->isVisibleTo(this) && row->roomBrief().id == roomId) found = &row->roomBrief();
  }
  if (!found) return;
  // A copy is taken before any dialog, because a page reply arriving meanwhile can give the row
  // another brief.
  const webtask::RoomBrief brief = *found;
  // Rooms whose game version the session doesn't list are turned away before the service is asked.
  if (!m_session->findGameVersion(brief.game_version_id)) {
    MessageDialog(window()).showWarning(QStringLiteral("错误"), QStringLiteral("此版本不可用！"));
    return;
  }
  QString password;
  // The password is asked only when the brief says the room has one; cancelling the dialog ends
  // the join.
  if (brief.has_pwd) {
    PasswordInputDialog dialog(window());
    if (!dialog.inputPassword()) return;
    password = dialog.password();
  }
  // The service checks the password and the room's room before anything is downloaded.
  _joinWith(brief, fromQString(password), false);
}

void HallForm::_joinWith(const webtask::RoomBrief& brief, const String& pwd, bool useCard) {
  _setJoining(true);
  m_session->call<bool>(
      [roomId = brief.id, pwd, useCard](webtask::ApiClient& api, bool* joined) {
        *joined = api.joinRoom(roomId, pwd, useCard);
        // The service's yes or no becomes the call's success, so a refusal arrives as an error the
        // reply can inspect.
        return *joined;
      },
      [this, brief, pwd, useCard](const ServiceResult<bool>& result) {
        if (result.ok()) {
          _onJoined(brief);
          return;
        }
        // Anything other than a first full-room refusal ends the join with the service's text. A
        // failed join with a card also ends here, so cards are offered at most once per join.
        if (useCard || result.error.code() != CODE_ROOM_FULL ||
            result.error.kind() != webtask::ServiceError::Kind::Refusal) {
          _setJoining(false);
          MessageDialog(window()).showWarning(QStringLiteral("加入失败"),
                                              toQString(result.error.text()));
          return;
        }
        // Full: a join card lets the player in. The cards are read as the service has them.
        const QString message = toQString(result.error.detail());
        // The card count is read fresh from the service before the player is asked.
        m_session->call<webtask::User>(
            [](webtask::ApiClient& api, webtask::User* user) { return api.queryCurrentUser(user); },
            [this, brief, pwd, message](const ServiceResult<webtask::User>& user) {
              // Rows are enabled again before the dialogs, since the player may decline.
              _setJoining(false);
              // If the user query fails, the count falls back to the session's current user.
              const int cards =
                  user.ok() ? user.value.room_join_card : m_session->currentUser().room_join_card;
              // With no cards, the player is offered the site's buy page instead.
              if (cards < 1) {
                if (MessageDialog(window()).askQuestion(
                        QStringLiteral("使用挤房卡"),
                        message + QStringLiteral("\r\n您可以使用挤房卡挤入，是否前去兑换？"))) {
                  servicepages::openWithSession(
                      *m_session, servicepages::sitePage(m_session->client(), u"buy"));
                }
                return;
              }
              if (!MessageDialog(window()).askQuestion(
                      QStringLiteral("使用挤房卡"),
                      message + QStringLiteral("\r\n您有%1张挤房卡，是否使用挤房卡强行进入？")
                                    .arg(cards))) {
                return;
              }
              // Runs the join again with the card. Its own failure then takes the plain error path
              // above.
              _joinWith(brief, pwd, true);
            },
            0, this);
      },
      0, this);
}

void HallForm::_onJoined(const webtask::RoomBrief& brief) {
  // In the room at the service; the game version is made ready before the room page shows.
  const webtask::GameVersion* version = m_session->findGameVersion(brief.game_version_id);
  // Only the id is captured, so the callback doesn't depend on the brief outliving this call.
  const long long roomId = brief.id;
  // Every ending of the version step comes through here, so the rows are always enabled again.
  const auto ended = [this, roomId](bool ready) {
    _setJoining(false);
    // A version not ready means the room is left again, with no reply handler.
    if (!ready) {
      // A version the player declined (or that could not be made ready): out of the room
      // again, the service hears of it from a worker.
      m_session->call<bool>(
          [roomId](webtask::ApiClient& api, bool* left) {
            *left = api.exitRoom(roomId);
            return *left;
          },
          nullptr);
      return;
    }
    // Only a ready version records the room in the session and refreshes the account, which is
    // what moves on to the room.
    m_session->setRoomId(roomId);
    m_session->refresh(PollKind::Account);
  };
  // A version that has gone from the session since join() checked it counts as not ready, so the
  // room is left.
  if (!version) {
    ended(false);
    return;
  }
  // The flow's answer reaches ended through GameFlows::within, tied to this page.
  m_flows->prepareGameVersion(*version, GameFlows::within(this, ended));
}
