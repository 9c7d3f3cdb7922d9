#include "ui/dialogs/SettingDialog.h"

#include "core/lang/Assert.h"
#include "ui/text/QtText.h"
#include "ui/widgets/WindowMove.h"
#include "ui_SettingDialog.h"
#include "webtask/api/Client.h"

const char16_t* const SettingDialog::KEY_JAVAW_PATH = u"javaw.path";
const char16_t* const SettingDialog::KEY_LAN_ANNOUNCE = u"lan_world.announce";

bool SettingDialog::isLanAnnounceOn(const webtask::Client& client) {
  return client.properties().get(KEY_LAN_ANNOUNCE).toLower() != u"false";
}

SettingDialog::SettingDialog(webtask::Client* client, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      ui(new Ui::SettingDialog),
      m_client(client) {
  GT_ASSERT(m_client);
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  ui->lineEditJavawPath->setText(toQString(m_client->properties().get(KEY_JAVAW_PATH)));
  ui->lineEditJavawParams->setText(
      toQString(m_client->properties().get(webtask::Client::KEY_JAVAW_PARAMS)));
  ui->checkBoxLanAnnounce->setChecked(isLanAnnounceOn(*m_client));
  // Long values show their beginning, not their end.
  ui->lineEditJavawPath->setCursorPosition(0);
  ui->lineEditJavawParams->setCursorPosition(0);
}

SettingDialog::~SettingDialog() = default;

void SettingDialog::mousePressEvent(QMouseEvent* event) {
  if (!startMoveFromStrip(this, event, ui->imgBanner)) QDialog::mousePressEvent(event);
}

void SettingDialog::on_btnClose_clicked() {
  reject();
}

void SettingDialog::on_btnCancel_clicked() {
  reject();
}

void SettingDialog::on_btnDefaultJavawPath_clicked() {
  ui->lineEditJavawPath->clear();
}

void SettingDialog::on_btnOK_clicked() {
  m_client->properties().set(KEY_JAVAW_PATH, fromQString(ui->lineEditJavawPath->text()));
  m_client->properties().set(webtask::Client::KEY_JAVAW_PARAMS,
                             fromQString(ui->lineEditJavawParams->text()));
  m_client->properties().set(KEY_LAN_ANNOUNCE,
                             ui->checkBoxLanAnnounce->isChecked() ? u"true" : u"false");
  accept();
}
