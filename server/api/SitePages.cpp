/*
 * Serves the HTML pages at "/" and "/entry", picked by the target query parameter: a home page, a
 * few fixed information pages, registration and card redemption. handle splits the address, parses
 * query and body, then dispatches; every page goes through _page, which escapes the title and
 * appends the home link. Registration hashes the password and the buy page checks a password
 * through PasswordChecks on the worker pool, so those requests defer their reply and complete it
 * from the callback. Registrations are counted per source address in m_registrations, checked
 * before they are recorded.
 */
#include "server/api/SitePages.h"

#include <time.h>

#include "core/lang/DateTime.h"
#include "server/base/FormText.h"
#include "server/base/ServerLog.h"

namespace gt {
namespace server {

using core::Any;
using core::Dictionary;
using core::String;

namespace {

// Appended by _page to every page, errors included.
const char16_t* const HOME_LINK = u"<p><a href=\"/entry?target=home\">返回首页</a></p>";

// Shown on a GET and repeated under each registration failure; the maxlength values only bind the
// browser, so checkNew has the final word on length.
const char16_t* const REGISTER_FORM =
    u"<form method=\"post\" action=\"/entry?target=reg\">"
    u"<p>用户名：<input name=\"name\" maxlength=\"20\">（3到20个字母、数字或下划线）</p>"
    u"<p>密码：<input name=\"pwd\" type=\"password\" maxlength=\"64\">（至少6位）</p>"
    u"<p>确认密码：<input name=\"pwd2\" type=\"password\" maxlength=\"64\"></p>"
    u"<p>昵称：<input name=\"nick\" maxlength=\"16\">（可不填，默认与用户名相同）</p>"
    u"<p><button type=\"submit\">注册</button></p></form>";

}  // namespace

// Replaces the five HTML-special characters with entities and copies all others unchanged, so text
// can go into element content and double-quoted attributes: a<b"c becomes a&lt;b&quot;c.
String SitePages::escape(const String& text) {
  String out;
  for (char16_t c : text) {
    switch (c) {
      case u'&':
        out += u"&amp;";
        break;
      case u'<':
        out += u"&lt;";
        break;
      case u'>':
        out += u"&gt;";
        break;
      case u'"':
        out += u"&quot;";
        break;
      case u'\'':
        out += u"&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Any status other than 200, 404 and 503 is labelled Bad Request. The title is escaped but body
// goes in as it is, so callers must escape every user or store text they put into body.
void SitePages::_page(HttpReply* reply, int status, const String& title, const String& body) {
  const String reason = status == 200   ? u"OK"
                        : status == 404 ? u"Not Found"
                        : status == 503 ? u"Service Unavailable"
                                        : u"Bad Request";
  reply->setText(status, reason, u"text/html; charset=utf-8",
                 u"<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" +
                     escape(title) + u"</title></head>\n<body><h1>" + escape(title) + u"</h1>\n" +
                     body + u"\n" + HOME_LINK + u"</body></html>\n");
  reply->headers[u"Cache-Control"] = u"no-store";
}

void SitePages::handle(const net::HttpRequest& request, const net::IpAddress& remote,
                       HttpReply* reply) {
  String path = request.uri;
  String queryText;
  // Only the first '?' splits; everything after it, further '?' included, is query text.
  const int mark = path.indexOf(u'?');
  if (mark >= 0) {
    queryText = path.mid(mark + 1, path.length());
    path = path.left(mark);
  }
  const bool post = request.method == u"POST";
  // HEAD is served like GET; methods other than GET, HEAD and POST get a 400 page.
  if (!post && request.method != u"GET" && request.method != u"HEAD") {
    _page(reply, 400, u"请求无效", u"<p>不支持此请求方法。</p>");
    return;
  }
  Dictionary<String> query, form;
  // The query is always parsed, the body only for POST; a NUL in either refuses the whole request.
  if (!FormText::parse(queryText, &query) || (post && !FormText::parse(request.content, &form))) {
    ServerLog::refusal(u"api", u"NUL in a page form", remote.toString());
    _page(reply, 400, u"请求无效", u"<p>表单内容不能包含空字符。</p>");
    return;
  }
  String target = query.get(u"target");
  // "/" without a target is the home page; any path other than "/" and "/entry" clears the target,
  // so "/x?target=help" gets the 404 page while "/?target=help" gets help.
  if (path == u"/" && target.isEmpty()) target = u"home";
  if (path != u"/" && path != u"/entry") target = String();

  if (target == u"reg") {
    _register(post, form, remote, reply);
  } else if (target == u"buy") {
    _buy(post, query, form, remote, reply);
  } else if (target == u"home") {
    _page(reply, 200, u"Vantorel 联机平台",
          u"<p>欢迎来到 Vantorel！在这里与好友通过互联网一起玩局域网世界。</p>"
          u"<ul><li><a href=\"/entry?target=reg\">注册账号</a></li>"
          u"<li><a href=\"/entry?target=buy\">兑换道具卡</a></li>"
          u"<li><a href=\"/entry?target=help\">使用帮助</a></li>"
          u"<li><a href=\"/entry?target=bbs\">社区游戏版块</a></li></ul>");
  } else if (target == u"bbs") {
    _page(reply, 200, u"社区游戏版块",
          u"<p>社区版块正在建设中，欢迎在游戏大厅的聊天中与其他玩家交流。</p>");
  } else if (target == u"help") {
    _page(reply, 200, u"使用帮助",
          u"<ol><li>注册账号并在客户端登录。</li>"
          u"<li>在大厅创建房间，启动游戏并对局域网开放世界。</li>"
          u"<li>好友加入房间并启动游戏后，连接 127.0.0.1:25501 即可进入你的世界。</li>"
          u"<li>每日签到可领取金币，金币可在兑换页面换取道具卡。</li></ol>");
  } else if (target == u"forgot") {
    _page(reply, 200, u"找回密码",
          u"<p>本服务暂不支持在线找回密码，请联系服务器管理员为您重置账号。</p>");
  } else if (target == u"publish_map") {
    _page(reply, 200, u"发布地图",
          u"<p>暂不支持在线发布地图，请将地图文件发送给服务器管理员审核上架。</p>");
  } else {
    _page(reply, 404, u"页面不存在", u"<p>您访问的页面不存在。</p>");
  }
}

void SitePages::_register(bool post, const Dictionary<String>& form, const net::IpAddress& remote,
                          HttpReply* reply) {
  // Checks run cheapest first, and the registration limit comes last, so a mistyped form never
  // counts against the address.
  if (!post) {
    _page(reply, 200, u"注册账号", REGISTER_FORM);
    return;
  }
  // The name is trimmed but the password is used exactly as typed; an empty cleaned nick falls
  // back to the name.
  const String name = String(form.get(u"name")).trim();
  const String pwd = form.get(u"pwd");
  String nick = AccountStore::cleanNick(form.get(u"nick"));
  if (nick.isEmpty()) nick = name;
  if (pwd != form.get(u"pwd2")) {
    _page(reply, 400, u"注册失败", u"<p>两次输入的密码不一致。</p>" + String(REGISTER_FORM));
    return;
  }
  const String reason = m_accounts->checkNew(name, pwd, nick);
  if (!reason.isEmpty()) {
    _page(reply, 400, u"注册失败", u"<p>" + escape(reason) + u"。</p>" + REGISTER_FORM);
    return;
  }
  const String address = remote.toString();
  if (!m_registrations.allowed(address)) {
    ServerLog::refusal(u"api", u"too many registrations from one address", address);
    _page(reply, 400, u"注册失败", u"<p>注册过于频繁，请稍后再试。</p>");
    return;
  }
  m_registrations.record(address);
  // Hashing the password is slow work for a worker; the page answers when it is done.
  HttpDeferredReply later = reply->defer();
  // The account is inserted only once the hash is ready; an insert failure is shown with its own
  // message under the form again.
  const bool queued = m_passwords->hash(pwd, [this, later, name, nick](const String& hash) mutable {
    HttpReply page;
    String error;
    if (m_accounts->insert(name, nick, hash, &error) < 0) {
      _page(&page, 400, u"注册失败", u"<p>" + escape(error) + u"。</p>" + REGISTER_FORM);
    } else {
      _page(&page, 200, u"注册成功",
            u"<p>账号 <b>" + escape(name) + u"</b> 已创建，赠送" +
                String::valueOf(AccountStore::START_COINS) + u"金币。请在客户端登录。</p>");
    }
    later.complete(page);
  });
  // Refused work never calls its callback, so this path completes the deferred reply itself and
  // gives the address its attempt back.
  if (!queued) {
    m_registrations.forgive(address);
    HttpReply page;
    _page(&page, 503, u"注册失败", u"<p>" + escape(PasswordChecks::BUSY_TEXT) + u"。</p>");
    later.complete(page);
  }
}

void SitePages::_buy(bool post, const Dictionary<String>& query, const Dictionary<String>& form,
                     const net::IpAddress& remote, HttpReply* reply) {
  // The client's link carries the session in the address; a name and password are taken from a
  // posted form only, never from an address that ends up in histories and logs.
  const String session = (post ? form : query).get(u"session_id");
  if (!post && (query.contains(u"pwd") || query.contains(u"name")))
    ServerLog::refusal(u"api", u"password in a page address", remote.toString());
  long long userId = -1, chatMark = 0;
  // A live session skips the password check entirely and shows the page for that account.
  if (!session.isEmpty() &&
      m_accounts->useSession(session, static_cast<long long>(time(nullptr)),
                             m_options.sessionTimeoutSeconds, &userId, &chatMark)) {
    _buyPage(userId, post, form, session, String(), reply);
    return;
  }
  const String name = form.get(u"name");
  // Without a posted name the page is drawn anonymously; on a POST that yields the notice that the
  // login expired or the credentials are wrong.
  if (!post || name.isEmpty()) {
    _buyPage(-1, post, form, session, String(), reply);
    return;
  }
  HttpDeferredReply later = reply->defer();
  // form and session are captured by value because the answer comes after handle has returned.
  // WRONG leaves the refusal empty and the account at -1, so _buyPage shows its wrong-credentials
  // notice.
  m_passwords->check(
      name, form.get(u"pwd"), remote,
      [this, later, post, form, session](PasswordChecks::Result result, long long account) mutable {
        String refusal;
        if (result == PasswordChecks::Result::LIMITED) {
          refusal = String(PasswordChecks::LIMITED_TEXT) + u"。";
        } else if (result == PasswordChecks::Result::BUSY) {
          refusal = String(PasswordChecks::BUSY_TEXT) + u"。";
        }
        HttpReply page;
        _buyPage(account, post, form, session, refusal, &page);
        later.complete(page);
      });
}

void SitePages::_buyPage(long long userId, bool post, const Dictionary<String>& form,
                         const String& session, const String& refusal, HttpReply* reply) {
  String notice;
  int status = 200;
  // A refusal (limited or busy) wins over everything: nothing is bought and the page is a 400.
  if (!refusal.isEmpty()) {
    notice = refusal;
    status = 400;
  } else if (post) {
    const AccountStore::Card* card = AccountStore::findCard(form.get(u"card"));
    long long count = 0;
    if (userId < 0) {
      notice = u"登录已失效或用户名、密码错误。";
      status = 400;
    } else if (!card || !FormText::number(form.get(u"count"), &count) || count < 1 || count > 99) {
      notice = u"请选择道具卡，数量为1到99。";
      status = 400;
    } else if (!m_accounts->buyCards(userId, *card, static_cast<int>(count))) {
      notice = u"金币不足，兑换失败。";
      status = 400;
    } else {
      notice = u"兑换成功：" + String(card->title) + u" × " + String::valueOf(count) + u"。";
    }
  }
  String body;
  if (!notice.isEmpty()) body += u"<p><b>" + escape(notice) + u"</b></p>";
  Dictionary<Any> user;
  // record fills nick, coin and each card column for the account; an unknown account or -1 leaves
  // the page without a balance.
  const bool known =
      userId >= 0 && m_accounts->record(userId, core::DateTime::now().toDateString(), &user);
  if (known) {
    body += u"<p>" + escape(user.get(u"nick").toString()) + u"，您现有金币 " +
            user.get(u"coin").toString() + u" 枚。</p><ul>";
    for (const AccountStore::Card& card : AccountStore::CARDS)
      body += u"<li>" + String(card.title) + u"：" + user.get(card.column).toString() + u" 张</li>";
    body += u"</ul>";
  }
  body += u"<form method=\"post\" action=\"/entry?target=buy\">";
  // Only a known account with a session gets the hidden session field; a password login gets the
  // name and password fields again, so each later purchase checks the password anew.
  if (known && !session.isEmpty()) {
    body += u"<input type=\"hidden\" name=\"session_id\" value=\"" + escape(session) + u"\">";
  } else {
    body +=
        u"<p>用户名：<input name=\"name\"></p>"
        u"<p>密码：<input name=\"pwd\" type=\"password\"></p>";
  }
  body += u"<p>道具卡：<select name=\"card\">";
  for (const AccountStore::Card& card : AccountStore::CARDS)
    body += u"<option value=\"" + String(card.column) + u"\">" + String(card.title) + u" — " +
            String::valueOf(card.price) + u"金币</option>";
  body +=
      u"</select> 数量：<input name=\"count\" value=\"1\" size=\"3\"></p>"
      u"<p><button type=\"submit\">兑换</button></p></form>";
  _page(reply, status, u"兑换道具卡", body);
}

}  // namespace server
}  // namespace gt
