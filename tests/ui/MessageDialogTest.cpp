// The program's message box in its four kinds: the picture, the buttons the user sees, and what a
// question returns for each way of closing it; the service's text shown plain, and the about box
// the one rich text, its link opened only when it is a web page.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <functional>

#include "tests/ui/UiTestSupport.h"
#include "ui/dialogs/MessageDialog.h"

namespace {

struct Look {
  QString icon;
  bool yesVisible = false;
  QString yesText;
  QString otherText;
  bool yesDefault = false;
  bool otherDefault = false;
};

// Notes what the box shows, then clicks button.
std::function<void(QWidget*)> lookThenClick(Look* look, const char* button) {
  return [look, button](QWidget* dialog) {
    auto* yes = dialog->findChild<QPushButton*>(QStringLiteral("btn_1"));
    auto* other = dialog->findChild<QPushButton*>(QStringLiteral("btn_2"));
    auto* icon = dialog->findChild<QWidget*>(QStringLiteral("imgIcon"));
    ASSERT_TRUE(yes && other && icon);
    look->icon = icon->styleSheet();
    look->yesVisible = yes->isVisible();
    look->yesText = yes->text();
    look->otherText = other->text();
    look->yesDefault = yes->isDefault();
    look->otherDefault = other->isDefault();
    auto* target = dialog->findChild<QAbstractButton*>(QString::fromLatin1(button));
    ASSERT_TRUE(target);
    target->click();
  };
}

TEST(MessageDialogTest, EachKindShowsItsPictureAndButtons) {
  using Show = void (MessageDialog::*)(const QString&, const QString&);
  const struct {
    const char* name;
    Show show;
    const char* picture;
  } kinds[] = {
      {"information", &MessageDialog::showInformation, "icon_information.png"},
      {"success", &MessageDialog::showSuccess, "icon_complete.png"},
      {"warning", &MessageDialog::showWarning, "icon_warning.png"},
  };
  uitest::ModalAnswerer answers;
  // One box, run in every kind, the question first: nothing of one run may stay for the next.
  MessageDialog box(nullptr);
  Look look;
  answers.act(lookThenClick(&look, "btn_1"));
  EXPECT_TRUE(
      box.askQuestion(QStringLiteral("切换帐号"), QStringLiteral("确认要退出当前帐户吗？")));
  EXPECT_EQ(look.icon, QStringLiteral("image: url(:/resources/icon_question.png);"));
  EXPECT_TRUE(look.yesVisible);
  EXPECT_EQ(look.yesText, QStringLiteral("是"));
  EXPECT_EQ(look.otherText, QStringLiteral("否"));
  EXPECT_TRUE(look.yesDefault);
  EXPECT_FALSE(look.otherDefault);

  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    look = Look();
    answers.act(lookThenClick(&look, "btn_2"));
    (box.*kind.show)(QStringLiteral("提示"), QStringLiteral("文字"));
    EXPECT_EQ(look.icon, QStringLiteral("image: url(:/resources/%1);").arg(kind.picture));
    EXPECT_FALSE(look.yesVisible);
    EXPECT_EQ(look.otherText, QStringLiteral("确定"));
    EXPECT_TRUE(look.otherDefault);
    EXPECT_FALSE(look.yesDefault);
  }
  ASSERT_EQ(answers.seen.size(), 4u);
  EXPECT_EQ(answers.seen[3].caption, QStringLiteral("提示"));
  EXPECT_EQ(answers.seen[3].text, QStringLiteral("文字"));
}

TEST(MessageDialogTest, OnlyYesAnswersAQuestion) {
  uitest::ModalAnswerer answers;
  for (auto [button, expected] :
       {std::pair{"btn_1", true}, std::pair{"btn_2", false}, std::pair{"btnClose", false}}) {
    SCOPED_TRACE(button);
    answers.click(QString::fromLatin1(button));
    EXPECT_EQ(
        MessageDialog(nullptr).askQuestion(QStringLiteral("确认"), QStringLiteral("继续吗？")),
        expected);
  }
  EXPECT_EQ(answers.pending(), 0);
}

TEST(MessageDialogTest, OnlyTheAboutBoxIsRichAndItsLinkIsChecked) {
  uitest::ModalAnswerer answers;
  uitest::UrlRecorder browser;
  const QString markup =
      QStringLiteral("<a href=\"http://127.0.0.1:1/x\">链</a><img src=/dev/zero>");
  const struct {
    const char* link;
    bool opened;
  } links[] = {{"http://127.0.0.1:1/site", true}, {"file:///etc/shadow", false}};
  for (const auto& link : links) {
    SCOPED_TRACE(link.link);
    browser.urls.clear();
    // Text from the service: plain, and no link of its own.
    Qt::TextFormat plainFormat = Qt::AutoText;
    answers.act([&](QWidget* dialog) {
      auto* info = dialog->findChild<QLabel*>(QStringLiteral("labelInfo"));
      plainFormat = info->textFormat();
      emit info->linkActivated(QString::fromLatin1(link.link));
      dialog->findChild<QPushButton*>(QStringLiteral("btn_2"))->click();
    });
    MessageDialog(nullptr).showWarning(QStringLiteral("错误"), markup);
    EXPECT_EQ(plainFormat, Qt::PlainText);
    EXPECT_TRUE(browser.urls.isEmpty());
    // The program's own about box: rich, its link through the checked opener.
    Qt::TextFormat richFormat = Qt::AutoText;
    answers.act([&](QWidget* dialog) {
      auto* info = dialog->findChild<QLabel*>(QStringLiteral("labelInfo"));
      richFormat = info->textFormat();
      emit info->linkActivated(QString::fromLatin1(link.link));
      dialog->findChild<QPushButton*>(QStringLiteral("btn_2"))->click();
    });
    MessageDialog(nullptr).showRichInformation(
        QStringLiteral("关于本软件"),
        QStringLiteral("<a href=\"%1\">Vantorel</a><br>版本").arg(QString::fromLatin1(link.link)));
    EXPECT_EQ(richFormat, Qt::RichText);
    ASSERT_EQ(browser.urls.size(), link.opened ? 1 : 0);
    if (link.opened) {
      EXPECT_EQ(browser.urls[0].toString(), QString::fromLatin1(link.link));
    }
  }
}

}  // namespace
