// The client against a hostile imitation of the web API: markup (pictures of /dev/zero, file
// links) in every text it sends, file:, bare-path and javascript: addresses, a colour that
// smuggles a style, counts at the int limit and a chat that never ends. The client must stay
// alive, responsive and small, open nothing but http(s) pages, show every text as typed and
// keep the floods bounded.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextFragment>
#include <QTimer>
#include <QToolButton>
#include <climits>
#include <fstream>
#include <memory>
#include <mutex>

#include "tests/ui/HallTestSupport.h"
#include "tests/util/ScriptedHttpServer.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/LoginDialog.h"
#include "ui/dialogs/MapDialog.h"
#include "ui/flows/GameFlows.h"
#include "ui/pages/HallForm.h"
#include "ui/pages/MapStoreForm.h"
#include "ui/pages/RoomForm.h"
#include "ui/session/ClientSession.h"
#include "ui/text/QtText.h"
#include "ui/text/SafeTextDocument.h"
#include "ui/widgets/DanmakuFrame.h"
#include "ui/widgets/RoomBriefForm.h"
#include "webtask/api/Client.h"

namespace {

using gt::core::String;
using testing_http::Reply;
using uitest::waitFor;

const QString kImg = QStringLiteral("<img src=/dev/zero>");
// Markup as a hostile service or player writes it.
const QString kMarkup =
    QStringLiteral("<b>粗</b><img src=/dev/zero><a href=\"file:///etc/shadow\">链</a>");

// The imitation of the web API; what it answers is set between the steps of a case.
class HostileApi {
 public:
  HostileApi()
      : m_server([this](const gt::net::HttpRequest& request, int) { return _answer(request); }) {}

  QString url(const char* path) const { return QString::fromStdString(m_server.url(path)); }

