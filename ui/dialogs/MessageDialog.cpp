/*
 * Builds one frameless modal box whose show and ask methods all go through _run, which sets
 * caption, text and icon, arranges the two buttons and runs exec. A question shows btn_1 as yes
 * and btn_2 as no, with yes as default and focused. Other boxes hide btn_1 and leave btn_2 as the
 * single confirming button. Only askQuestion reads the result: btn_1 accepts, while btn_2 and the
 * close button reject.
 */
#include "ui/dialogs/MessageDialog.h"

#include <QLabel>

#include "ui/ServicePages.h"
#include "ui/widgets/WindowMove.h"
#include "ui_MessageDialog.h"

MessageDialog::MessageDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), ui(new Ui::MessageDialog) {
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
}

MessageDialog::~MessageDialog() = default;

void MessageDialog::showInformation(const QString& caption, const QString& text) {
  _run("icon_information.png", caption, text, false);
}

void MessageDialog::showRichInformation(const QString& caption, const QString& richText) {
  // Set before _run so that the label renders the markup and lets its links be clicked; each
  // clicked link goes to servicepages::openInBrowser.
  ui->labelInfo->setTextFormat(Qt::RichText);
  ui->labelInfo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  // The about box's own link, opened like any page of the program: checked. Boxes of plain
  // text have no link to follow.
  connect(ui->labelInfo, &QLabel::linkActivated, this,
          [](const QString& link) { servicepages::openInBrowser(link); });
  _run("icon_information.png", caption, richText, false);
}

void MessageDialog::showSuccess(const QString& caption, const QString& text) {
  _run("icon_complete.png", caption, text, false);
}

void MessageDialog::showWarning(const QString& caption, const QString& text) {
  _run("icon_warning.png", caption, text, false);
}

bool MessageDialog::askQuestion(const QString& caption, const QString& text) {
  return _run("icon_question.png", caption, text, true) == QDialog::Accepted;
}

int MessageDialog::_run(const char* icon, const QString& caption, const QString& text,
                        bool question) {
  ui->labelCaption->setText(caption);
  ui->labelInfo->setText(text);
  // The icon is the resource picture of that name, set through a style sheet; e.g.
  // icon_warning.png gives url(:/resources/icon_warning.png).
  ui->imgIcon->setStyleSheet(
      QStringLiteral("image: url(:/resources/%1);").arg(QLatin1String(icon)));
  ui->btn_1->setVisible(question);
  ui->btn_1->setText(QStringLiteral("是"));
  ui->btn_1->setDefault(question);
  ui->btn_2->setText(question ? QStringLiteral("否") : QStringLiteral("确定"));
  ui->btn_2->setDefault(!question);
  (question ? ui->btn_1 : ui->btn_2)->setFocus();
  // Resized before exec so that the box fits the caption and text just set.
  adjustSize();
  return exec();
}

void MessageDialog::mousePressEvent(QMouseEvent* event) {
  if (!startMoveFromStrip(this, event, ui->imgBanner)) QDialog::mousePressEvent(event);
}

void MessageDialog::on_btn_1_clicked() {
  accept();
}

void MessageDialog::on_btn_2_clicked() {
  reject();
}

void MessageDialog::on_btnClose_clicked() {
  reject();
}
