#include "ui/MainWindow.h"

#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>

#include "core/io/FileSystem.h"
#include "core/lang/Path.h"
#include "ui/BlockingJob.h"
#include "ui/Launchers.h"
#include "ui/ServicePages.h"
#include "ui/dialogs/LoginDialog.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/SettingDialog.h"
#include "ui/dialogs/UserDialog.h"
#include "ui/pages/HallForm.h"
#include "ui/pages/LocalResourceForm.h"
#include "ui/pages/MapStoreForm.h"
#include "ui/pages/RoomForm.h"
#include "ui/text/QtText.h"
#include "ui/text/ServiceText.h"
#include "ui/widgets/DanmakuFrame.h"
#include "ui/widgets/WindowMove.h"
#include "ui_MainWindow.h"
#include "webtask/api/ChatMessage.h"
#include "webtask/game/LocalGameMap.h"
#include "webtask/game/LocalGameVersion.h"

using gt::core::String;
using gt::net::URL;

const char16_t* const MainWindow::KEY_GLOBAL_CHAT_HIDDEN = u"global_chat.hidden";

namespace {

const char* const kBroadcastTemplate =
    "<html><head/><body><p><a href=\"$URL$\"><span "
    "style=\"text-decoration:none;color:$COLOR$;\">$TITLE$</span></a></p></body></html>";

}  // namespace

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
      m_java(folders.applicationDirectory()),
      m_userTimer(USER_PERIOD_MS),
      m_broadcastTimer(BROADCAST_PERIOD_MS),
      m_chatTimer(CHAT_PERIOD_MS),
      m_mainMenu(new QMenu(this)) {
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  setWindowIcon(QIcon(QStringLiteral(":/resources/icon_logo.png")));

  m_mainMenu->setObjectName(QStringLiteral("mainMenu"));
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

  connect(&m_tickTimer, &QTimer::timeout, this, &MainWindow::_on_timerTimeout);
  m_tickTimer.start(m_periods.tickMs);
  m_broadcastTimer.restart();

  ui->hallForm->attach(this);
  ui->roomForm->attach(this, ui->hallForm);
  ui->mapStoreForm->attach(this);
  ui->localResourceForm->attach(this);
  ui->radioButtonPlay->setChecked(true);
  on_radioButtonPlay_clicked();
}

MainWindow::~MainWindow() {
  for (DanmakuFrame* frame : m_danmakuFrames) delete frame;
  m_danmakuFrames.clear();
  m_client.logout();
  m_tickTimer.stop();
}

void MainWindow::setPeriods(const Periods& periods) {
  m_periods = periods;
  m_tickTimer.start(periods.tickMs);
  m_userTimer.restart(periods.userMs);
  m_broadcastTimer.restart(periods.broadcastMs);
  m_chatTimer.restart(currentRoomId() < 0 ? periods.chatMs : periods.chatInRoomMs);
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
  _showPage(currentRoomId() >= 0 ? static_cast<QWidget*>(ui->roomForm) : ui->hallForm);
}

void MainWindow::on_radioButtonDownload_clicked() {
  _showPage(ui->mapStoreForm);
}

void MainWindow::on_radioButtonLocalResource_clicked() {
  _showPage(ui->localResourceForm);
}

void MainWindow::_showPage(QWidget* page) {
  for (QWidget* each :
       {static_cast<QWidget*>(ui->hallForm), static_cast<QWidget*>(ui->roomForm),
        static_cast<QWidget*>(ui->mapStoreForm), static_cast<QWidget*>(ui->localResourceForm)}) {
    each->setVisible(each == page);
  }
  _updateDanmakuVisibility();
}

void MainWindow::_updateDanmakuVisibility() {
  const bool chatPage = ui->hallForm->isVisibleTo(this) || ui->roomForm->isVisibleTo(this);
  const bool visible = chatPage && isGlobalChatVisible();
  for (DanmakuFrame* frame : m_danmakuFrames) frame->setVisible(visible);
}

void MainWindow::setCurrentRoomId(long long roomId) {
  ui->roomForm->enterRoom(roomId);
  if (ui->radioButtonPlay->isChecked()) on_radioButtonPlay_clicked();
  m_chatTimer.restart(roomId < 0 ? m_periods.chatMs : m_periods.chatInRoomMs);
}