  void setLogin(int code, const QString& message, const QString& url) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_loginCode = code;
    m_loginMessage = message;
    m_loginUrl = url;
  }
  void setFlood(bool flood) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_flood = flood;
  }
  int chatRequests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_chatRequests;
  }

 private:
  static Reply json(QJsonObject object) {
    if (!object.contains(QStringLiteral("code"))) object.insert(QStringLiteral("code"), 0);
    const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return Reply{testing_http::response(200, "OK", body.toStdString()), 0, 0, false, false};
  }

  QJsonObject _player(int userId) const {
    return {{"id", userId}, {"room_id", 5},    {"user_id", userId},
            {"name", kImg}, {"nick", kMarkup}, {"status", 0}};
  }

  Reply _answer(const gt::net::HttpRequest& request) {
    std::lock_guard<std::mutex> guard(m_lock);
    const std::string path = request.uri.toStdString();
    if (path.rfind("/desc", 0) == 0) {
      return Reply{testing_http::response(
                       200, "OK",
                       "<html><body><p>说明<img src=\"/dev/zero\"><a href=\"file:///etc/passwd\">"
                       "本地</a><a href=\"https://example.org/\">网页</a></p></body></html>"),
                   0, 0, false, false};
    }
    if (path.rfind("/user_api/", 0) != 0)
      return Reply{testing_http::response(404, "Not Found", ""), 0, 0, false, false};
    const auto form = gt::net::URL::parseQuery(String::fromUtf8(request.content));
    const QString action = toQString(form.get(u"do"));
    const int maxInt = INT_MAX;
    if (action == QStringLiteral("login")) {
      return json({{"code", m_loginCode},
                   {"msg", m_loginMessage},
                   {"session_id", "s1"},
                   {"url", m_loginUrl},
                   {"new_version", "0.0.1"}});
    }
    if (action == QStringLiteral("query_current_user")) {
      return json({{"user", QJsonObject{{"id", 1},
                                        {"name", kMarkup},
                                        {"nick", kMarkup},
                                        {"coin", maxInt},
                                        {"is_signed", true},
                                        {"room_capacity_card", maxInt},
                                        {"room_join_card", maxInt},
                                        {"global_chat_card", maxInt},
                                        {"nick_change_card", maxInt}}}});
    }
    if (action == QStringLiteral("signin")) return json({{"msg", kMarkup}});
    if (action == QStringLiteral("load_broadcasts")) {
      return json({{"broadcasts",
                    QJsonArray{QJsonObject{{"title", kImg + QStringLiteral("公告")},
                                           {"url", "javascript:alert(1)"},
                                           {"color", "red;background-image:url(/dev/zero)"}}}}});
    }
    if (action == QStringLiteral("enum_game_versions")) {
      return json({{"game_versions", QJsonArray{QJsonObject{{"id", 1},
                                                            {"is_active", true},
                                                            {"number", "<b>1.7.10</b>"},
                                                            {"caption", kImg},
                                                            {"download_url", url("/f.zip")},
                                                            {"upgrade_url", url("/up/")}}}}});
    }
    if (action == QStringLiteral("enum_tunnel_servers")) {
      return json({{"tunnel_servers", QJsonArray{QJsonObject{{"id", 1},
                                                             {"is_active", true},
                                                             {"caption", kMarkup},
                                                             {"desc", kMarkup},
                                                             {"level", 1},
                                                             {"level_desc", kMarkup},
                                                             {"domain", "127.0.0.1"},
                                                             {"connect_port", 1}}}}});
    }
    if (action == QStringLiteral("enum_room_briefs")) {
      QJsonArray rooms;
      for (int i = 0; i < HallForm::ROOMS_PER_PAGE; ++i) {
        rooms.append(QJsonObject{{"id", 100 + i},
                                 {"caption", kMarkup + QString::number(i)},
                                 {"capacity", maxInt},
                                 {"has_pwd", i % 2 == 0},
                                 {"game_version_id", 1},
                                 {"guests", maxInt},
                                 {"host_status", 2},
                                 {"ping", maxInt}});
      }
      return json({{"room_briefs", rooms}, {"total", maxInt}});
    }
    if (action == QStringLiteral("enum_game_map_types"))
      return json({{"game_map_types", QJsonArray{kImg, kMarkup}}});
    if (action == QStringLiteral("enum_game_maps")) {
      QJsonArray maps;
      for (int i = 0; i < MapStoreForm::PAGE_SIZE; ++i) {
        maps.append(QJsonObject{{"id", 200 + i},
                                {"is_active", true},
                                {"type", kImg},
                                {"version_numbers", "1.7.*"},
                                {"caption", kMarkup + QString::number(i)},
                                {"downloads", maxInt},
                                {"download_url", url("/m.zip")},
                                {"img_main_url", url("/img.png")},
                                {"desc_url", url("/desc")}});
      }
      return json({{"game_maps", maps}, {"total", maxInt}});
    }
    if (action == QStringLiteral("query_room")) {
      return json({{"room", QJsonObject{{"id", 5},
                                        {"game_version_id", 1},
                                        {"caption", kMarkup},
                                        {"capacity", maxInt},
                                        {"has_pwd", false},
                                        {"host", _player(99)},
                                        {"guests", QJsonArray{_player(1), _player(2)}},
                                        {"tunnel_server_id", 1},
                                        {"tunnel_protocol", "tcp"},
                                        {"tunnel_domain", "127.0.0.1"},
                                        {"tunnel_bind_port", 1},
                                        {"tunnel_connect_port", 1},
                                        {"tunnel_key", "k"},
                                        {"ping", maxInt}}}});
    }
    if (action == QStringLiteral("recv_chat_message")) {
      ++m_chatRequests;
      if (!m_flood) return json({{"code", 1}, {"msg", "none"}});
      // Always one more: the next identifier, a global line and a room line in turn.
      const long long next = form.get(u"last_chat_message_id").toLongLong() + 1;
      return json({{"chat_message", QJsonObject{{"id", next},
                                                {"type", static_cast<int>(next % 2)},
                                                {"room_id", 5},
                                                {"sender_nick", kMarkup},
                                                {"content", kMarkup + QString::number(next)}}}});
    }
    return json({});
  }

  mutable std::mutex m_lock;
  int m_loginCode = 0;
  QString m_loginMessage;
  QString m_loginUrl;
  bool m_flood = false;
  int m_chatRequests = 0;
  // Last: its threads call _answer until it is destroyed.
  testing_http::ScriptedHttpServer m_server;
};

// The pictures a laid-out document holds.
int imagesIn(QTextDocument& document) {
  int images = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it)
      images += it.fragment().charFormat().isImageFormat() ? 1 : 0;
  }
  return images;
}

// What a walk of a window's widgets found.
struct Walk {
  QStringList rendered;  // texts that Qt would read as markup and that hold a picture
  int literal = 0;       // texts that show the hostile markup as typed
};

