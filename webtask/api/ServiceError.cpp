/*
 * Turns the outcome of an ApiClient call into a ServiceError, and that into one sentence for the
 * player. The function of picks the kind in a fixed order, and text builds the sentence from the
 * kind, the address and the kept code and detail, which cleanDetail has already bounded.
 */
#include "webtask/api/ServiceError.h"

namespace webtask {

using gt::core::String;
using gt::util::HttpFailure;

namespace {

// Text from the network reaches the player as one bounded line.
String cleanDetail(const String& text) {
  // Each control unit becomes a space, and copying stops at DETAIL_LIMIT units; trimming
  // afterwards can leave the text shorter.
  String out;
  for (char16_t unit : text) {
    if (out.length() >= ServiceError::DETAIL_LIMIT) break;
    out += (unit < 0x20 || unit == 0x7F) ? u' ' : unit;
  }
  return out.trim();
}

ServiceError::Kind kindOf(HttpFailure failure) {
  switch (failure) {
    case HttpFailure::None:
      return ServiceError::Kind::None;
    case HttpFailure::Cancelled:
      return ServiceError::Kind::Cancelled;
    case HttpFailure::NameNotResolved:
      return ServiceError::Kind::NameNotResolved;
    case HttpFailure::Refused:
      return ServiceError::Kind::Refused;
    case HttpFailure::Timeout:
      return ServiceError::Kind::Timeout;
    case HttpFailure::Closed:
      return ServiceError::Kind::Closed;
    case HttpFailure::BadReply:
      return ServiceError::Kind::BadReply;
    case HttpFailure::HttpStatus:
      return ServiceError::Kind::HttpStatus;
    case HttpFailure::Unsupported:
      return ServiceError::Kind::Unsupported;
  }
  // Reached only by a value outside the enum, which is then treated as an unreadable answer.
  return ServiceError::Kind::BadReply;
}

}  // namespace

ServiceError::ServiceError(Kind kind, const String& address, int code, const String& detail)
    : m_kind(kind), m_address(address), m_code(code), m_detail(cleanDetail(detail)) {}

ServiceError ServiceError::of(const ApiClient& api, bool ok) {
  const String address = api.endpoint().host;
  if (ok) return ServiceError();
  // A transport failure wins. HttpStatus keeps the status and the reason, and the other kinds keep
  // only the address.
  const Kind kind = kindOf(api.failure());
  if (kind == Kind::HttpStatus)
    return ServiceError(kind, address, api.httpStatus(), api.httpReason());
  if (kind != Kind::None) return ServiceError(kind, address);
  // There was no transport failure, yet the call was not ok, so the service answered and said no;
  // its own code and message are kept.
  return ServiceError(Kind::Refusal, address, api.errorCode(), api.errorMessage());
}

String ServiceError::text() const {
  // A placeholder, so that a sentence never names an empty address.
  const String at = m_address.isEmpty() ? String(u"(未设置)") : m_address;
  switch (m_kind) {
    case Kind::None:
      return String();
    case Kind::Cancelled:
      return String(u"操作已取消");
    case Kind::NameNotResolved:
      return u"无法连接服务器 " + at + u"：找不到这个地址";
    case Kind::Refused:
      return u"无法连接服务器 " + at + u"：连接被拒绝";
    case Kind::Timeout:
      return u"服务器 " + at + u" 没有及时回应，请稍后再试";
    case Kind::Closed:
      return u"服务器 " + at + u" 中断了连接，请稍后再试";
    case Kind::BadReply:
      return u"服务器 " + at + u" 的回应无法识别";
    case Kind::HttpStatus: {
      String text = u"服务器 " + at + u" 出错：HTTP " + String::valueOf(m_code);
      if (!m_detail.isEmpty()) text += u" " + m_detail;
      return text;
    }
    case Kind::Unsupported:
      return u"无法连接服务器 " + at + u"：不支持这种地址（仅支持 http）";
    case Kind::Refusal:
      // The service's own message is shown as it is; the sentence with the code appears only when
      // the service sent no message.
      if (!m_detail.isEmpty()) return m_detail;
      return u"服务器 " + at + u" 拒绝了请求（代码 " + String::valueOf(m_code) + u"）";
  }
  return String();
}

}  // namespace webtask
