/*
 * Checks a typed service address rule by rule and stops at the first broken one with an empty
 * result and its reason; an address that passes is parsed by URL and written back with the scheme
 * in lower case and a default path.
 */
#include "webtask/api/ServiceAddress.h"

#include "net/http/URL.h"

namespace webtask {

using gt::core::String;

namespace {

String fail(String* reason, const char16_t* why) {
  if (reason) *reason = String(why);
  return String();
}

bool isNameUnit(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
         c == u'.' || c == u'-';
}

}  // namespace

String ServiceAddress::normalized(const String& text, String* reason) {
  String trimmed = text;
  trimmed.trim();
  if (trimmed.isEmpty()) return fail(reason, u"地址是空的");
  if (trimmed.length() > MAX_LENGTH) return fail(reason, u"地址太长");
  // Whitespace and control characters are refused before parsing, so URL never sees them.
  for (char16_t c : trimmed) {
    if (c <= 0x20 || c == 0x7F) return fail(reason, u"地址里不能有空格或控制字符");
  }
  if (!trimmed.toLower().startsWith(String(u"http://"))) {
    return fail(reason, trimmed.toLower().startsWith(String(u"https://"))
                            ? u"不支持 https，请使用 http:// 地址"
                            : u"地址要以 http:// 开头");
  }
  gt::net::URL url(trimmed);
  if (!url.fragment.isEmpty() || !url.query.isEmpty())
    return fail(reason, u"地址不能带 ? 或 # 之后的部分");
  const String name = url.host.beforeFirst(u':');
  if (name.isEmpty()) return fail(reason, u"地址缺少主机名");
  if (name.contains(u'@')) return fail(reason, u"地址不能带用户名");
  for (char16_t c : name) {
    if (!isNameUnit(c)) return fail(reason, u"主机名只能由字母、数字、点和减号组成");
  }
  if (url.host.contains(u':')) {
    const String port = url.host.afterFirst(u':');
    int value = 0;
    // Only digits count, and the limit is checked before each new digit is added, so the value
    // cannot overflow: "70000" ends the loop and fails below, while "700000" fails at its sixth
    // digit.
    for (char16_t c : port) {
      if (c < u'0' || c > u'9' || value > 65535) return fail(reason, u"端口必须是 1 到 65535");
      value = value * 10 + (c - u'0');
    }
    if (port.isEmpty() || value < 1 || value > 65535) return fail(reason, u"端口必须是 1 到 65535");
  }
  if (url.path.isEmpty()) url.path = String(u"/");
  url.protocol = String(u"http");
  if (reason) reason->clear();
  return url.toString();
}

}  // namespace webtask