// Reads text as Qt reads a label or tooltip of the given format; records what it finds.
void inspect(const QString& where, const QString& text, Qt::TextFormat format, Walk* walk) {
  if (text.isEmpty()) return;
  const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
  if (!rich) {
    if (text.contains(kImg)) ++walk->literal;
    return;
  }
  SafeTextDocument document;
  document.setHtml(text);
  document.setTextWidth(300);
  (void)document.documentLayout()->documentSize();
  if (imagesIn(document) > 0 || document.refusedResources() > 0)
    walk->rendered.append(where + QStringLiteral(": ") + text.left(120));
  else if (document.toPlainText().contains(kImg))
    ++walk->literal;
}

// Every label, button and tooltip under root (root included).
void walkWidgets(QWidget* root, Walk* walk) {
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : widgets) {
    const QString name = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') +
                         widget->objectName();
    if (auto* label = qobject_cast<QLabel*>(widget))
      inspect(name, label->text(), label->textFormat(), walk);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      // Buttons draw their text plainly.
      if (button->text().contains(kImg)) ++walk->literal;
    }
    inspect(name + QStringLiteral(" tooltip"), widget->toolTip(), Qt::AutoText, walk);
  }
}

class HostileServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_folders = std::make_unique<uitest::ClientFolders>(m_unused);
    m_folders->setConfig("server.api", m_api.url("/user_api/").toStdString());
    m_folders->setConfig("server.site", m_api.url("/").toStdString());
    m_folders->setConfig("server.download", m_api.url("/").toStdString());
  }

  uitest::Service m_unused;  // never started: the folders point at the imitation instead
  HostileApi m_api;
  std::unique_ptr<uitest::ClientFolders> m_folders;
  uitest::ModalAnswerer m_answerer;
  uitest::UrlRecorder m_browser;
};