long long MainWindow::currentRoomId() const {
  return ui->roomForm->roomId();
}

// ---- The tick ----------------------------------------------------------------------------

void MainWindow::_on_timerTimeout() {
  // A login dialog opened by an earlier tick runs its own event loop, which delivers ticks too.
  if (m_inTick) return;
  m_inTick = true;
  if (m_client.apiClient().sessionId().isEmpty() && !_login()) {
    m_tickTimer.stop();
    m_inTick = false;
    return;
  }
  if (m_userTimer.isExpired()) {
    m_userTimer.restart();
    refreshAccount();
  }
  receiveChat(false);
  for (int i = m_danmakuFrames.count() - 1; i >= 0; --i) {
    if (m_danmakuFrames[i]->isFlightEnded()) {
      delete m_danmakuFrames[i];
      m_danmakuFrames.removeAt(i);
    }
  }
  if (m_broadcastTimer.isExpired()) _rotateBroadcasts();
  m_inTick = false;
}

void MainWindow::_rotateBroadcasts() {
  m_broadcastTimer.restart();
  if (m_broadcasts.isEmpty()) return;
  webtask::Broadcast first = m_broadcasts.first();
  _showBroadcast(first);
  m_broadcasts.removeAt(0);
  m_broadcasts.append(first);
}

bool MainWindow::_login() {
  hide();
  LoginDialog dialog(&m_client, !m_loginShown, this);
  const int result = dialog.exec();
  m_loginShown = true;
  if (result != QDialog::Accepted) {
    close();
    emit loginAbandoned();
    return false;
  }
  gt::core::Array<webtask::Broadcast> broadcasts;
  if (m_client.apiClient().loadBroadcasts(&broadcasts)) m_broadcasts = broadcasts;
  // The first announcement shows at once rather than after a minute of an empty label.
  _rotateBroadcasts();
  refreshAccount();
  show();
  ui->hallForm->reload();
  ui->mapStoreForm->reload();
  ui->localResourceForm->reload();
  return true;
}

bool MainWindow::refreshAccount() {
  webtask::User user;
  if (!m_client.apiClient().queryCurrentUser(&user) &&
      !m_client.apiClient().queryCurrentUser(&user)) {
    return false;
  }
  m_currentUser = user;
  ui->labelUserName->setText(toQString(user.name));
  ui->linkSignin->setText(user.is_signed ? QString::number(user.coin) : QStringLiteral("领金币"));
  return true;
}

void MainWindow::receiveChat(bool force) {
  if (!force && !m_chatTimer.isExpired()) return;
  webtask::ChatMessage message;
  int taken = 0;
  while (taken < MAX_CHAT_MESSAGES_PER_TICK &&
         m_client.apiClient().recvChatMessage(m_lastChatMessageId, currentRoomId(), &message)) {
    ++taken;
    if (message.type == webtask::ChatMessage::TYPE_GLOBAL) {
      if (isGlobalChatVisible() && m_danmakuFrames.count() < MAX_DANMAKU_FRAMES) {
        auto* frame = new DanmakuFrame(
            servicetext::bounded(toQString(message.content), MAX_CHAT_CHARS), this);
        m_danmakuFrames.append(frame);
        frame->setVisible(ui->hallForm->isVisibleTo(this) || ui->roomForm->isVisibleTo(this));
        frame->raise();
      }
    } else if (message.type == webtask::ChatMessage::TYPE_ROOM) {
      ui->roomForm->appendChatLine(servicetext::bounded(
          toQString(message.sender_nick) + QStringLiteral(": ") + toQString(message.content),
          MAX_CHAT_CHARS));
    }
    // Dropped messages advance the identifier too, so that they never come back.
    m_lastChatMessageId = message.id;
  }
  // A full batch leaves the timer expired: the next tick goes on with what is left.
  if (taken < MAX_CHAT_MESSAGES_PER_TICK) m_chatTimer.restart();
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
  const int width = QFontMetrics(ui->labelBroadcast->font()).horizontalAdvance(title);
  QRect geometry = ui->labelBroadcast->geometry();
  geometry.setWidth(width);
  ui->labelBroadcast->setGeometry(geometry);
}

void MainWindow::on_labelBroadcast_linkActivated(const QString& link) {
  if (link.isEmpty()) return;
  openUrl(URL(fromQString(link)));
  m_broadcastTimer.restart();
}

