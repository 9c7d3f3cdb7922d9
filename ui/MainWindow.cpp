/*
 * Builds the program's top-level window. The constructor connects the session's reports (account,
 * announcements, chat, room changes, lost session) to handlers that update the labels, the pages
 * and the floating chat frames, and gives the pages the session and the shared flows. Two timers
 * drive the rest: one deletes floating frames whose flight has ended, the other rotates the
 * announcement list by moving its head to the end. The login dialog is created on the first turn
 * of the event loop and again after a lost session or an account switch; its end either shows the
 * window and reloads the pages or closes it and emits loginAbandoned. The global-chat toggle lives
 * in the client's properties and is read back from there each time rather than kept in a member.
 */
#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

#include "ui/SelfUpgrade.h"
#include "ui/ServicePages.h"
#include "ui/dialogs/LoginDialog.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/SettingDialog.h"
#include "ui/dialogs/UserDialog.h"
#include "ui/flows/GameFlows.h"
#include "ui/pages/HallForm.h"
#include "ui/pages/LocalResourceForm.h"
#include "ui/pages/MapStoreForm.h"
#include "ui/pages/RoomForm.h"
#include "ui/text/QtText.h"
#include "ui/text/ServiceText.h"
#include "ui/widgets/ChatInputForm.h"
#include "ui/widgets/DanmakuFrame.h"
#include "ui/widgets/WindowMove.h"
#include "ui_MainWindow.h"
#include "webtask/api/ChatMessage.h"

using gt::core::String;
using gt::net::URL;

// The stored value says whether global chat is hidden; only "true", in any letter case, hides it
// (see isGlobalChatVisible).
const char16_t* const MainWindow::KEY_GLOBAL_CHAT_HIDDEN = u"global_chat.hidden";

namespace {

// _showBroadcast fills each $NAME$ placeholder: the URL and the title are HTML-escaped, and the
// colour goes through servicetext::safeColor with a fallback.
const char* const kBroadcastTemplate =
    "<html><head/><body><p><a href=\"$URL$\"><span "
    "style=\"text-decoration:none;color:$COLOR$;\">$TITLE$</span></a></p></body></html>";

}  // namespace

// Delegates to the other constructor, treating the application directory as a portable layout.
MainWindow::MainWindow(const String& dataDirectory, const String& applicationDirectory,
                       QWidget* parent)
    : MainWindow(dataDirectory, gt::core::ApplicationFolders::portable(applicationDirectory),
                 parent) {}

