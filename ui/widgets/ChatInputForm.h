#pragma once
// The chat input line of the hall and of the room page: the global-chat toggle, the channel
// ("房间" only in the room, "弹幕"), the text and the send button. Sending runs through the
// session on a worker; the button waits for the answer. What the player must be told goes out as
// signals; the window shows it. Owned by its page's form.
// User-interface thread only.

#include <QWidget>
#include <memory>

#include "core/lang/String.h"

class ClientSession;

namespace Ui {
class ChatInputForm;
}

class ChatInputForm : public QWidget {
  Q_OBJECT

 public:
  // The item data of the channels.
  static constexpr int CHANNEL_DANMAKU = 0;
  static constexpr int CHANNEL_ROOM = 1;

  explicit ChatInputForm(QWidget* parent = nullptr);
  ~ChatInputForm() override;

  // Remembers the session (not null) and rebuilds the channels: "房间" first when the input
  // belongs to the room page, then "弹幕".
  void setContext(ClientSession* session, bool inRoom);
  // Shows the global-chat toggle's state without acting on it.
  void setGlobalChatVisible(bool visible);
  // Whether a message (or the card check before it) waits for the service.
  bool isSending() const { return m_sending; }

 signals:
  // The player turned floating messages on or off (sending one turns them on).
  void globalChatToggled(bool visible);
  // The message was not sent; reason is for the player (no text, no room, the service's answer).
  void sendRefused(const QString& reason);
  // A floating message needs a card and the player has none left.
  void chatCardsUsedUp();

 private slots:
  void on_btnSend_clicked();
  void on_editContent_returnPressed();
  void on_checkBoxShowGlobal_clicked();

 private:
  void _send();
  void _post(int type, const gt::core::String& text);
  void _setSending(bool sending);

  std::unique_ptr<Ui::ChatInputForm> ui;
  ClientSession* m_session = nullptr;
  bool m_sending = false;
};