// ---- Global chat -------------------------------------------------------------------------

void MainWindow::setGlobalChatVisible(bool visible) {
  m_client.properties().set(KEY_GLOBAL_CHAT_HIDDEN, visible ? u"false" : u"true");
  ui->hallForm->setGlobalChatVisible(visible);
  ui->roomForm->setGlobalChatVisible(visible);
  _updateDanmakuVisibility();
}

bool MainWindow::isGlobalChatVisible() const {
  return m_client.properties().get(KEY_GLOBAL_CHAT_HIDDEN).toLower() != u"true";
}

// ---- Service pages -----------------------------------------------------------------------

void MainWindow::openUrl(const URL& url) {
  // The session and the user's name go to the service's own site only.
  if (!servicepages::isSitePage(m_client, url)) {
    servicepages::openInBrowser(url);
    return;
  }
  URL page = url;
  gt::core::Dictionary<String> query = URL::parseQuery(page.query);
  query.set(u"ref", servicepages::clientRef());
  query.set(u"user", m_currentUser.name);
  query.set(u"session_id", m_client.apiClient().sessionId());
  page.query = URL::buildQuery(query);
  servicepages::openInBrowser(page);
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
  const QString site = toQString(m_client.siteAddress().toString()).toHtmlEscaped();
  MessageDialog(this).showRichInformation(
      QStringLiteral("关于本软件"),
      QStringLiteral("<a href=\"%1\">Vantorel</a><br>版本 v%2<br>由 Vantorel 开发者制作，与 Mojang "
                     "或 Microsoft 无关。")
          .arg(site, toQString(webtask::ApiClient::CLIENT_VERSION)));
}

// ---- Account -----------------------------------------------------------------------------

void MainWindow::on_linkSignin_clicked() {
  if (m_client.apiClient().signin()) {
    MessageDialog(this).showSuccess(QStringLiteral("领金币"),
                                    toQString(m_client.apiClient().errorMessage()));
    refreshAccount();
  } else {
    MessageDialog(this).showWarning(QStringLiteral("错误"),
                                    toQString(m_client.apiClient().errorMessage()));
  }
}

void MainWindow::on_btnUser_clicked() {
  UserDialog dialog(this, this);
  dialog.exec();
}

bool MainWindow::switchAccount() {
  const QString question = ui->roomForm->isGameRunning()
                               ? QStringLiteral("游戏正在进行中，确认要退出当前帐户吗？")
                               : QStringLiteral("确认要退出当前帐户吗？");
  if (!MessageDialog(this).askQuestion(QStringLiteral("切换帐号"), question)) return false;
  m_client.logout();
  return true;
}

void MainWindow::_on_actSetting_triggered() {
  SettingDialog dialog(&m_client, this);
  dialog.exec();
}

void MainWindow::_on_actUpgrade_triggered() {
  startSelfUpgrade();
}

void MainWindow::startSelfUpgrade() {
  startSelfUpgrade(m_client, this);
}

void MainWindow::startSelfUpgrade(webtask::Client& client, QWidget* parent) {
  if (client.folders().isInstalled()) {
    MessageDialog(parent).showInformation(
        QStringLiteral("版本更新"),
        QStringLiteral("这份盒子由系统的软件包管理器安装，不能自行更新。\r\n"
                       "请用软件包管理器更新，或在将要打开的网页上下载新版本。"));
    gt::net::URL page = servicepages::sitePage(client, u"home");
    page.query += u"&ref=" + servicepages::clientRef();
    servicepages::openInBrowser(page);
    return;
  }
  launchers::startSelfUpgrade(client.programDirectory(),
                              servicepages::upgradeBase(client).toString());
}

// ---- Window ------------------------------------------------------------------------------

void MainWindow::on_btnMenu_clicked() {
  m_mainMenu->move(QCursor::pos());
  m_mainMenu->show();
  m_mainMenu->raise();
}

void MainWindow::on_btnMinimize_clicked() {
  showMinimized();
  m_wasMinimized = true;
}

void MainWindow::on_btnClose_clicked() {
  close();
}

