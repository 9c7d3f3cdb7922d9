#pragma once
// The chat input line of the hall and of the room page: the global-chat toggle, the channel
// ("房间" only in the room, "弹幕"), the text and the send button. Owned by its page's form.
// User-interface thread only.

#include <QWidget>
#include <memory>

class MainWindow;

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

  // Remembers the main window (not null), takes the global-chat toggle from it and rebuilds the
  // channels: "房间" first when the input belongs to the room page, then "弹幕".
  void setContext(MainWindow* mainWindow, bool inRoom);
  // Shows the global-chat toggle's state without acting on it.
  void setGlobalChatVisible(bool visible);

 private slots:
  void on_btnSend_clicked();
  void on_editContent_returnPressed();
  void on_checkBoxShowGlobal_clicked();

 private:
  void _send();

  std::unique_ptr<Ui::ChatInputForm> ui;
  MainWindow* m_mainWindow = nullptr;
};