MainWindow::MainWindow(const String& dataDirectory, const gt::core::ApplicationFolders& folders,
                       QWidget* parent)
    : QMainWindow(parent, Qt::FramelessWindowHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint),
      ui(new Ui::MainWindow),
      m_client(dataDirectory, folders),
      m_session(std::make_unique<ClientSession>(&m_client)),
      m_flows(new GameFlows(&m_client, this)),
      m_mainMenu(new QMenu(this)) {
  // With the frameless hint, the window has no system title bar; the form's own buttons handle
  // minimise and close, and mousePressEvent starts window moves.
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  setWindowIcon(QIcon(QStringLiteral(":/resources/icon_logo.png")));

  m_mainMenu->setObjectName(QStringLiteral("mainMenu"));
  // The menu's handlers are connected here by hand. Their leading "_" keeps Qt's name-based
  // auto-connection, which only matches names starting with "on_", from also connecting them.
  m_mainMenu->addAction(QIcon(QStringLiteral(":/resources/icon_settings.png")),
                        QStringLiteral("设置"), this, &MainWindow::_on_actSetting_triggered);
  m_mainMenu->addAction(QIcon(QStringLiteral(":/resources/icon_upgrade.png")),
                        QStringLiteral("检测版本更新"), this,
                        &MainWindow::_on_actUpgrade_triggered);
  m_mainMenu->addSeparator();
  m_mainMenu->addAction(QIcon(QStringLiteral(":/resources/icon_home.png")),
                        QStringLiteral("访问Vantorel主页"), this,
                        &MainWindow::_on_actSite_triggered);
  m_mainMenu->addAction(QIcon(QStringLiteral(":/resources/icon_bbs.png")),
                        QStringLiteral("社区游戏版块"), this, &MainWindow::_on_actBBS_triggered);
  m_mainMenu->addAction(QIcon(QStringLiteral(":/resources/icon_help.png")),
                        QStringLiteral("使用帮助"), this, &MainWindow::_on_actHelp_triggered);
  m_mainMenu->addAction(QIcon(QStringLiteral(":/resources/icon_info.png")), QStringLiteral("关于"),
                        this, &MainWindow::_on_actAbout_triggered);

  // Both timers start here and again inside setPeriods with the same values. setPeriods is still
  // needed because it also passes the poll periods to the session.
  connect(&m_sweepTimer, &QTimer::timeout, this, &MainWindow::_sweepDanmaku);
  m_sweepTimer.start(m_periods.tickMs);
  connect(&m_broadcastTimer, &QTimer::timeout, this, &MainWindow::_rotateBroadcasts);
  m_broadcastTimer.start(m_periods.broadcastMs);
  setPeriods(m_periods);

  ClientSession* session = m_session.get();
  connect(session, &ClientSession::accountChanged, this, &MainWindow::_showAccount);
  connect(session, &ClientSession::announcementsChanged, this, &MainWindow::_onAnnouncements);
  connect(session, &ClientSession::chatReceived, this, &MainWindow::_onChat);
  connect(session, &ClientSession::roomChanged, this, [this](long long roomId) {
    ui->roomForm->enterRoom(roomId);
    // Re-runs the Play tab's choice, so the new room id switches between the hall and room pages;
    // the other tabs are left as they are.
    if (ui->radioButtonPlay->isChecked()) on_radioButtonPlay_clicked();
    // The hall the player comes back to shows the rooms as they are now: the room just left
    // may be gone.
    if (roomId < 0 && m_session->userState() == UserState::LoggedIn) ui->hallForm->refreshPage();
  });
  connect(session, &ClientSession::sessionLost, this, [this](const webtask::ServiceError&) {
    // The service ended the session (expired, or logged in elsewhere): the player logs in again.
    _showLogin();
  });
  // The first login window comes with the first turn of the event loop.
  QTimer::singleShot(0, this, &MainWindow::_showLogin);

  // The flows ask and warn through these two callbacks; each call builds a MessageDialog parented
  // to this window.
  m_flows->setPrompts(
      [this](const QString& caption, const QString& text) {
        return MessageDialog(this).askQuestion(caption, text);
      },
      [this](const QString& caption, const QString& text) {
        MessageDialog(this).showWarning(caption, text);
      });
  // Each page gets the session and the shared flows; the local-resource page needs only the flows.
  ui->hallForm->attach(m_session.get(), m_flows);
  ui->roomForm->attach(m_session.get(), m_flows);
  ui->mapStoreForm->attach(m_session.get(), m_flows);
  ui->localResourceForm->attach(m_flows);
  // Both chat inputs share the same handlers. A toggle in either one goes to setGlobalChatVisible,
  // which updates both forms, so the two inputs stay in step.
  for (ChatInputForm* input : {ui->hallForm->chatInput(), ui->roomForm->chatInput()}) {
    input->setGlobalChatVisible(isGlobalChatVisible());
    connect(input, &ChatInputForm::globalChatToggled, this, &MainWindow::setGlobalChatVisible);
    connect(input, &ChatInputForm::sendRefused, this, [this](const QString& reason) {
      MessageDialog(this).showInformation(QStringLiteral("提示"), reason);
    });
    // When chat cards run out, the player may open the site's "buy" page with the session fields
    // attached.
    connect(input, &ChatInputForm::chatCardsUsedUp, this, [this] {
      if (MessageDialog(this).askQuestion(QStringLiteral("使用弹幕卡"),
                                          QStringLiteral("弹幕卡已经用完，是否前去兑换？"))) {
        servicepages::openWithSession(*m_session, servicepages::sitePage(m_client, u"buy"));
      }
    });
  }
  // Starts on the Play tab, which shows the hall or the room page according to the session's room
  // id.
  ui->radioButtonPlay->setChecked(true);
  on_radioButtonPlay_clicked();
}