TEST_F(HostileServiceTest, LoginRepliesOpenOnlyWebPagesAndShowTheirTextAsTyped) {
  webtask::Client client(String::fromUtf8(m_folders->dataDir()),
                         String::fromUtf8(m_folders->appDir()));
  const struct {
    const char* url;
    bool opened;
  } cases[] = {{"file:///usr/bin/xterm", false},
               {"/usr/bin/xterm", false},
               {"FILE:///etc/shadow", false},
               {"javascript:alert(1)", false},
               {"xterm -e id", false},
               {"http:/usr/bin/xterm", false},
               {"http://127.0.0.1:1/notice?a=1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    m_browser.urls.clear();
    m_api.setLogin(7, kMarkup, QString::fromUtf8(c.url));
    ClientSession session(&client);
    LoginDialog dialog(&session, false, nullptr);
    dialog.findChild<QLineEdit*>(QStringLiteral("editUser"))->setText(QStringLiteral("u"));
    dialog.findChild<QLineEdit*>(QStringLiteral("editPwd"))->setText(QStringLiteral("p"));
    bool plain = false;
    m_answerer.act([&](QWidget* box) {
      auto* info = box->findChild<QLabel*>(QStringLiteral("labelInfo"));
      plain = info && info->textFormat() == Qt::PlainText && !info->openExternalLinks();
      // A click on what would have been a link opens nothing, not even a web page.
      if (info) {
        emit info->linkActivated(QStringLiteral("file:///etc/shadow"));
        emit info->linkActivated(QStringLiteral("http://127.0.0.1:1/link"));
      }
      if (c.opened) uitest::screenshot(box, QStringLiteral("trust_message_dialog"));
      box->findChild<QPushButton*>(QStringLiteral("btn_2"))->click();
    });
    dialog.show();
    dialog.findChild<QPushButton*>(QStringLiteral("btnLogin"))->click();
    // The login runs on a worker: the notice comes with its answer.
    ASSERT_TRUE(waitFor([&] { return m_answerer.pending() == 0 && !dialog.isLoggingIn(); }));
    ASSERT_FALSE(m_answerer.seen.empty());
    EXPECT_EQ(m_answerer.seen.back().text, kMarkup);
    EXPECT_TRUE(plain);
    if (c.opened) {
      ASSERT_EQ(m_browser.urls.size(), 1);
      EXPECT_EQ(m_browser.urls[0].toString(), QString::fromUtf8(c.url));
    } else {
      EXPECT_TRUE(m_browser.urls.isEmpty()) << m_browser.urls[0].toString().toStdString();
    }
  }
}

TEST_F(HostileServiceTest, TheWindowShowsMarkupAsTypedClampsCountsAndSurvivesAChatFlood) {
  const long before = uitest::residentMiB();
  m_api.setLogin(0, QString(), QString());
  auto window = halltest::loggedInWindow(m_answerer, *m_folders, "u", "p");
  ASSERT_TRUE(window->isVisible());
  window->roomForm()->setGuestListenAddress(
      gt::net::SocketAddress(gt::net::IpAddress::resolve(u"127.0.0.1"), e2e::freeTcpPort()));
  HallForm* hall = window->hallForm();
  ASSERT_TRUE(waitFor([&] { return hall->roomBriefForm(0)->isVisibleTo(hall); }));

  // Counts at the int limit read sensibly: 64-bit arithmetic, then clamped.
  EXPECT_EQ(hall->findChild<QLabel*>(QStringLiteral("labelPage"))->text(),
            QStringLiteral("1/134217728"));
  EXPECT_EQ(hall->roomBriefForm(0)->findChild<QLabel*>(QStringLiteral("labelPlayers"))->text(),
            QStringLiteral("玩家:999999999/999999999"));
  EXPECT_EQ(window->mapStoreForm()->findChild<QLabel*>(QStringLiteral("labelPage"))->text(),
            QStringLiteral("1/178956971"));
  auto* caption = hall->roomBriefForm(0)->findChild<QLabel*>(QStringLiteral("labelCaption"));
  EXPECT_EQ(caption->text(), kMarkup + QStringLiteral("0"));

  // The announcement: our template, the title escaped, the smuggled style refused, and its
  // javascript: link opens nothing.
  auto* broadcast = window->findChild<QLabel*>(QStringLiteral("labelBroadcast"));
  ASSERT_TRUE(waitFor([&] { return broadcast->text().contains(QStringLiteral("公告")); }));
  EXPECT_FALSE(broadcast->text().contains(QStringLiteral("background")));
  EXPECT_TRUE(broadcast->text().contains(QStringLiteral("color:#F2B632")));
  emit broadcast->linkActivated(QStringLiteral("javascript:alert(1)"));

  // The room page of a room whose every text is markup.
  window->setCurrentRoomId(5);
  EXPECT_TRUE(halltest::settle(window.get()));
  RoomForm* room = window->roomForm();
  ASSERT_TRUE(waitFor([&] {
    return room->findChild<QLabel*>(QStringLiteral("labelCaption"))->text().contains(kImg);
  }));

  // The chat never ends: the window takes a few lines per tick, keeps a screenful of floating
  // messages, drops the rest with their identifiers, and keeps answering.
  m_api.setFlood(true);
  QElapsedTimer flood;
  flood.start();
  QElapsedTimer sinceBeat;
  sinceBeat.start();
  qint64 longestGap = 0;
  int mostFrames = 0;
  QTimer beat;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    longestGap = std::max(longestGap, sinceBeat.restart());
    mostFrames = std::max(mostFrames, static_cast<int>(window->danmakuFrames().count()));
  });
  beat.start(10);
  // Global lines only while the hall shows, then room lines too.
  window->setCurrentRoomId(-1);
  EXPECT_TRUE(halltest::settle(window.get()));
  uitest::spin(1500);
  window->setCurrentRoomId(5);
  EXPECT_TRUE(halltest::settle(window.get()));
  uitest::spin(1500);
  beat.stop();
  const qint64 elapsed = flood.elapsed();
  m_api.setFlood(false);
  const int requests = m_api.chatRequests();
  EXPECT_GT(window->lastChatMessageId(), MainWindow::MAX_DANMAKU_FRAMES + 5);
  EXPECT_LE(mostFrames, MainWindow::MAX_DANMAKU_FRAMES);
  EXPECT_GT(mostFrames, 0);
  // Ticks every 100 ms: at most a batch per tick, a few spare for the forced receptions.
  EXPECT_LE(requests, (elapsed / 100 + 5) * MainWindow::MAX_CHAT_MESSAGES_PER_TICK);
  EXPECT_LT(longestGap, 1500);
  EXPECT_GT(room->chatLines().size(), 3);
  for (DanmakuFrame* frame : window->danmakuFrames())
    EXPECT_TRUE(frame->text().startsWith(kMarkup));
  uitest::screenshot(window.get(), QStringLiteral("trust_room_page"));
  window->setCurrentRoomId(-1);
  EXPECT_TRUE(halltest::settle(window.get()));
  uitest::screenshot(window.get(), QStringLiteral("trust_hall"));

  // The widget walk: nothing the service sent was read as markup, in any window.
  Walk walk;
  walkWidgets(window.get(), &walk);
  // The room page again, filled.
  window->setCurrentRoomId(5);
  EXPECT_TRUE(halltest::settle(window.get()));
  ASSERT_TRUE(waitFor([&] {
    return room->findChild<QLabel*>(QStringLiteral("labelCaption"))->text().contains(kImg);
  }));
  walkWidgets(window.get(), &walk);
  // The account dialog, the daily sign-in's box, the room creation dialog (versions and lines)
  // and the question a room of a version not yet downloaded asks (with the version's name).
  window->setCurrentRoomId(-1);
  EXPECT_TRUE(halltest::settle(window.get()));
  QList<QAbstractButton*> opening;
  for (const char* name : {"btnUser", "linkSignin"})
    opening.append(window->findChild<QAbstractButton*>(QString::fromLatin1(name)));
  opening.append(hall->findChild<QAbstractButton*>(QStringLiteral("toolButtonCreateRoom")));
  opening.append(
      hall->roomBriefForm(1)->findChild<QAbstractButton*>(QStringLiteral("toolButtonJoin")));
  for (QAbstractButton* button : opening) {
    ASSERT_NE(button, nullptr);
    m_answerer.act([&](QWidget* dialog) {
      walkWidgets(dialog, &walk);
      if (auto* no = dialog->findChild<QPushButton*>(QStringLiteral("btn_2"))) {
        no->click();
      } else if (auto* asDialog = qobject_cast<QDialog*>(dialog)) {
        asDialog->reject();
      }
    });
    button->click();
    // The daily sign-in's box comes with the service's answer, from a worker.
    EXPECT_TRUE(waitFor([&] { return m_answerer.pending() == 0; }))
        << button->objectName().toStdString();
  }
  const size_t seen = m_answerer.seen.size();
  ASSERT_GE(seen, 4u);
  EXPECT_TRUE(m_answerer.seen[seen - 1].text.contains(kImg));
  EXPECT_EQ(window->currentRoomId(), -1);
  // The map dialog with a description full of pictures and file links.
  webtask::GameMap map;
  map.caption = fromQString(kMarkup);
  map.desc_url = gt::net::URL(fromQString(m_api.url("/desc")));
  MapDialog mapDialog(map, &window->flows(), window.get());
  mapDialog.show();
  ASSERT_TRUE(waitFor([&] { return mapDialog.isDescriptionLoaded(); }, 15000));
  auto* description = mapDialog.findChild<QTextEdit*>(QStringLiteral("textEditDesc"));
  auto* safe = qobject_cast<SafeTextDocument*>(description->document());
  ASSERT_NE(safe, nullptr);
  EXPECT_TRUE(description->toPlainText().startsWith(QStringLiteral("说明")));
  const QString html = description->toHtml();
  EXPECT_TRUE(html.contains(QStringLiteral("https://example.org/")));
  EXPECT_FALSE(html.contains(QStringLiteral("file:")));
  EXPECT_FALSE(html.contains(QStringLiteral("/dev/zero")));
  uitest::screenshot(&mapDialog, QStringLiteral("trust_map_dialog"));
  EXPECT_EQ(safe->refusedResources(), 0);
  EXPECT_EQ(imagesIn(*safe), 0);
  walkWidgets(&mapDialog, &walk);

  EXPECT_TRUE(walk.rendered.isEmpty()) << walk.rendered.join(QLatin1Char('\n')).toStdString();
  // The walk saw the service's texts: room rows, nicks, the account, the versions and lines.
  EXPECT_GT(walk.literal, 30);

  // Nothing was opened at any point, and the window is alive and small.
  EXPECT_TRUE(m_browser.urls.isEmpty()) << m_browser.urls[0].toString().toStdString();
  EXPECT_TRUE(window->isVisible());
  EXPECT_LT(uitest::residentMiB() - before, 400) << before;
}

}  // namespace
