/*
 * Edits the client's stored properties. The constructor copies the Java path, the Java parameters,
 * the LAN flag and the three service addresses into the fields, and only OK writes anything back.
 * The address fields are reached by index through _addressField, so loading and saving walk the
 * same table. OK checks every changed address before it stores any value, then stores all three
 * addresses and calls applyServiceAddress before it writes the other settings.
 */
#include "ui/dialogs/SettingDialog.h"

#include "core/lang/Assert.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/text/QtText.h"
#include "ui/widgets/WindowMove.h"
#include "ui_SettingDialog.h"
#include "webtask/api/Client.h"
#include "webtask/api/ServiceAddress.h"

const char16_t* const SettingDialog::KEY_JAVAW_PATH = u"javaw.path";
const char16_t* const SettingDialog::KEY_LAN_ANNOUNCE = u"lan_world.announce";

// The comparison ignores case: "False" or "FALSE" turns it off, while an empty or missing value,
// or any other text such as "no", leaves it on.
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
  // The stored value fills the field and the default shows as placeholder text, so an empty field
  // shows which address it falls back to.
  for (int i = 0; i < ADDRESS_FIELDS; ++i) {
    const AddressField field = _addressField(i);
    field.edit->setText(toQString(m_client->properties().get(field.key)));
    field.edit->setPlaceholderText(toQString(field.fallback));
    field.edit->setCursorPosition(0);
  }
  // Long values show their beginning, not their end.
  ui->lineEditJavawPath->setCursorPosition(0);
  ui->lineEditJavawParams->setCursorPosition(0);
}

// Index 0 and 1 pick the API and site fields; any other index falls to the download field. name is
// the label used in the warning text.
SettingDialog::AddressField SettingDialog::_addressField(int index) const {
  switch (index) {
    case 0:
      return {ui->lineEditServerApi, webtask::Client::KEY_SERVER_API,
              webtask::Client::DEFAULT_SERVER_API, "服务接口"};
    case 1:
      return {ui->lineEditServerSite, webtask::Client::KEY_SERVER_SITE,
              webtask::Client::DEFAULT_SERVER_SITE, "服务网站"};
    default:
      return {ui->lineEditServerDownload, webtask::Client::KEY_SERVER_DOWNLOAD,
              webtask::Client::DEFAULT_SERVER_DOWNLOAD, "下载地址"};
  }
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
  // Every address is checked before anything is stored; an empty field means the default.
  gt::core::String addresses[ADDRESS_FIELDS];
  for (int i = 0; i < ADDRESS_FIELDS; ++i) {
    const AddressField field = _addressField(i);
    const gt::core::String typed = fromQString(field.edit->text().trimmed());
    // An empty field leaves addresses[i] empty and skips the check.
    if (typed.isEmpty()) continue;
    // What was stored before and left alone is kept as it is.
    if (typed == m_client->properties().get(field.key)) {
      addresses[i] = typed;
      continue;
    }
    gt::core::String reason;
    // An empty result is taken as failure. For example, a bad site field gives the warning
    // "服务网站无效：" followed by the reason and moves the focus to that field. The dialog stays open
    // and nothing is stored, Java settings included.
    addresses[i] = webtask::ServiceAddress::normalized(typed, &reason);
    if (addresses[i].isEmpty()) {
      MessageDialog(this).showWarning(
          QStringLiteral("设置"),
          QStringLiteral("%1无效：%2").arg(QString::fromUtf8(field.name), toQString(reason)));
      field.edit->setFocus();
      return;
    }
  }
  // This is reached only when all three addresses passed. Each key is written, empty ones
  // included, and applyServiceAddress runs only after all three keys hold their new values.
  for (int i = 0; i < ADDRESS_FIELDS; ++i)
    m_client->properties().set(_addressField(i).key, addresses[i]);
  m_client->applyServiceAddress();
  m_client->properties().set(KEY_JAVAW_PATH, fromQString(ui->lineEditJavawPath->text()));
  m_client->properties().set(webtask::Client::KEY_JAVAW_PARAMS,
                             fromQString(ui->lineEditJavawParams->text()));
  // Written as the literal "true" or "false" that isLanAnnounceOn reads back.
  m_client->properties().set(KEY_LAN_ANNOUNCE,
                             ui->checkBoxLanAnnounce->isChecked() ? u"true" : u"false");
  accept();
}
