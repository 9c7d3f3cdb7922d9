/*
 * Frameless modal password box: inputPassword empties the field, runs exec and keeps the typed
 * text in m_password only when the dialog was accepted.
 */
#include "ui/dialogs/PasswordInputDialog.h"

#include "ui/widgets/WindowMove.h"
#include "ui_PasswordInputDialog.h"

PasswordInputDialog::PasswordInputDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ui(new Ui::PasswordInputDialog) {
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
}

PasswordInputDialog::~PasswordInputDialog() = default;

bool PasswordInputDialog::inputPassword() {
  // Each run starts empty, so a password from an earlier run is never returned after a later
  // cancel.
  m_password.clear();
  ui->lineEditPwd->clear();
  ui->lineEditPwd->setFocus();
  if (exec() == QDialog::Accepted) {
    m_password = ui->lineEditPwd->text();
    return true;
  }
  // A cancelled entry does not stay in the field while the dialog object lives.
  ui->lineEditPwd->clear();
  return false;
}

void PasswordInputDialog::mousePressEvent(QMouseEvent* event) {
  // When startMoveFromStrip does not take the press, it goes to QDialog's own handling.
  if (!startMoveFromStrip(this, event, ui->imgBanner)) QDialog::mousePressEvent(event);
}

void PasswordInputDialog::on_btnOK_clicked() {
  accept();
}

void PasswordInputDialog::on_btnCancel_clicked() {
  reject();
}

void PasswordInputDialog::on_btnClose_clicked() {
  reject();
}