// Frames are deleted first; deleting a child QObject removes it from this window's children, so it
// is not deleted a second time. The timers are stopped so no sweep or rotation fires while members
// are being destroyed.
MainWindow::~MainWindow() {
  for (DanmakuFrame* frame : m_danmakuFrames) delete frame;
  m_danmakuFrames.clear();
  m_sweepTimer.stop();
  m_broadcastTimer.stop();
  // Only a dialog still up is deleted here: _onLoginFinished clears the pointer of a finished one.
  delete m_loginDialog;
  ui->roomForm->shutDown();
  // The service hears of the logout from a worker; the window does not wait for its answer.
  m_session->logout();
  // Resetting here ends the session while ui and m_client still exist, before the members' own
  // destruction begins.
  m_session.reset();
}

// QTimer::start restarts an active timer, so the new periods take effect at once. The session
// receives only its three poll periods; tickMs and broadcastMs stay with the window.
void MainWindow::setPeriods(const Periods& periods) {
  m_periods = periods;
  m_sweepTimer.start(periods.tickMs);
  m_broadcastTimer.start(periods.broadcastMs);
  ClientSession::Periods polls;
  polls.accountMs = periods.userMs;
  polls.chatMs = periods.chatMs;
  polls.chatInRoomMs = periods.chatInRoomMs;
  m_session->setPeriods(polls);
}

LoginDialog* MainWindow::loginDialog() const {
  return m_loginDialog;
}

HallForm* MainWindow::hallForm() const {
  return ui->hallForm;
}

RoomForm* MainWindow::roomForm() const {
  return ui->roomForm;
}

MapStoreForm* MainWindow::mapStoreForm() const {
  return ui->mapStoreForm;
}

LocalResourceForm* MainWindow::localResourceForm() const {
  return ui->localResourceForm;
}

// ---- Pages -------------------------------------------------------------------------------

void MainWindow::on_radioButtonPlay_clicked() {
  // A room id of 0 or more means the session is in a room, so the Play tab shows the room page; a
  // negative id shows the hall.
  _showPage(currentRoomId() >= 0 ? static_cast<QWidget*>(ui->roomForm) : ui->hallForm);
}

void MainWindow::on_radioButtonDownload_clicked() {
  _showPage(ui->mapStoreForm);
}

void MainWindow::on_radioButtonLocalResource_clicked() {
  _showPage(ui->localResourceForm);
}

// Exactly one of the four pages stays visible, then the floating frames follow the new page.
void MainWindow::_showPage(QWidget* page) {
  for (QWidget* each :
       {static_cast<QWidget*>(ui->hallForm), static_cast<QWidget*>(ui->roomForm),
        static_cast<QWidget*>(ui->mapStoreForm), static_cast<QWidget*>(ui->localResourceForm)}) {
    each->setVisible(each == page);
  }
  _updateDanmakuVisibility();
}

void MainWindow::_updateDanmakuVisibility() {
  // Uses isVisibleTo(this) rather than isVisible, so the answer depends on the current page even
  // while the window itself is hidden, as it is behind the login dialog.
  const bool chatPage = ui->hallForm->isVisibleTo(this) || ui->roomForm->isVisibleTo(this);
  const bool visible = chatPage && isGlobalChatVisible();
  for (DanmakuFrame* frame : m_danmakuFrames) frame->setVisible(visible);
}

void MainWindow::setCurrentRoomId(long long roomId) {
  m_session->setRoomId(roomId);
}

long long MainWindow::currentRoomId() const {
  return m_session->roomId();
}

// ---- Login ---------------------------------------------------------------------------------

void MainWindow::_showLogin() {
  // Only one login dialog exists at a time; a second lost session while it is up does nothing.
  if (m_loginDialog) return;
  hide();
  // Automatic login once per run: after a switch of account or a lost session the player
  // chooses.
  m_loginDialog = new LoginDialog(m_session.get(), !m_loginShown, this);
  m_loginDialog->setUpgrade([this](QWidget* over) { selfupgrade::start(m_client, over); });
  m_loginShown = true;
  // Application-modal: nothing else in the program takes input until the dialog ends, and its
  // finished signal then decides what follows.
  m_loginDialog->setWindowModality(Qt::ApplicationModal);
  connect(m_loginDialog, &QDialog::finished, this, &MainWindow::_onLoginFinished);
  m_loginDialog->show();
}

