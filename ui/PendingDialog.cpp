/*
 * Borderless, translucent waiting panel built from its form. showPending sets the text, fits the
 * panel to it, centres it over the parent's top-level window and shows it modal and raised.
 */
#include "ui/PendingDialog.h"

#include "ui_PendingDialog.h"

PendingDialog::PendingDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ui(new Ui::PendingDialog) {
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
}

PendingDialog::~PendingDialog() = default;

void PendingDialog::showPending(const QString& text) {
  ui->labelInfo->setText(text);
  adjustSize();
  if (QWidget* over = parentWidget()) {
    const QRect area = over->window()->geometry();
    // Aligns the panel's centre with the window's centre; a panel without a parent stays where it
    // is.
    move(area.center() - rect().center());
  }
  setModal(true);
  show();
  raise();
}

QString PendingDialog::text() const {
  return ui->labelInfo->text();
}
