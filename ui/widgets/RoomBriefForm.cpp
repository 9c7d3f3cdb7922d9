#include "ui/widgets/RoomBriefForm.h"

#include <QStyle>

#include "core/lang/Assert.h"
#include "ui/MainWindow.h"
#include "ui/ServicePages.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/dialogs/PasswordInputDialog.h"
#include "ui/pages/HallForm.h"
#include "ui/text/QtText.h"
#include "ui/text/ServiceText.h"
#include "ui_RoomBriefForm.h"
#include "webtask/api/GameVersion.h"

namespace {

// The service's answer to "join_room" when the room is full.
const int CODE_ROOM_FULL = 401;
// The host's state that the hall shows as playing.
const int HOST_PLAYING = 2;

void restyle(QWidget* widget) {
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace

RoomBriefForm::RoomBriefForm(QWidget* parent) : QWidget(parent), ui(new Ui::RoomBriefForm) {
  ui->setupUi(this);
  ui->labelStatus->setProperty("roomStatus", QStringLiteral("ready"));
  ui->toolButtonJoin->setProperty("needPassword", false);
}

RoomBriefForm::~RoomBriefForm() = default;

void RoomBriefForm::setHallForm(HallForm* hallForm) {
  GT_ASSERT(hallForm);
  m_hallForm = hallForm;
}

void RoomBriefForm::setRoomBrief(const webtask::RoomBrief& brief) {
  m_brief = brief;
  ui->labelCaption->setText(toQString(brief.caption));
  ui->labelCaption->setToolTip(servicetext::plainToolTip(toQString(brief.caption)));
  ui->labelStatus->setProperty("roomStatus", brief.host_status == HOST_PLAYING
                                                 ? QStringLiteral("playing")
                                                 : QStringLiteral("ready"));
  restyle(ui->labelStatus);
  const webtask::GameVersion* version =
      m_hallForm ? m_hallForm->findGameVersion(brief.game_version_id) : nullptr;
  ui->labelPackage->setText(version ? toQString(version->number) + QLatin1Char(' ') +
                                          toQString(version->caption)
                                    : QStringLiteral("其他"));
  ui->labelPackage->setToolTip(servicetext::plainToolTip(ui->labelPackage->text()));
  // The counts are the service's: summed in 64 bits and kept in a range that reads sensibly.
  const long long players = servicetext::clampCount(static_cast<long long>(brief.guests) + 1);
  const long long capacity = servicetext::clampCount(brief.capacity);
  ui->labelPlayers->setText(QStringLiteral("玩家:%1/%2").arg(players).arg(capacity));
  ui->toolButtonJoin->setProperty("needPassword", brief.has_pwd);
  restyle(ui->toolButtonJoin);
  ui->labelDelay->setText(brief.ping < 0
                              ? QStringLiteral("延迟:-")
                              : QStringLiteral("延迟:%1").arg(servicetext::clampCount(brief.ping)));
}

void RoomBriefForm::on_toolButtonJoin_clicked() {
  if (!m_hallForm) return;
  MainWindow* mainWindow = m_hallForm->mainWindow();
  if (!mainWindow || !m_hallForm->prepareGameVersion(m_brief.game_version_id)) return;
  QString password;
  if (m_brief.has_pwd) {
    PasswordInputDialog dialog(mainWindow);
    if (!dialog.inputPassword()) return;
    password = dialog.password();
  }
  mainWindow->refreshAccount();
  webtask::ApiClient& api = mainWindow->client().apiClient();
  const long long roomId = m_brief.id;
  if (!api.joinRoom(roomId, fromQString(password), false)) {
    if (api.errorCode() != CODE_ROOM_FULL) {
      MessageDialog(mainWindow)
          .showWarning(QStringLiteral("加入失败"), toQString(api.errorMessage()));
      return;
    }
    const QString message = toQString(api.errorMessage());
    const int cards = mainWindow->currentUser().room_join_card;
    if (cards < 1) {
      if (MessageDialog(mainWindow)
              .askQuestion(QStringLiteral("使用挤房卡"),
                           message + QStringLiteral("\r\n您可以使用挤房卡挤入，是否前去兑换？"))) {
        mainWindow->openUrl(servicepages::sitePage(mainWindow->client(), u"buy"));
      }
      return;
    }
    if (!MessageDialog(mainWindow)
             .askQuestion(
                 QStringLiteral("使用挤房卡"),
                 message +
                     QStringLiteral("\r\n您有%1张挤房卡，是否使用挤房卡强行进入？").arg(cards))) {
      return;
    }
    if (!api.joinRoom(roomId, fromQString(password), true)) {
      MessageDialog(mainWindow)
          .showWarning(QStringLiteral("加入失败"), toQString(api.errorMessage()));
      return;
    }
  }
  mainWindow->setCurrentRoomId(roomId);
  mainWindow->refreshAccount();
}
