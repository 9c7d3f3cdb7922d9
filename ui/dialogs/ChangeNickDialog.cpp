/*
 * Runs a frameless modal prompt for a new display name: inputNick resets the field, runs exec, and
 * keeps the typed text only when the OK button accepts, while cancel and close reject.
 */
#include "ui/dialogs/ChangeNickDialog.h"

#include "ui/widgets/WindowMove.h"
#include "ui_ChangeNickDialog.h"

ChangeNickDialog::ChangeNickDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ui(new Ui::ChangeNickDialog) {
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
}

ChangeNickDialog::~ChangeNickDialog() = default;

bool ChangeNickDialog::inputNick() {
  // Cleared first so that a rejected run never leaves an earlier run's name in nick().
  m_nick.clear();
  ui->lineEditNick->clear();
  ui->lineEditNick->setFocus();
  if (exec() == QDialog::Accepted) {
    m_nick = ui->lineEditNick->text();
    return true;
  }
  ui->lineEditNick->clear();
  return false;
}

void ChangeNickDialog::mousePressEvent(QMouseEvent* event) {
  if (!startMoveFromStrip(this, event, ui->imgBanner)) QDialog::mousePressEvent(event);
}

void ChangeNickDialog::on_btnOK_clicked() {
  accept();
}

void ChangeNickDialog::on_btnCancel_clicked() {
  reject();
}

void ChangeNickDialog::on_btnClose_clicked() {
  reject();
}
