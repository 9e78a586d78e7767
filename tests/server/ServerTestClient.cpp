/*
 * A test client for a server on 127.0.0.1. It encodes form fields with the program's own form
 * encoder, posts them with cpp-httplib, and turns each answer into a THttpResult whose Lines hold
 * the body split at CR LF. Act adds the standard action fields and posts through Post. Login takes
 * the token from the sixth line of a login answer. RawExchange skips httplib: it sends the bytes
 * exactly as given and keeps everything the server sends back. Each call opens its own
 * httplib::Client, so requests share nothing but the port and the path.
 */
#include "ServerTestClient.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "NameValueList.h"
#include "Transport.h"

namespace {

// When httplib gives no result (refused, dropped or timed out), Answered stays false, Status stays
// 0 and there are no lines or headers.
THttpResult FromResult(const httplib::Result& AResult) {
  THttpResult result;
  if (!AResult) return result;
  result.Answered = true;
  result.Status = AResult->status;
  result.Body = AResult->body;
  for (const auto& [name, value] : AResult->headers) result.Headers.emplace_back(name, value);
  QString text = QString::fromUtf8(result.Body.data(), static_cast<qsizetype>(result.Body.size()));
  // One trailing CR LF is dropped before the split, so "OK\r\nx\r\n" gives ["OK", "x"] and not a
  // trailing empty line. An empty body leaves Lines empty instead of [""].
  if (text.endsWith(QStringLiteral("\r\n"))) text.chop(2);
  if (!text.isEmpty()) result.Lines = text.split(QStringLiteral("\r\n"));
  return result;
}

}  // namespace

std::string THttpResult::Header(const std::string& AName) const {
  for (const auto& [name, value] : Headers)
    if (strcasecmp(name.c_str(), AName.c_str()) == 0) return value;
  return {};
}

TServerTestClient::TServerTestClient(int APort, std::string APath)
    : fPort(APort), fPath(std::move(APath)) {}

std::string TServerTestClient::EncodeForm(const TFormList& AFields) {
  TNameValueList fields;
  // Append keeps the given order and any repeated names.
  for (const auto& [name, value] : AFields) fields.Append(name, value);
  return EncodeFormFields(fields).toStdString();
}

THttpResult TServerTestClient::PostBody(const std::string& ABody) const {
  httplib::Client client("127.0.0.1", fPort);
  client.set_read_timeout(60, 0);
  return FromResult(client.Post(fPath.c_str(), ABody, "application/x-www-form-urlencoded"));
}

THttpResult TServerTestClient::Post(const TFormList& AFields) const {
  return PostBody(EncodeForm(AFields));
}

THttpResult TServerTestClient::Act(const QString& ATeam, const QString& AToken,
                                   const QString& AAction, const TFormList& AExtra) const {
  TFormList fields = {{"VDID", ATeam},
                      {"AutoLogin", AToken},
                      {"Action", AAction},
                      {"SyncVersion", "1.8"},
                      {"SyncCapabilities", "1"}};
  // Extra fields come after the standard ones, so a repeated name in AExtra is posted a second
  // time, later in the body.
  fields.insert(fields.end(), AExtra.begin(), AExtra.end());
  return Post(fields);
}

QString TServerTestClient::Login(const QString& ATeam, const QString& AUser,
                                 const QString& APassword) const {
  const THttpResult result =
      Post({{"VDID", ATeam}, {"Username", AUser}, {"Password", APassword}, {"Language", "1"}});
  // QStringList::value gives an empty string past the end, so a short or failed answer gives an
  // empty token instead of reading out of range.
  return result.Lines.value(0) == QLatin1String("OK") ? result.Lines.value(5) : QString();
}

THttpResult TServerTestClient::Get(const std::string& APath,
                                   const std::vector<std::pair<std::string, std::string>>& AHeaders,
                                   bool AHead) const {
  httplib::Client client("127.0.0.1", fPort);
  httplib::Headers headers;
  for (const auto& [n, v] : AHeaders) headers.emplace(n, v);
  return FromResult(AHead ? client.Head(APath.c_str(), headers)
                          : client.Get(APath.c_str(), headers));
}

std::string RawExchange(int APort, const std::string& ARequest) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(APort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  // If socket or connect fails, the answer stays empty and the descriptor is still closed below.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    size_t sent = 0;
    while (sent < ARequest.size()) {
      const ssize_t n = send(fd, ARequest.data() + sent, ARequest.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    char buffer[65536];
    // Reads until the server closes or recv fails. There is no timeout, so the call returns only
    // when the server closes.
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      answer.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return answer;
}
