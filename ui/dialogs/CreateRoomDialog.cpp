#include "ui/dialogs/CreateRoomDialog.h"

#include <memory>

#include "core/lang/Assert.h"
#include "ui/BlockingJob.h"
#include "ui/MainWindow.h"
#include "ui/ServicePages.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/TunnelServerDialog.h"
#include "ui/pages/HallForm.h"
#include "ui/text/QtText.h"
#include "ui/widgets/WindowMove.h"
#include "ui_CreateRoomDialog.h"
#include "webtask/game/DelayDetector.h"

using gt::core::Array;
using gt::core::String;

namespace {

const int DETECTOR_THREADS = 10;

}  // namespace

CreateRoomDialog::CreateRoomDialog(HallForm* hallForm, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      ui(new Ui::CreateRoomDialog),
      m_hallForm(hallForm) {
  GT_ASSERT(m_hallForm);
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  ui->comboBoxCapacity->addItem(QStringLiteral("小房间[5人]"));
  ui->comboBoxCapacity->addItem(QStringLiteral("大房间[8人]"));
  ui->labelCapacityTip->setVisible(false);
  for (const webtask::GameVersion& version : m_hallForm->gameVersions()) {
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
  QString text = QStringLiteral("按速度自动选择");
  for (const webtask::TunnelServer& server : m_hallForm->tunnelServers()) {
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
  TunnelServerDialog dialog(m_hallForm->tunnelServers(), this);
  dialog.setSelectedServer(m_tunnelServerId);
  webtask::TunnelServer server;
  if (dialog.pickServer(&server)) m_tunnelServerId = server.id;
  _showTunnelServer();
}

long long CreateRoomDialog::_chooseFastestServer() {
  const Array<webtask::TunnelServer>& servers = m_hallForm->tunnelServers();
  Array<String> addresses;
  for (const webtask::TunnelServer& server : servers)
    addresses.append(server.domain + u":" + String::valueOf(server.connect_port));
  // The measurement takes up to a few seconds: it runs on a worker thread behind the waiting
  // panel so that the window keeps painting.
  auto delays = std::make_shared<Array<int>>();
  const bool ran =
      runBlockingJob(m_hallForm->mainWindow(), QStringLiteral("正在选择最优线路，请稍等……"), [=] {
        webtask::DelayDetector detector(DETECTOR_THREADS);
        detector.ping(addresses, delays.get());
      });
  if (!ran) return -1;
  GT_ASSERT_TEXT(delays->count() == m_hallForm->tunnelServers().count(),
                 "delays.count() == m_hallForm->tunnelServers().count()");
  const int best = webtask::DelayDetector::bestIndex(*delays);
  return best < 0 ? -1 : servers[best].id;
}

void CreateRoomDialog::on_btnOK_clicked() {
  MainWindow* mainWindow = m_hallForm->mainWindow();
  const QString caption = ui->lineEditCaption->text().trimmed();
  if (caption.isEmpty()) {
    MessageDialog(this).showInformation(QStringLiteral("提示"),
                                        QStringLiteral("请给房间取一个名称。"));
    return;
  }
  const QVariant versionData = ui->comboBoxGameVersion->currentData();
  const long long gameVersionId = versionData.isValid() ? versionData.toLongLong() : -1;
  if (!m_hallForm->prepareGameVersion(gameVersionId)) return;
  if (m_tunnelServerId < 0) {
    m_tunnelServerId = _chooseFastestServer();
    _showTunnelServer();
    if (m_tunnelServerId < 0) {
      MessageDialog(this).showWarning(QStringLiteral("提示"),
                                      QStringLiteral("没有找到有效的服务器线路，请检查网络。"));
      return;
    }
  }
  const bool bigRoom = ui->comboBoxCapacity->currentIndex() > 0;
  const QString password = ui->checkBoxUsePwd->isChecked() ? ui->lineEditPwd->text() : QString();
  mainWindow->refreshAccount();
  if (bigRoom && mainWindow->currentUser().room_capacity_card < 1) {
    if (MessageDialog(this).askQuestion(
            QStringLiteral("使用扩房卡"),
            QStringLiteral("创建大房间需要使用1张扩房卡，现已用完，是否前去兑换？"))) {
      mainWindow->openUrl(servicepages::sitePage(mainWindow->client(), u"buy"));
    }
    return;
  }
  webtask::ApiClient& api = mainWindow->client().apiClient();
  long long roomId = -1;
  if (!api.createRoom(gameVersionId, fromQString(caption), fromQString(password), m_tunnelServerId,
                      bigRoom, &roomId)) {
    MessageDialog(this).showWarning(QStringLiteral("房间创建失败"), toQString(api.errorMessage()));
    return;
  }
  mainWindow->setCurrentRoomId(roomId);
  accept();
}
