/*
 * Fills one player row and sets the status label's playerStatus property, which the style sheet
 * selects on; unpolish and polish make a changed value take effect.
 */
#include "ui/widgets/PlayerForm.h"

#include <QStyle>

#include "ui/text/QtText.h"
#include "ui/text/ServiceText.h"
#include "ui_PlayerForm.h"

PlayerForm::PlayerForm(QWidget* parent) : QWidget(parent), ui(new Ui::PlayerForm) {
  ui->setupUi(this);
  // A start value, so the selector matches before any player is shown.
  ui->labelStatus->setProperty("playerStatus", QStringLiteral("ready"));
}

PlayerForm::~PlayerForm() = default;

QString PlayerForm::statusName(int status, bool isHost) {
  switch (status) {
    case 1:
      // States 1 and 2 name different pictures for the host and a guest: status 2 is "create" for
      // the host and "join" for a guest.
      return isHost ? QStringLiteral("chose_map") : QStringLiteral("search_map");
    case 2:
      return isHost ? QStringLiteral("create") : QStringLiteral("join");
    default:
      return QStringLiteral("ready");
  }
}

void PlayerForm::showPlayer(const webtask::Player& player, bool isHost) {
  m_player = player;
  ui->labelNick->setText(toQString(player.nick));
  ui->labelNick->setToolTip(servicetext::plainToolTip(toQString(player.nick)));
  ui->widgetHost->setVisible(isHost);
  ui->labelStatus->setProperty("playerStatus", statusName(player.status, isHost));
  ui->labelStatus->style()->unpolish(ui->labelStatus);
  ui->labelStatus->style()->polish(ui->labelStatus);
  ui->labelStatus->update();
}