void MainWindow::_onLoginFinished(int result) {
  // The pointer is cleared first so _showLogin can create a new dialog. deleteLater is used
  // because the dialog is still emitting finished when this runs.
  LoginDialog* dialog = m_loginDialog;
  m_loginDialog = nullptr;
  if (dialog) dialog->deleteLater();
  // A rejected dialog, or an accepted one that left nobody logged in, closes the window and emits
  // loginAbandoned.
  if (result != QDialog::Accepted || m_session->userState() != UserState::LoggedIn) {
    close();
    emit loginAbandoned();
    return;
  }
  show();
  // After each login, the three pages reload for the new account.
  ui->hallForm->reload();
  ui->mapStoreForm->reload();
  ui->localResourceForm->reload();
}

void MainWindow::_sweepDanmaku() {
  // Walks backwards so that removeAt only shifts entries already checked. For example, with frames
  // 0 to 2 and frame 1 ended, frame 2 has already been visited when frame 1 is removed.
  for (int i = m_danmakuFrames.count() - 1; i >= 0; --i) {
    if (m_danmakuFrames[i]->isFlightEnded()) {
      delete m_danmakuFrames[i];
      m_danmakuFrames.removeAt(i);
    }
  }
}

// ---- What the session reports -------------------------------------------------------------

void MainWindow::_onAnnouncements() {
  // Compares contents, not order: the counts must match and every fresh entry must be found among
  // the current ones. Rotation reorders the list, so after one turn [B, A] still equals a fresh
  // [A, B] and the rotation is not reset.
  const gt::core::Array<webtask::Broadcast>& fresh = m_session->announcements();
  bool same = fresh.count() == m_broadcasts.count();
  for (int i = 0; same && i < fresh.count(); ++i) {
    bool found = false;
    for (const webtask::Broadcast& each : m_broadcasts) {
      found = found || (each.title == fresh[i].title && each.url == fresh[i].url &&
                        each.color == fresh[i].color);
    }
    same = found;
  }
  // The same announcements again keep their rotation.
  if (same) return;
  // Read before the list is replaced; an empty list means nothing was shown yet.
  const bool first = m_broadcasts.isEmpty();
  m_broadcasts = fresh;
  // The first announcement shows at once rather than after a minute of an empty label.
  if (first) _rotateBroadcasts();
}

void MainWindow::_rotateBroadcasts() {
  // Restarted on every call, so a rotation started by new announcements gets a full period before
  // the next one.
  m_broadcastTimer.start(m_periods.broadcastMs);
  if (m_broadcasts.isEmpty()) return;
  // Copied, not referenced, because removeAt drops the head. For example, [A, B, C] shows A and
  // becomes [B, C, A].
  webtask::Broadcast first = m_broadcasts.first();
  _showBroadcast(first);
  m_broadcasts.removeAt(0);
  m_broadcasts.append(first);
}

void MainWindow::refreshAccount() {
  m_session->refresh(PollKind::Account);
}

void MainWindow::_showAccount(const webtask::User& user) {
  ui->labelUserName->setText(toQString(user.name));
  // A signed-in account shows its coin count on the link; otherwise the link offers the sign-in.
  ui->linkSignin->setText(user.is_signed ? QString::number(user.coin) : QStringLiteral("领金币"));
}

void MainWindow::receiveChat() {
  m_session->poll(PollKind::Chat);
}

