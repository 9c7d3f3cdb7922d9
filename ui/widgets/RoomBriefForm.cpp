/*
 * Fills one hall row from a RoomBrief: texts with literal tooltips, and two dynamic properties,
 * roomStatus and needPassword, that the style sheet selects on, each reapplied through restyle.
 * The service's counts are clamped before they are shown. The join button only emits the room's
 * id.
 */
#include "ui/widgets/RoomBriefForm.h"

#include <QStyle>

#include "ui/text/QtText.h"
#include "ui/text/ServiceText.h"
#include "ui_RoomBriefForm.h"

namespace {

// The host's state that the hall shows as playing.
const int HOST_PLAYING = 2;

void restyle(QWidget* widget) {
  // Unpolish then polish makes the style read the changed property again; update repaints the
  // widget.
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
  widget->update();
}

}  // namespace

RoomBriefForm::RoomBriefForm(QWidget* parent) : QWidget(parent), ui(new Ui::RoomBriefForm) {
  ui->setupUi(this);
  // Start values, so the selectors match before setRoomBrief runs.
  ui->labelStatus->setProperty("roomStatus", QStringLiteral("ready"));
  ui->toolButtonJoin->setProperty("needPassword", false);
}

RoomBriefForm::~RoomBriefForm() = default;

void RoomBriefForm::setRoomBrief(const webtask::RoomBrief& brief,
                                 const webtask::GameVersion* version) {
  m_brief = brief;
  ui->labelCaption->setText(toQString(brief.caption));
  ui->labelCaption->setToolTip(servicetext::plainToolTip(toQString(brief.caption)));
  // Only host state 2 shows as playing; every other state reads as ready.
  ui->labelStatus->setProperty("roomStatus", brief.host_status == HOST_PLAYING
                                                 ? QStringLiteral("playing")
                                                 : QStringLiteral("ready"));
  restyle(ui->labelStatus);
  ui->labelPackage->setText(version ? toQString(version->number) + QLatin1Char(' ') +
                                          toQString(version->caption)
                                    : QStringLiteral("其他"));
  // Built from the label's final text, so the fallback text gets a tooltip too.
  ui->labelPackage->setToolTip(servicetext::plainToolTip(ui->labelPackage->text()));
  // The counts are the service's: summed in 64 bits and kept in a range that reads sensibly.
  const long long players = servicetext::clampCount(static_cast<long long>(brief.guests) + 1);
  const long long capacity = servicetext::clampCount(brief.capacity);
  ui->labelPlayers->setText(QStringLiteral("玩家:%1/%2").arg(players).arg(capacity));
  ui->toolButtonJoin->setProperty("needPassword", brief.has_pwd);
  restyle(ui->toolButtonJoin);
  // A negative delay shows a dash; any other is clamped like the counts.
  ui->labelDelay->setText(brief.ping < 0
                              ? QStringLiteral("延迟:-")
                              : QStringLiteral("延迟:%1").arg(servicetext::clampCount(brief.ping)));
}

void RoomBriefForm::on_toolButtonJoin_clicked() {
  emit joinRequested(m_brief.id);
}
