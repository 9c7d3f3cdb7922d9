#include "ui/widgets/ChatInputForm.h"

#include "core/lang/Assert.h"
#include "ui/MainWindow.h"
#include "ui/ServicePages.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/text/QtText.h"
#include "ui_ChatInputForm.h"
#include "webtask/api/ChatMessage.h"

ChatInputForm::ChatInputForm(QWidget* parent) : QWidget(parent), ui(new Ui::ChatInputForm) {
  ui->setupUi(this);
}

ChatInputForm::~ChatInputForm() = default;

void ChatInputForm::setContext(MainWindow* mainWindow, bool inRoom) {
  GT_ASSERT(mainWindow);
  m_mainWindow = mainWindow;
  ui->checkBoxShowGlobal->setChecked(mainWindow->isGlobalChatVisible());
  ui->comboBoxChannel->clear();
  if (inRoom) ui->comboBoxChannel->addItem(QStringLiteral("房间"), CHANNEL_ROOM);
  ui->comboBoxChannel->addItem(QStringLiteral("弹幕"), CHANNEL_DANMAKU);
  ui->comboBoxChannel->setCurrentIndex(0);
}

void ChatInputForm::setGlobalChatVisible(bool visible) {
  ui->checkBoxShowGlobal->setChecked(visible);
}

void ChatInputForm::on_checkBoxShowGlobal_clicked() {
  if (m_mainWindow) m_mainWindow->setGlobalChatVisible(ui->checkBoxShowGlobal->isChecked());
}

void ChatInputForm::on_btnSend_clicked() {
  _send();
}

void ChatInputForm::on_editContent_returnPressed() {
  _send();
}

void ChatInputForm::_send() {
  if (!m_mainWindow) return;
  QString text = ui->editContent->text();
  text.remove(QLatin1Char('\r'));
  text.remove(QLatin1Char('\n'));
  text = text.trimmed();
  if (text.isEmpty()) {
    MessageDialog(m_mainWindow)
        .showInformation(QStringLiteral("提示"), QStringLiteral("请输入消息内容。"));
    return;
  }
  const int channel = ui->comboBoxChannel->currentData().toInt();
  int type = webtask::ChatMessage::TYPE_GLOBAL;
  if (channel == CHANNEL_ROOM) {
    if (m_mainWindow->currentRoomId() < 0) {
      MessageDialog(m_mainWindow)
          .showInformation(QStringLiteral("提示"), QStringLiteral("房间未加入"));
      return;
    }
    type = webtask::ChatMessage::TYPE_ROOM;
  } else {
    m_mainWindow->refreshAccount();
    if (m_mainWindow->currentUser().global_chat_card < 1) {
      if (MessageDialog(m_mainWindow)
              .askQuestion(QStringLiteral("使用弹幕卡"),
                           QStringLiteral("弹幕卡已经用完，是否前去兑换？"))) {
        m_mainWindow->openUrl(servicepages::sitePage(m_mainWindow->client(), u"buy"));
      }
      return;
    }
    m_mainWindow->setGlobalChatVisible(true);
  }
  webtask::ApiClient& api = m_mainWindow->client().apiClient();
  if (api.sendChatMessage(type, m_mainWindow->currentRoomId(), fromQString(text))) {
    ui->editContent->clear();
    m_mainWindow->receiveChat();
  } else {
    MessageDialog(m_mainWindow)
        .showInformation(QStringLiteral("提示"), toQString(api.errorMessage()));
  }
}