void MainWindow::_onChat(const webtask::ChatMessage& message) {
  // The session has moved its cursor past every message, shown or dropped, so that none comes
  // back; a flood arrives a batch per poll.
  if (message.type == webtask::ChatMessage::TYPE_GLOBAL) {
    // A global message becomes a floating frame only while global chat is on and fewer than
    // MAX_DANMAKU_FRAMES are flying; otherwise it is dropped. It is shown only over the hall or
    // room page, the same rule _updateDanmakuVisibility applies.
    if (isGlobalChatVisible() && m_danmakuFrames.count() < MAX_DANMAKU_FRAMES) {
      auto* frame =
          new DanmakuFrame(servicetext::bounded(toQString(message.content), MAX_CHAT_CHARS), this);
      m_danmakuFrames.append(frame);
      frame->setVisible(ui->hallForm->isVisibleTo(this) || ui->roomForm->isVisibleTo(this));
      frame->raise();
    }
  } else if (message.type == webtask::ChatMessage::TYPE_ROOM) {
    // A room message is cut to MAX_CHAT_CHARS after the nick is joined on, so a long nick shortens
    // the content. Messages of any other type are ignored.
    ui->roomForm->appendChatLine(servicetext::bounded(
        toQString(message.sender_nick) + QStringLiteral(": ") + toQString(message.content),
        MAX_CHAT_CHARS));
  }
}

void MainWindow::_showBroadcast(const webtask::Broadcast& broadcast) {
  QString html = QString::fromUtf8(kBroadcastTemplate);
  // The template is ours; what the service sends only fills it, escaped, and its colour must be
  // a plain colour so that nothing else reaches the style (a picture, say).
  const QString title = servicetext::bounded(toQString(broadcast.title), MAX_CHAT_CHARS);
  html.replace(QStringLiteral("$URL$"), toQString(broadcast.url).toHtmlEscaped());
  html.replace(QStringLiteral("$COLOR$"),
               servicetext::safeColor(toQString(broadcast.color), QStringLiteral("#F2B632")));
  html.replace(QStringLiteral("$TITLE$"), title.toHtmlEscaped());
  ui->labelBroadcast->setText(html);
  // The label is sized to the title's pixel width in its own font. mousePressEvent excludes this
  // geometry from window dragging, so only the text itself takes clicks.
  const int width = QFontMetrics(ui->labelBroadcast->font()).horizontalAdvance(title);
  QRect geometry = ui->labelBroadcast->geometry();
  geometry.setWidth(width);
  ui->labelBroadcast->setGeometry(geometry);
}

void MainWindow::on_labelBroadcast_linkActivated(const QString& link) {
  // After the page opens, the rotation timer restarts, so the clicked announcement stays up for a
  // full period.
  if (link.isEmpty()) return;
  openUrl(URL(fromQString(link)));
  m_broadcastTimer.start(m_periods.broadcastMs);
}

// ---- Global chat -------------------------------------------------------------------------

void MainWindow::setGlobalChatVisible(bool visible) {
  // Stored inverted, as "hidden": visible=true writes "false". Both chat forms and the floating
  // frames then follow.
  m_client.properties().set(KEY_GLOBAL_CHAT_HIDDEN, visible ? u"false" : u"true");
  ui->hallForm->setGlobalChatVisible(visible);
  ui->roomForm->setGlobalChatVisible(visible);
  _updateDanmakuVisibility();
}

bool MainWindow::isGlobalChatVisible() const {
  // Only "true", in any letter case, hides global chat; any other stored text leaves it shown.
  return m_client.properties().get(KEY_GLOBAL_CHAT_HIDDEN).toLower() != u"true";
}

// ---- Service pages -----------------------------------------------------------------------

void MainWindow::openUrl(const URL& url) {
  // The menu's site pages and the announcement links all go through here, so site pages carry the
  // session fields and other pages open plain.
  servicepages::openWithSession(*m_session, url);
}

void MainWindow::_on_actSite_triggered() {
  openUrl(servicepages::sitePage(m_client, u"home"));
}

void MainWindow::_on_actBBS_triggered() {
  openUrl(servicepages::sitePage(m_client, u"bbs"));
}

void MainWindow::_on_actHelp_triggered() {
  openUrl(servicepages::sitePage(m_client, u"help"));
}

void MainWindow::_on_actAbout_triggered() {
  // Escaped because the address goes into the href of rich text.
  const QString site = toQString(m_client.siteAddress().toString()).toHtmlEscaped();
  MessageDialog(this).showRichInformation(
      QStringLiteral("关于本软件"),
      QStringLiteral("<a href=\"%1\">Vantorel</a><br>版本 v%2<br>由 Vantorel 开发者制作，与 Mojang "
                     "或 Microsoft 无关。")
          .arg(site, toQString(webtask::ApiClient::CLIENT_VERSION)));
}

