/*
 * Shows the session's account and keeps it current. The cached account shows at once, _refresh
 * asks the session to poll the account, and each accountChanged redraws the labels. Renaming runs
 * through local checks and two confirmations before one service call. The answer to that call
 * enables the link again and refreshes the account.
 */
#include "ui/dialogs/UserDialog.h"

#include "core/lang/Assert.h"
#include "ui/ServicePages.h"
#include "ui/dialogs/ChangeNickDialog.h"
#include "ui/dialogs/MessageDialog.h"
#include "ui/session/ClientSession.h"
#include "ui/text/QtText.h"
#include "ui/widgets/WindowMove.h"
#include "ui_UserDialog.h"

UserDialog::UserDialog(ClientSession* session, std::function<bool()> switchAccount, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      ui(new Ui::UserDialog),
      m_session(session),
      m_switchAccount(std::move(switchAccount)) {
  GT_ASSERT(m_session);
  setAttribute(Qt::WA_TranslucentBackground);
  ui->setupUi(this);
  // The account as last read shows at once; a fresh reading follows when it comes.
  connect(m_session, &ClientSession::accountChanged, this,
          [this](const webtask::User& user) { _show(user); });
  _show(m_session->currentUser());
  _refresh();
}

UserDialog::~UserDialog() = default;

void UserDialog::_refresh() {
  m_session->refresh(PollKind::Account);
}

void UserDialog::_show(const webtask::User& user) {
  ui->labelUserName->setText(toQString(user.name));
  ui->labelNick->setText(toQString(user.nick));
  ui->labelCoin->setText(QString::number(user.coin));
  ui->labelCards->setText(QStringLiteral("挤房卡(%1)  扩房卡(%2)  弹幕卡(%3)")
                              .arg(user.room_join_card)
                              .arg(user.room_capacity_card)
                              .arg(user.global_chat_card));
}

void UserDialog::on_btnRefresh_clicked() {
  _refresh();
}

void UserDialog::on_linkBuy_clicked() {
  servicepages::openWithSession(*m_session, servicepages::sitePage(m_session->client(), u"buy"));
}

void UserDialog::on_btnMore_clicked() {
  servicepages::openWithSession(*m_session, servicepages::sitePage(m_session->client(), u"home"));
}

void UserDialog::on_linkLogout_clicked() {
  // An empty callback does nothing; the dialog closes only when the switch reports that it
  // happened.
  if (m_switchAccount && m_switchAccount()) close();
}

void UserDialog::on_linkModifyNick_clicked() {
  // Read from the last known account, so the count is as of the last reading. A count of 0, for
  // example, stops here with a notice and sends no request.
  const int left = m_session->currentUser().nick_change_card;
  if (left < 1) {
    MessageDialog(this).showInformation(QStringLiteral("提示"),
                                        QStringLiteral("角色名称修改机会已用完。"));
    return;
  }
  if (!MessageDialog(this).askQuestion(
          QStringLiteral("修改角色名称"),
          QStringLiteral("您还有%1次修改机会，确定要修改吗?").arg(left))) {
    return;
  }
  ChangeNickDialog input(this);
  if (!input.inputNick()) return;
  const QString nick = input.nick();
  if (nick.isEmpty()) {
    MessageDialog(this).showInformation(QStringLiteral("提示"), QStringLiteral("名称不能为空。"));
    return;
  }
  if (!MessageDialog(this).askQuestion(QStringLiteral("确认"),
                                       QStringLiteral("确认修改游戏角色名称为：“%1”?").arg(nick))) {
    return;
  }
  const gt::core::String newNick = fromQString(nick);
  // Disabled while the request is out, so a second click cannot send another one. The answer's
  // handler enables it again on success and on failure.
  ui->linkModifyNick->setEnabled(false);
  m_session->call<bool>(
      [newNick](webtask::ApiClient& api, bool* changed) {
        *changed = api.modifyCurrentUserNick(newNick);
        return *changed;
      },
      [this, nick](const ServiceResult<bool>& result) {
        ui->linkModifyNick->setEnabled(true);
        if (!result.ok()) {
          MessageDialog(this).showWarning(QStringLiteral("错误"), toQString(result.error.text()));
          return;
        }
        MessageDialog(this).showSuccess(QStringLiteral("完成"),
                                        QStringLiteral("游戏角色名称游戏修改成功!\r\n") + nick);
        // Reads the account again so the new name and the spent card show.
        _refresh();
      },
      0, this);
}

void UserDialog::mousePressEvent(QMouseEvent* event) {
  if (!startMoveFromStrip(this, event, ui->imgBanner)) QDialog::mousePressEvent(event);
}

void UserDialog::on_btnClose_clicked() {
  close();
}

void UserDialog::on_btnCancel_clicked() {
  close();
}