bool MainWindow::_confirmClose() {
  if (m_closeConfirmed || !ui->roomForm->isGameRunning()) return true;
  m_closeConfirmed = MessageDialog(this).askQuestion(
      QStringLiteral("退出"), QStringLiteral("游戏正在进行中，确认要结束游戏并退出盒子吗？"));
  return m_closeConfirmed;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (_confirmClose()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void MainWindow::changeEvent(QEvent* event) {
  repaintAfterRestore(this, event, &m_wasMinimized);
  QMainWindow::changeEvent(event);
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (!ui->labelBroadcast->geometry().contains(at) &&
      startMoveFromStrip(this, event, ui->widgetTab)) {
    return;
  }
  QMainWindow::mousePressEvent(event);
}

// ---- Blocking helper runs ----------------------------------------------------------------

void MainWindow::download(const String& caption, const URL& url, const String& saveFile) {
  const String programDirectory = m_client.programDirectory();
  const String address = url.toString();
  runBlockingJob(this, QStringLiteral("正在下载，请稍等……"), [=] {
    gt::core::FileSystem::makeDirectories(gt::core::Path::getDirectory(saveFile));
    launchers::startDownloader(programDirectory, caption, address, saveFile, false);
  });
}

void MainWindow::upgrade(const String& caption, const URL& url, const String& directory) {
  const String programDirectory = m_client.programDirectory();
  const String address = url.toString();
  runBlockingJob(this, QStringLiteral("正在校验资源完整性，请稍等……"), [=] {
    if (launchers::checkUpgrade(programDirectory, address, directory))
      launchers::startUpgradeWizard(programDirectory, caption, address, directory);
  });
}

bool MainWindow::activeJava() {
  const String javawPath = m_client.properties().get(u"javaw.path");
  if (!javawPath.isEmpty()) return true;
  const String programDirectory = m_client.programDirectory();
  const webtask::JavaRuntime java = m_java;
  if (!java.needsInstall(javawPath)) return true;
  URL archive = m_client.downloadAddress();
  archive.path = webtask::JavaRuntime::ARCHIVE_PATH;
  archive.query.clear();
  const String archiveUrl = archive.toString();
  const auto limits = webtask::ArchiveUnpacker::limitsFrom(m_client.properties());
  // Written by the worker, read here only after it has ended.
  auto installed = std::make_shared<bool>(false);
  runBlockingJob(this, QStringLiteral("正在安装JAVA，请稍等……"), [=] {
    *installed = java.install(
        archiveUrl,
        [&](const String& caption, const String& url, const String& saveFile) {
          return launchers::startDownloader(programDirectory, caption, url, saveFile, false) ==
                 launchers::DownloadOutcome::Ended;
        },
        limits);
  });
  return *installed;
}

bool MainWindow::_runGameFileFlow(const QString& text, const std::function<bool()>& work) {
  auto result = std::make_shared<bool>(false);
  runBlockingJob(
      this, text, [=] { *result = work(); }, 1000);
  ui->localResourceForm->reload();
  return *result;
}

bool MainWindow::installGameVersion(const webtask::LocalGameVersion* version) {
  if (!version) return false;
  const webtask::LocalGameVersion record = *version;
  const auto limits = webtask::ArchiveUnpacker::limitsFrom(m_client.properties());
  return _runGameFileFlow(QStringLiteral("正在安装 %1, 请稍等……").arg(toQString(record.name())),
                          [=] { return record.install(limits); });
}

bool MainWindow::installGameMap(const webtask::LocalGameMap* map) {
  if (!map) return false;
  const webtask::LocalGameMap record = *map;
  const auto limits = webtask::ArchiveUnpacker::limitsFrom(m_client.properties());
  return _runGameFileFlow(QStringLiteral("正在安装 %1, 请稍等……").arg(toQString(record.name())),
                          [=] { return record.install(limits); });
}

bool MainWindow::uninstallGameMap(const webtask::LocalGameMap* map) {
  if (!map) return false;
  const webtask::LocalGameMap record = *map;
  return _runGameFileFlow(QStringLiteral("正在卸载 %1, 请稍等……").arg(toQString(record.name())),
                          [=] { return record.uninstall(); });
}

bool MainWindow::removeGameMap(const webtask::LocalGameMap* map) {
  if (!map) return false;
  const webtask::LocalGameMap record = *map;
  return _runGameFileFlow(QStringLiteral("正在删除 %1, 请稍等……").arg(toQString(record.name())),
                          [=] { return record.remove(); });
}
