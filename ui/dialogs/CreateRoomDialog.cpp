/*
 * Collects a room request and carries it through a chain of asynchronous steps before the room is
 * created through the session. The OK click copies the fields into a Request, disables OK and asks
 * the flows to make the game version ready. A tunnel server is then taken as picked, or measured
 * on a worker behind a waiting panel. A big room's card count is read from the service, and
 * createRoom runs last. Every step that stops re-enables OK. m_tunnelServerId is shared by the
 * button label, the automatic choice and the create call.
 */
#include "ui/dialogs/CreateRoomDialog.h"

#include <memory>

#include "core/lang/Assert.h"
#include "ui/ServicePages.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/TunnelServerDialog.h"
#include "ui/flows/GameFlows.h"
#include "ui/session/ClientSession.h"
#include "ui/text/QtText.h"
#include "ui/widgets/WindowMove.h"
#include "ui_CreateRoomDialog.h"
#include "webtask/game/DelayDetector.h"

using gt::core::Array;
using gt::core::String;

namespace {

// Worker count handed to each DelayDetector that measures the tunnel servers' delays.
const int DETECTOR_THREADS = 10;

}  // namespace

CreateRoomDialog::CreateRoomDialog(ClientSession* session, GameFlows* flows, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      ui(new Ui::CreateRoomDialog),
      m_session(session),
      m_flows(flows) {
  GT_ASSERT(m_session);
  GT_ASSERT(m_flows);
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  // Index 0 is the small room and any index above 0 the big one; the capacity tip and
  // Request::bigRoom both test index > 0.
  ui->comboBoxCapacity->addItem(QStringLiteral("小房间[5人]"));
  ui->comboBoxCapacity->addItem(QStringLiteral("大房间[8人]"));
  ui->labelCapacityTip->setVisible(false);
  // Each item's data is the version id as qlonglong; on_btnOK_clicked reads it back and looks the
  // version up again in the session.
  for (const webtask::GameVersion& version : m_session->gameVersions()) {
    ui->comboBoxGameVersion->addItem(
        toQString(version.number) + QLatin1Char(' ') + toQString(version.caption),
        QVariant::fromValue<qlonglong>(version.id));
  }
  ui->checkBoxUsePwd->setChecked(false);
  ui->lineEditPwd->setEnabled(false);
  _showTunnelServer();
}

CreateRoomDialog::~CreateRoomDialog() = default;

void CreateRoomDialog::_showTunnelServer() {
  // The default label is kept for -1, and also for an id that matches no server in the session's
  // list.
  QString text = QStringLiteral("按速度自动选择");
  for (const webtask::TunnelServer& server : m_session->tunnelServers()) {
    if (server.id == m_tunnelServerId) text = toQString(server.caption);
  }
  ui->btnTunnelServer->setText(text);
}

void CreateRoomDialog::mousePressEvent(QMouseEvent* event) {
  if (!startMoveFromStrip(this, event, ui->imgBanner)) QDialog::mousePressEvent(event);
}

void CreateRoomDialog::on_btnClose_clicked() {
  reject();
}

void CreateRoomDialog::on_btnCancel_clicked() {
  reject();
}

void CreateRoomDialog::on_checkBoxUsePwd_stateChanged(int) {
  ui->lineEditPwd->setEnabled(ui->checkBoxUsePwd->isChecked());
}

void CreateRoomDialog::on_comboBoxCapacity_currentIndexChanged(int index) {
  ui->labelCapacityTip->setVisible(index > 0);
}

void CreateRoomDialog::on_btnTunnelServer_clicked() {
  TunnelServerDialog dialog(m_session->tunnelServers(), this);
  dialog.setSelectedServer(m_tunnelServerId);
  webtask::TunnelServer server;
  // A cancelled pick leaves the previous id; the label is refreshed either way.
  if (dialog.pickServer(&server)) m_tunnelServerId = server.id;
  _showTunnelServer();
}

void CreateRoomDialog::_chooseFastestServer(std::function<void(long long serverId)> chosen) {
  const Array<webtask::TunnelServer> servers = m_session->tunnelServers();
  Array<String> addresses;
  for (const webtask::TunnelServer& server : servers)
    addresses.append(server.domain + u":" + String::valueOf(server.connect_port));
  // The measurement takes up to a few seconds: it runs on the flows' worker behind the waiting
  // panel over this dialog.
  auto delays = std::make_shared<Array<int>>();
  m_flows->runBehindPanel(
      QStringLiteral("正在选择最优线路，请稍等……"),
      [addresses, delays] {
        webtask::DelayDetector detector(DETECTOR_THREADS);
        detector.ping(addresses, delays.get());
        return true;
      },
      GameFlows::within(this,
                        [servers, delays, chosen](bool ran) {
                          // A worker that did not run, or a delay list whose length differs from
                          // the server list, cannot be matched back to servers, so the choice
                          // falls back to -1.
                          if (!ran || delays->count() != servers.count()) {
                            chosen(-1);
                            return;
                          }
                          const int best = webtask::DelayDetector::bestIndex(*delays);
                          // A negative best index means no usable server; otherwise it selects the
                          // server, e.g. best 1 among three servers passes the second server's id.
                          chosen(best < 0 ? -1 : servers[best].id);
                        }),
      0, this);
}

void CreateRoomDialog::_setWaiting(bool waiting) {
  ui->btnOK->setEnabled(!waiting);
}

void CreateRoomDialog::on_btnOK_clicked() {
  const QString caption = ui->lineEditCaption->text().trimmed();
  if (caption.isEmpty()) {
    MessageDialog(this).showInformation(QStringLiteral("提示"),
                                        QStringLiteral("请给房间取一个名称。"));
    return;
  }
  const QVariant versionData = ui->comboBoxGameVersion->currentData();
  // An empty combo gives an invalid QVariant; -1 then makes findGameVersion fail and the warning
  // show.
  const long long gameVersionId = versionData.isValid() ? versionData.toLongLong() : -1;
  const webtask::GameVersion* version = m_session->findGameVersion(gameVersionId);
  if (!version) {
    MessageDialog(this).showWarning(QStringLiteral("错误"), QStringLiteral("此版本不可用！"));
    return;
  }
  Request request;
  request.gameVersionId = gameVersionId;
  request.caption = fromQString(caption);
  request.password =
      fromQString(ui->checkBoxUsePwd->isChecked() ? ui->lineEditPwd->text() : QString());
  request.bigRoom = ui->comboBoxCapacity->currentIndex() > 0;
  // OK stays disabled from here until a step stops or the creation answers.
  _setWaiting(true);
  // The request is captured by value, so later steps use the fields as they stood at the click.
  m_flows->prepareGameVersion(*version, GameFlows::within(this, [this, request](bool ready) {
    if (!ready) {
      _setWaiting(false);
      return;
    }
    _onVersionReady(request);
  }));
}

void CreateRoomDialog::_onVersionReady(const Request& request) {
  // A hand-picked server (id 0 or more) skips the measurement.
  if (m_tunnelServerId >= 0) {
    _checkCards(request);
    return;
  }
  _chooseFastestServer([this, request](long long serverId) {
    // The automatic pick is stored, so a later OK in this dialog reuses it instead of measuring
    // again.
    m_tunnelServerId = serverId;
    _showTunnelServer();
    if (m_tunnelServerId < 0) {
      _setWaiting(false);
      MessageDialog(this).showWarning(QStringLiteral("提示"),
                                      QStringLiteral("没有找到有效的服务器线路，请检查网络。"));
      return;
    }
    _checkCards(request);
  });
}

void CreateRoomDialog::_checkCards(const Request& request) {
  if (!request.bigRoom) {
    _create(request);
    return;
  }
  // A big room takes a card: the cards are read as the service has them now.
  m_session->call<webtask::User>(
      [](webtask::ApiClient& api, webtask::User* user) { return api.queryCurrentUser(user); },
      [this, request](const ServiceResult<webtask::User>& result) {
        // When the service query fails, the count cached in the session's current user decides
        // instead.
        const int cards = result.ok() ? result.value.room_capacity_card
                                      : m_session->currentUser().room_capacity_card;
        if (cards < 1) {
          // OK is enabled again before the question, so the player can try again after getting a
          // card.
          _setWaiting(false);
          if (MessageDialog(this).askQuestion(
                  QStringLiteral("使用扩房卡"),
                  QStringLiteral("创建大房间需要使用1张扩房卡，现已用完，是否前去兑换？"))) {
            servicepages::openWithSession(*m_session,
                                          servicepages::sitePage(m_session->client(), u"buy"));
          }
          return;
        }
        _create(request);
      },
      0, this);
}

void CreateRoomDialog::_create(const Request& request) {
  // Copied so that the worker's call uses the id as it was when the creation started.
  const long long tunnelServerId = m_tunnelServerId;
  _setWaiting(true);
  m_session->call<long long>(
      [request, tunnelServerId](webtask::ApiClient& api, long long* roomId) {
        return api.createRoom(request.gameVersionId, request.caption, request.password,
                              tunnelServerId, request.bigRoom, roomId);
      },
      [this](const ServiceResult<long long>& result) {
        _setWaiting(false);
        if (!result.ok()) {
          MessageDialog(this).showWarning(QStringLiteral("房间创建失败"),
                                          toQString(result.error.text()));
          return;
        }
        // The new room's id goes to the session and the account data is refreshed before the
        // dialog closes as accepted.
        m_session->setRoomId(result.value);
        m_session->refresh(PollKind::Account);
        accept();
      },
      0, this);
}
