/*
 * Sends raw HTTP/1.1 requests to a server on the loopback address and reads back one response,
 * framed by its Content-Length. rawExchange does all the socket work, while postForm and get only
 * build request text for it, and postForm takes its body from encode. ApiClient wraps postForm for
 * the JSON endpoint and turns a non-200 or unparsable reply into an empty dictionary. signUp and
 * login both use "pw-" plus the name as the password, so any account made by signUp can be logged
 * into later.
 */
#include "tests/server/ApiTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

#include "core/lang/Json.h"
#include "net/http/URL.h"

namespace apitest {

using gt::core::Any;
using gt::core::Dictionary;
using gt::core::String;

HttpResult rawExchange(int port, const std::string& request, const std::string& source) {
  HttpResult result;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return result;
  // Ten-second timeouts on both directions make a silent server end each send or recv loop with n
  // <= 0 instead of blocking forever.
  timeval tv{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  if (!source.empty()) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    // Binding before connect fixes the local address; an address that inet_pton rejects or bind
    // refuses returns with status -1.
    if (inet_pton(AF_INET, source.c_str(), &from.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd);
      return result;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return result;
  }
  // A server may answer (413, 431) before reading everything; a short send is fine then.
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string data;
  char buf[16384];
  size_t end;
  // Reads until the blank line ending the headers; any bytes past it are already body and stay in
  // data.
  while ((end = data.find("\r\n\r\n")) == std::string::npos) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      close(fd);
      return result;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  result.headers = data.substr(0, end + 4);
  data.erase(0, end + 4);
  // Header names in any case: a load balancer may send them in lower case.
  size_t length = 0;
  std::string lower = result.headers;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Lower-casing keeps every offset the same, so at + 16 skips "content-length: " in the original
  // headers too; with no such header the length stays 0 and the body is empty.
  const size_t at = lower.find("content-length: ");
  if (at != std::string::npos) length = std::stoul(result.headers.substr(at + 16));
  while (data.size() < length) {
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  // A body shorter than announced counts as no complete response: status stays -1 and body stays
  // empty.
  if (data.size() < length) return result;
  result.body = data.substr(0, length);
  // The code starts after "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200; headers of 12 characters or
  // fewer leave status at -1.
  if (result.headers.size() > 12) result.status = std::atoi(result.headers.c_str() + 9);
  return result;
}

std::string encode(const Form& form) {
  std::string out;
  for (const auto& field : form) {
    if (!out.empty()) out += "&";
    // Only values are percent-encoded; names are appended exactly as given.
    out += field.first + "=" +
           gt::net::URL::urlEncode(String::fromUtf8(field.second).toUtf8()).toStdString();
  }
  return out;
}

HttpResult postForm(int port, const std::string& path, const Form& form,
                    const std::string& source) {
  const std::string body = encode(form);
  return rawExchange(port,
                     "POST " + path +
                         " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                         "application/x-www-form-urlencoded; charset=UTF-8\r\n"
                         "Content-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body,
                     source);
}

HttpResult get(int port, const std::string& path) {
  return rawExchange(port,
                     "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
}

Dictionary<Any> ApiClient::call(const Form& form) const {
  Dictionary<Any> reply;
  const HttpResult result = postForm(m_port, "/user_api/?_=12345", form, m_source);
  if (result.status != 200 || !gt::core::Json::parse(String::fromUtf8(result.body), &reply))
    reply.clear();
  return reply;
}

Dictionary<Any> ApiClient::call(const std::string& session, Form form) const {
  form.emplace_back("session_id", session);
  return call(form);
}

int ApiClient::code(const Dictionary<Any>& reply) {
  const Any* value = reply.find(u"code");
  // A failed call, whose reply is empty, also yields -1000.
  return value ? value->toInt() : -1000;
}

std::string ApiClient::signUp(const std::string& name) const {
  const std::string pwd = "pw-" + name;
  // The registration response is ignored; success shows only in whether login returns a session.
  postForm(m_port, "/entry?target=reg", {{"name", name}, {"pwd", pwd}, {"pwd2", pwd}}, m_source);
  return login(name);
}

std::string ApiClient::login(const std::string& name) const {
  const Dictionary<Any> reply =
      call({{"do", "login"}, {"name", name}, {"pwd", "pw-" + name}, {"version", "0.0.1"}});
  return reply.get(u"session_id").toString().toStdString();
}

}  // namespace apitest
