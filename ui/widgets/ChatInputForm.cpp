/*
 * Reads the input line, takes the channel from the combo box's item data and sends through the
 * session on a worker. A room message goes straight to _post; a floating message first reads the
 * account for its card count and then posts. m_sending and the disabled button hold off a second
 * send until the answer comes, and each answer's handler calls _setSending(false) before anything
 * else.
 */
#include "ui/widgets/ChatInputForm.h"

#include "core/lang/Assert.h"
#include "ui/session/ClientSession.h"
#include "ui/text/QtText.h"
#include "ui_ChatInputForm.h"
#include "webtask/api/ChatMessage.h"

ChatInputForm::ChatInputForm(QWidget* parent) : QWidget(parent), ui(new Ui::ChatInputForm) {
  ui->setupUi(this);
}

ChatInputForm::~ChatInputForm() = default;

void ChatInputForm::setContext(ClientSession* session, bool inRoom) {
  GT_ASSERT(session);
  m_session = session;
  ui->comboBoxChannel->clear();
  // The room comes first, so index 0 selects it on the room page and selects danmaku elsewhere.
  if (inRoom) ui->comboBoxChannel->addItem(QStringLiteral("房间"), CHANNEL_ROOM);
  ui->comboBoxChannel->addItem(QStringLiteral("弹幕"), CHANNEL_DANMAKU);
  ui->comboBoxChannel->setCurrentIndex(0);
}

void ChatInputForm::setGlobalChatVisible(bool visible) {
  ui->checkBoxShowGlobal->setChecked(visible);
}

void ChatInputForm::on_checkBoxShowGlobal_clicked() {
  emit globalChatToggled(ui->checkBoxShowGlobal->isChecked());
}

void ChatInputForm::on_btnSend_clicked() {
  _send();
}

void ChatInputForm::on_editContent_returnPressed() {
  _send();
}

void ChatInputForm::_setSending(bool sending) {
  m_sending = sending;
  ui->btnSend->setEnabled(!sending);
}

void ChatInputForm::_send() {
  if (!m_session || m_sending) return;
  QString text = ui->editContent->text();
  // Line breaks are dropped rather than sent, then the ends are trimmed, so a line of only spaces
  // counts as empty.
  text.remove(QLatin1Char('\r'));
  text.remove(QLatin1Char('\n'));
  text = text.trimmed();
  if (text.isEmpty()) {
    emit sendRefused(QStringLiteral("请输入消息内容。"));
    return;
  }
  const gt::core::String message = fromQString(text);
  const int channel = ui->comboBoxChannel->currentData().toInt();
  if (channel == CHANNEL_ROOM) {
    // A negative room id means no room is joined.
    if (m_session->roomId() < 0) {
      emit sendRefused(QStringLiteral("房间未加入"));
      return;
    }
    _post(webtask::ChatMessage::TYPE_ROOM, message);
    return;
  }
  // A floating message takes a card: the account is read first, as the service has it now.
  _setSending(true);
  m_session->call<webtask::User>(
      [](webtask::ApiClient& api, webtask::User* user) { return api.queryCurrentUser(user); },
      [this, message](const ServiceResult<webtask::User>& result) {
        _setSending(false);
        // When the account query fails, the card count the session last held is used instead.
        const int cards =
            result.ok() ? result.value.global_chat_card : m_session->currentUser().global_chat_card;
        if (cards < 1) {
          emit chatCardsUsedUp();
          return;
        }
        // Sending a floating message switches their display on, so the player sees their own.
        emit globalChatToggled(true);
        _post(webtask::ChatMessage::TYPE_GLOBAL, message);
      },
      0, this);
}

void ChatInputForm::_post(int type, const gt::core::String& text) {
  // Read here on the user-interface thread and captured by value for the worker.
  const long long roomId = m_session->roomId();
  _setSending(true);
  m_session->call<bool>(
      [type, roomId, text](webtask::ApiClient& api, bool* sent) {
        *sent = api.sendChatMessage(type, roomId, text);
        return *sent;
      },
      [this](const ServiceResult<bool>& result) {
        _setSending(false);
        if (!result.ok()) {
          emit sendRefused(toQString(result.error.text()));
          return;
        }
        // The input is cleared only on success, so a refused message stays to be edited and sent
        // again.
        ui->editContent->clear();
        // Chat is refreshed at once so the new message shows without waiting for the next poll;
        // the account is refreshed too.
        m_session->refresh(PollKind::Chat);
        m_session->refresh(PollKind::Account);
      },
      0, this);
}