// ---- Account -----------------------------------------------------------------------------

void MainWindow::on_linkSignin_clicked() {
  // Disabled until the answer comes, so a second click cannot start a second sign-in; the result
  // handler re-enables it whatever the outcome.
  ui->linkSignin->setEnabled(false);
  // The first function runs with the API client and copies the service's message text, which the
  // success branch shows; the second receives the outcome.
  m_session->call<String>(
      [](webtask::ApiClient& api, String* message) {
        const bool ok = api.signin();
        *message = api.errorMessage();
        return ok;
      },
      [this](const ServiceResult<String>& result) {
        ui->linkSignin->setEnabled(true);
        if (result.ok()) {
          MessageDialog(this).showSuccess(QStringLiteral("领金币"), toQString(result.value));
          // Reads the account again so the link shows the new coin count.
          refreshAccount();
        } else {
          MessageDialog(this).showWarning(QStringLiteral("错误"), toQString(result.error.text()));
        }
      },
      0, this);
}

void MainWindow::on_btnUser_clicked() {
  // Runs modally; the dialog receives switchAccount as its way to log out.
  UserDialog dialog(
      m_session.get(), [this]() { return switchAccount(); }, this);
  dialog.exec();
}

bool MainWindow::switchAccount() {
  // The question is worded more strongly while the game runs.
  const QString question = ui->roomForm->isGameRunning()
                               ? QStringLiteral("游戏正在进行中，确认要退出当前帐户吗？")
                               : QStringLiteral("确认要退出当前帐户吗？");
  if (!MessageDialog(this).askQuestion(QStringLiteral("切换帐号"), question)) return false;
  // Leaving the room stops the game and the forwarding; the service hears of both from a worker.
  ui->roomForm->leaveRoom();
  m_session->logout();
  _showLogin();
  return true;
}

void MainWindow::_on_actSetting_triggered() {
  SettingDialog dialog(&m_client, this);
  // The session picks up a changed service address only when the settings were accepted.
  if (dialog.exec() == QDialog::Accepted) m_session->applyServiceAddress();
}

void MainWindow::_on_actUpgrade_triggered() {
  startSelfUpgrade();
}

void MainWindow::startSelfUpgrade() {
  selfupgrade::start(m_client, this);
}

// ---- Window ------------------------------------------------------------------------------

void MainWindow::on_btnMenu_clicked() {
  // The menu opens at the mouse cursor.
  m_mainMenu->move(QCursor::pos());
  m_mainMenu->show();
  m_mainMenu->raise();
}

void MainWindow::on_btnMinimize_clicked() {
  showMinimized();
  // The flag is passed to repaintAfterRestore in changeEvent.
  m_wasMinimized = true;
}

void MainWindow::on_btnClose_clicked() {
  close();
}

bool MainWindow::_confirmClose() {
  // With no game running, closing needs no question. After a "yes", later close events pass
  // without asking again; a "no" leaves the flag false, so the next close asks again.
  if (m_closeConfirmed || !ui->roomForm->isGameRunning()) return true;
  m_closeConfirmed = MessageDialog(this).askQuestion(
      QStringLiteral("退出"), QStringLiteral("游戏正在进行中，确认要结束游戏并退出盒子吗？"));
  return m_closeConfirmed;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (_confirmClose()) {
    event->accept();
  } else {
    // Ignoring the event keeps the window open.
    event->ignore();
  }
}

void MainWindow::changeEvent(QEvent* event) {
  // Runs before the base handler and receives the flag's address.
  repaintAfterRestore(this, event, &m_wasMinimized);
  QMainWindow::changeEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  // A press on the announcement label goes to the base handler so its link can be clicked.
  // Elsewhere, startMoveFromStrip may begin a window move from the tab strip; when it takes the
  // press, the base handler is skipped.
  const QPoint at = event->position().toPoint();
  if (!ui->labelBroadcast->geometry().contains(at) &&
      startMoveFromStrip(this, event, ui->widgetTab)) {
    return;
  }
  QMainWindow::mousePressEvent(event);
}
