/*
 * HTTP front end for the sync service, built on cpp-httplib. The constructor picks plain or TLS
 * serving, sets socket and keep-alive options, and routes the two sync paths, the team page and
 * the download folder; Bind must then be called before Run, which blocks until Stop. A sync
 * request's body is read by hand, decoded from form encoding into TFormFields and handed to
 * TSyncService; the answer goes out whole or, for a listing, streamed from its spool. Configured
 * fail rules and a delay can distort answers, and every request may be written to a JSON request
 * log with masked values.
 */
#include "HttpFrontend.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <errno.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QStringDecoder>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <string_view>
#include <thread>

#include "AnswerSpool.h"
#include "AsciiText.h"
#include "CalveroError.h"
#include "DownloadFolder.h"
#include "ServerStore.h"
#include "SyncService.h"
#include "TeamPage.h"

namespace {

// Returns -1 for a character that is not a hex digit, which makes the escape be copied literally.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Written straight into a buffer of the text's size, which the decoded text
// never exceeds; the plain runs between escapes are found with memchr and
// copied whole (a listing's Data is most of a request).
std::string DecodeComponent(std::string_view AText) {
  // Starts at the input's size because every escape shrinks the text; the string is trimmed at the
  // end.
  std::string out(AText.size(), '\0');
  char* to = out.data();
  const char* from = AText.data();
  const char* const end = from + AText.size();
  const auto find = [end](const char* AFrom, char AWanted) {
    const void* found = std::memchr(AFrom, AWanted, static_cast<size_t>(end - AFrom));
    return found ? static_cast<const char*>(found) : end;
  };
  // The next "%" and "+" are each searched once and searched again only after that one is
  // consumed, so the text is scanned a single time.
  const char* percent = find(from, '%');
  const char* plus = find(from, '+');
  while (true) {
    const char* const stop = std::min(percent, plus);
    std::memcpy(to, from, static_cast<size_t>(stop - from));
    to += stop - from;
    from = stop;
    if (from == end) break;
    int high, low;
    if (*from == '+') {
      *to++ = ' ';
      plus = find(++from, '+');
      continue;
    }
    // At least three characters must remain: "%41" becomes "A", while "%4" at the end or "%zz" is
    // copied as a plain "%".
    if (end - from > 2 && (high = HexValue(from[1])) >= 0 && (low = HexValue(from[2])) >= 0) {
      *to++ = static_cast<char>(high * 16 + low);
      from += 3;
    } else {
      *to++ = *from++;
    }
    percent = find(from, '%');
  }
  out.resize(static_cast<size_t>(to - out.data()));
  return out;
}

// Strict UTF-8 to text; false when the bytes are not UTF-8. The decoder is
// reused for the fields of a request, its state cleared before each.
bool Utf8ToText(QStringDecoder& ADecoder, const std::string& ABytes, QString& AText) {
  // Plain ASCII, the common case, is the same text read as Latin-1.
  if (IsAscii(QByteArrayView(ABytes.data(), static_cast<qsizetype>(ABytes.size())))) {
    AText = QString::fromLatin1(ABytes.data(), static_cast<qsizetype>(ABytes.size()));
    return true;
  }
  // Resetting the state keeps a broken sequence at the end of one field from affecting the next.
  ADecoder.resetState();
  AText = ADecoder.decode(QByteArrayView(ABytes.data(), static_cast<qsizetype>(ABytes.size())));
  return !ADecoder.hasError();
}

// Lenient decoding for the path and headers, which only go to the log and the service as plain
// text.
QString Text(const std::string& ABytes) {
  return QString::fromUtf8(ABytes.data(), ABytes.size());
}

// Closes the connection of a request under the feet of the HTTP library: the
// socket is found by its two addresses and shut down, so the peer gets
// nothing more (a test hook; the library keeps the socket to itself).
void DropConnection(const httplib::Request& ARequest) {
  // Every open descriptor of the process is tried; 0 to 2 are skipped and any descriptor that is
  // not a connected socket fails getsockname or getpeername.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return;
  while (dirent* item = readdir(dir)) {
    const int fd = atoi(item->d_name);
    if (fd <= 2) continue;
    sockaddr_storage local{}, peer{};
    socklen_t localSize = sizeof(local), peerSize = sizeof(peer);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0) continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) continue;
    auto portOf = [](const sockaddr_storage& s) {
      if (s.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(s).sin_port);
      if (s.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(s).sin6_port);
      return uint16_t(0);
    };
    // The match uses the local and peer ports only.
    if (portOf(local) == ARequest.local_port && portOf(peer) == ARequest.remote_port) {
      shutdown(fd, SHUT_RDWR);
      break;
    }
  }
  closedir(dir);
}

const char* kTextType = "text/plain; charset=utf-8";

}  // namespace

// Splits on "&" and "=", and decodes names and values separately, so an encoded "&" or "=" inside
// a value stays data. Empty parts are skipped: "a=1&&b" gives ("a","1") and ("b","").
std::vector<std::pair<std::string, std::string>> DecodeFormBody(const std::string& ABody) {
  std::vector<std::pair<std::string, std::string>> pairs;
  size_t pos = 0;
  while (pos <= ABody.size()) {
    size_t amp = ABody.find('&', pos);
    if (amp == std::string::npos) amp = ABody.size();
    const std::string_view part = std::string_view(ABody).substr(pos, amp - pos);
    if (!part.empty()) {
      const size_t eq = part.find('=');
      if (eq == std::string::npos)
        pairs.emplace_back(DecodeComponent(part), std::string());
      else
        pairs.emplace_back(DecodeComponent(part.substr(0, eq)),
                           DecodeComponent(part.substr(eq + 1)));
    }
    // Running to pos == size + 1 lets the last part, which has no "&" after it, be handled in the
    // loop.
    pos = amp + 1;
  }
  return pairs;
}

// A field that is not UTF-8 is still added with its decoded text; only the result reports the
// failure, and HandleSync then answers NOK.
bool ReadFormFields(const std::string& ABody, TFormFields& AFields) {
  bool valid = true;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  for (const auto& [name, value] : DecodeFormBody(ABody)) {
    QString n, v;
    if (!Utf8ToText(decoder, name, n) || !Utf8ToText(decoder, value, v)) valid = false;
    AFields.Add(n, v);
  }
  return valid;
}

// Store and Service are references, so both must outlive the server; Options is a copy owned here.
struct TVandoraHttpServer::TImpl {
  TServerStore& Store;
  TSyncService& Service;
  THttpOptions Options;
  std::unique_ptr<httplib::Server> Http;
  TFailInjector Failures;
  std::unique_ptr<TRequestLog> Log;
  TDownloadFolder Downloads;

  TImpl(TServerStore& AStore, TSyncService& AService, THttpOptions AOptions)
      : Store(AStore),
        Service(AService),
        Options(std::move(AOptions)),
        Downloads(Options.DownloadDir) {}

  // Does nothing without a log. A null answer omits the key; status 0 stands for a dropped
  // connection.
  void LogRequest(const httplib::Request& ARequest, int AStatus, const QJsonObject& AFields,
                  const QString& AAnswer, const QString& AFault) {
    if (!Log) return;
    QJsonObject entry;
    entry[QStringLiteral("time")] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    entry[QStringLiteral("method")] = Text(ARequest.method);
    entry[QStringLiteral("path")] = Text(ARequest.path);
    entry[QStringLiteral("status")] = AStatus;
    entry[QStringLiteral("fields")] = AFields;
    if (!AAnswer.isNull()) entry[QStringLiteral("answer")] = AAnswer;
    if (!AFault.isEmpty()) entry[QStringLiteral("fault")] = AFault;
    Log->Write(entry);
  }

  void Delay() {
    if (Options.DelayMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(Options.DelayMs));
  }

  static QString FaultName(TFailKind AKind) {
    switch (AKind) {
      case fkHttp500:
        return QStringLiteral("http500");
      case fkDrop:
        return QStringLiteral("drop");
      case fkTruncate:
        return QStringLiteral("truncate");
      case fkCut:
        return QStringLiteral("cut");
    }
    return {};
  }

  // Order: read the body, decode it, decide a fault, delay, then either fault at once or ask the
  // service and send the answer, applying a fault afterwards when it says so.
  void HandleSync(const httplib::Request& ARequest, const httplib::ContentReader& AReader,
                  httplib::Response& AResponse) {
    // The body is read here, not by the library: the library refuses form
    // posts above a few kilobytes, far less than a listing of a large folder.
    std::string requestBody;
    const bool complete = AReader([&](const char* AData, size_t ALength) {
      requestBody.append(AData, ALength);
      // Returning false stops reading, so a body past twice MaxBody is never held whole. With
      // MaxBody 1000, 1500 bytes get a NOK answer and 2500 bytes get 413.
      return requestBody.size() <= Options.MaxBody * 2;
    });
    if (!complete) {
      AResponse.status = 413;
      AResponse.set_content("NOK\r\nThe request is too large\r\n", kTextType);
      LogRequest(ARequest, 413, {}, QStringLiteral("NOK"), {});
      return;
    }
    // A body above the limit is answered "NOK" without being decoded.
    const bool oversize = requestBody.size() > Options.MaxBody;
    TFormFields fields;
    QJsonObject logged;
    bool valid = true;
    if (!oversize) {
      valid = ReadFormFields(requestBody, fields);
      if (Log)
        for (const auto& [n, v] : fields.Items())
          if (!logged.contains(n)) logged[n] = TRequestLog::Masked(n, v);
    }
    const QString action = fields.Value(QStringLiteral("Action"));
    std::optional<TFailDecision> fault;
    if (!Failures.IsEmpty()) fault = Failures.Decide(Text(ARequest.path), action);
    Delay();
    // A fault before handling answers without calling the service, so the store is left untouched.
    if (fault && !fault->After) {
      LogRequest(ARequest, fault->Kind == fkDrop ? 0 : 500, logged, QString(),
                 FaultName(fault->Kind));
      ApplyFault(ARequest, AResponse, fault->Kind, {});
      return;
    }
    TSyncAnswer answer;
    // Shared ownership keeps the spool alive inside the provider after this handler has returned.
    auto spool = std::make_shared<TAnswerSpool>();
    if (oversize)
      answer = {{QStringLiteral("NOK"), QStringLiteral("The request is too large")}};
    else if (!valid)
      answer = {{QStringLiteral("NOK"), QStringLiteral("The request is not valid UTF-8")}};
    else
      answer = Service.Handle(fields, Text(ARequest.get_header_value("Host")), spool.get());
    // Releases the decoded request, which can be large, before the answer is sent.
    fields = TFormFields();
    QByteArray body = answer.Text().toUtf8();
    // Faults need the whole body in memory to cut it, so a spooled answer streams only when no
    // fault applies.
    if (answer.Spooled && !fault) {
      // A listing goes out from its spool, with its length known.
      const QByteArray head = body;
      AResponse.set_content_provider(
          static_cast<size_t>(head.size() + spool->Size()), kTextType,
          [head, spool](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
            const qint64 offset = static_cast<qint64>(AOffset);
            const qint64 length = std::min<qint64>(static_cast<qint64>(ALength), 1 << 20);
            QByteArray chunk;
            if (offset < head.size()) chunk = head.mid(offset, length);
            if (chunk.size() < length)
              chunk +=
                  spool->Read(std::max<qint64>(0, offset - head.size()), length - chunk.size());
            // An empty read ends the transfer, where the library would otherwise keep asking.
            if (chunk.isEmpty()) return false;
            return ASink.write(chunk.constData(), static_cast<size_t>(chunk.size()));
          });
      LogRequest(ARequest, 200, logged, answer.Status(), {});
      return;
    }
    if (answer.Spooled) body += spool->Read(0, spool->Size());
    if (fault) {
      // Truncating and cutting still send status 200; only the body is damaged.
      LogRequest(ARequest, fault->Kind == fkDrop ? 0 : (fault->Kind == fkHttp500 ? 500 : 200),
                 logged, answer.Status(), FaultName(fault->Kind));
      ApplyFault(ARequest, AResponse, fault->Kind, body);
      return;
    }
    AResponse.set_content(body.constData(), static_cast<size_t>(body.size()), kTextType);
    LogRequest(ARequest, 200, logged, answer.Status(), {});
  }

  // fkHttp500 and fkDrop ignore ABody. Truncate sends a shorter but complete response, while Cut
  // announces the full length and then stops.
  void ApplyFault(const httplib::Request& ARequest, httplib::Response& AResponse, TFailKind AKind,
                  const QByteArray& ABody) {
    switch (AKind) {
      case fkHttp500:
        AResponse.status = 500;
        AResponse.set_content("Internal Server Error\n", "text/plain");
        break;
      case fkDrop:
        DropConnection(ARequest);
        break;
      case fkTruncate: {
        // Half of the body and no final line break: the last line ends in the middle.
        QByteArray cut = ABody.left(std::max<qsizetype>(1, ABody.size() / 2));
        if (cut.endsWith('\n')) cut.chop(1);
        AResponse.set_content(cut.constData(), static_cast<size_t>(cut.size()), kTextType);
        break;
      }
      case fkCut: {
        const std::string full = ABody.toStdString();
        AResponse.set_content_provider(full.size(), kTextType,
                                       [full](size_t AOffset, size_t, httplib::DataSink& ASink) {
                                         // Half the body is written on the first call, then false
                                         // ends the connection short of the announced length.
                                         if (AOffset == 0)
                                           ASink.write(full.data(), full.size() / 2);
                                         return false;
                                       });
        break;
      }
    }
  }

  // The page is built from the VDID and AutoLogin query values. no-store and no-referrer keep the
  // token in the URL out of caches and Referer headers, and the log keeps it masked.
  void HandleTeamPage(const httplib::Request& ARequest, httplib::Response& AResponse) {
    Delay();
    const QString team = Text(ARequest.get_param_value("VDID"));
    const QString token = Text(ARequest.get_param_value("AutoLogin"));
    const TTeamPage page = BuildTeamPage(Store, team, token);
    AResponse.status = page.Status;
    AResponse.set_header("Cache-Control", "no-store");
    AResponse.set_header("Referrer-Policy", "no-referrer");
    AResponse.set_content(page.Html.toStdString(), "text/html; charset=utf-8");
    QJsonObject logged;
    logged[QStringLiteral("VDID")] = team;
    logged[QStringLiteral("AutoLogin")] = TRequestLog::Masked(QStringLiteral("AutoLogin"), token);
    LogRequest(ARequest, page.Status, logged, QString(), {});
  }

  void NotFound(const httplib::Request& ARequest, httplib::Response& AResponse) {
    AResponse.status = 404;
    AResponse.set_content("Not Found\n", "text/plain");
    LogRequest(ARequest, 404, {}, QString(), {});
  }

  // Only the 500 and drop faults apply to downloads; truncate and cut are ignored here.
  void HandleDownload(const httplib::Request& ARequest, httplib::Response& AResponse) {
    std::optional<TFailDecision> fault;
    if (!Failures.IsEmpty()) fault = Failures.Decide(Text(ARequest.path), QString());
    Delay();
    if (fault && (fault->Kind == fkHttp500 || fault->Kind == fkDrop)) {
      LogRequest(ARequest, fault->Kind == fkDrop ? 0 : 500, {}, QString(), FaultName(fault->Kind));
      ApplyFault(ARequest, AResponse, fault->Kind, {});
      return;
    }
    // The route's capture holds no "/", and Locate decides whether the name is served at all;
    // anything refused is a plain 404.
    const QString name = Text(ARequest.matches[1]);
    const auto file = Downloads.Locate(name);
    if (!file) {
      NotFound(ARequest, AResponse);
      return;
    }
    // Opened once here; the provider reads the requested pieces from it.
    auto in = std::make_shared<QFile>(*file);
    if (!in->open(QIODevice::ReadOnly)) {
      NotFound(ARequest, AResponse);
      return;
    }
    const qint64 size = in->size();
    AResponse.set_header("Accept-Ranges", "bytes");
    // With a known size, the library asks the provider for the offsets it needs, which is how
    // Range requests are served from the one open file.
    AResponse.set_content_provider(
        static_cast<size_t>(size), TDownloadFolder::ContentType(name).toStdString(),
        [in](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
          if (!in->seek(static_cast<qint64>(AOffset))) return false;
          const QByteArray chunk =
              in->read(static_cast<qint64>(std::min<size_t>(ALength, 1 << 20)));
          if (chunk.isEmpty()) return false;
          return ASink.write(chunk.constData(), static_cast<size_t>(chunk.size()));
        });
    // The requested range goes into the log, so tests can see how a file was fetched.
    QJsonObject range;
    if (ARequest.has_header("Range"))
      range[QStringLiteral("range")] = Text(ARequest.get_header_value("Range"));
    // 206 is logged when the library parsed any range from the request.
    LogRequest(ARequest, ARequest.ranges.empty() ? 200 : 206, range, QString(), {});
  }
};

TVandoraHttpServer::TVandoraHttpServer(TServerStore& AStore, TSyncService& AService,
                                       THttpOptions AOptions)
    : fImpl(std::make_unique<TImpl>(AStore, AService, std::move(AOptions))) {
  TImpl& impl = *fImpl;
  // Fail rules and the log are set up before any route exists, so the first request already sees
  // them.
  for (const TFailRule& rule : impl.Options.FailRules) impl.Failures.AddRule(rule);
  if (!impl.Options.RequestLog.isEmpty())
    impl.Log = std::make_unique<TRequestLog>(impl.Options.RequestLog);
  // Either file alone is an error; both select TLS.
  if (!impl.Options.CertFile.isEmpty() || !impl.Options.KeyFile.isEmpty()) {
    if (impl.Options.CertFile.isEmpty() || impl.Options.KeyFile.isEmpty())
      throw ECalveroError(QStringLiteral("HTTPS needs both --cert and --key"));
    const std::string cert = impl.Options.CertFile.toStdString();
    const std::string key = impl.Options.KeyFile.toStdString();
    impl.Http = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  } else {
    impl.Http = std::make_unique<httplib::Server>();
  }
  if (!impl.Http->is_valid())
    throw ECalveroError(QStringLiteral("The server cannot start (certificate or key unusable?)"));
  httplib::Server& http = *impl.Http;
  // The library's default lets a second server share a port that is in use
  // (SO_REUSEPORT); one port belongs to one server. Only a port left in
  // TIME_WAIT by an earlier run may be taken again.
  http.set_socket_options([](socket_t ASocket) {
    const int yes = 1;
    setsockopt(ASocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // Answers leave at once instead of waiting for more bytes to send.
  http.set_tcp_nodelay(true);
  // A client keeps its connection for all the requests of a run.
  http.set_keep_alive_max_count(1000000);
  // An HTTP/1.0 connection stays open only when the request asks for it with
  // "Connection: Keep-Alive" (so the library reads it); otherwise the answer
  // says that the connection closes, so no client sends into a closed one.
  http.set_post_routing_handler([](const httplib::Request& ARequest, httplib::Response& AResponse) {
    if (ARequest.version == "HTTP/1.0" && ARequest.get_header_value("Connection") != "Keep-Alive")
      AResponse.set_header("Connection", "close");
  });
  // At least two worker threads are kept whatever the options say.
  const int threads = std::max(2, impl.Options.Threads);
  http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
  // Bodies up to twice the limit are read and answered "NOK"; beyond that the
  // library refuses them unread with status 413.
  http.set_payload_max_length(impl.Options.MaxBody * 2);
  auto sync = [this](const httplib::Request& q, httplib::Response& r,
                     const httplib::ContentReader& c) { fImpl->HandleSync(q, c, r); };
  // Both paths lead to the same sync handler.
  http.Post("/cgi-bin/vd_sync.pl", sync);
  http.Post("/kestrana/Calvero.do", sync);
  http.Get("/cgi-bin/vd_enterteam.pl", [this](const httplib::Request& q, httplib::Response& r) {
    fImpl->HandleTeamPage(q, r);
  });
  http.Get("/vd/download/([^/]+)", [this](const httplib::Request& q, httplib::Response& r) {
    fImpl->HandleDownload(q, r);
  });
  // Fills only empty bodies, so a handler's own text is kept; 413 is answered in the sync
  // protocol's NOK form.
  http.set_error_handler([](const httplib::Request&, httplib::Response& r) {
    if (r.body.empty()) {
      const std::string text = r.status == 413 ? "NOK\r\nThe request is too large\r\n"
                                               : "HTTP error " + std::to_string(r.status) + "\n";
      r.set_content(text, "text/plain");
    }
  });
  // Any exception escaping a handler becomes a 500 with a NOK body.
  http.set_exception_handler([](const httplib::Request&, httplib::Response& r, std::exception_ptr) {
    r.status = 500;
    r.set_content("NOK\r\nInternal server error\r\n", kTextType);
  });
}

TVandoraHttpServer::~TVandoraHttpServer() = default;

// Port 0 lets the system choose a port, and the chosen port is returned. errno is cleared first so
// that an older error is not reported as the reason.
int TVandoraHttpServer::Bind() {
  const std::string host = fImpl->Options.Host.toStdString();
  int port = -1;
  errno = 0;
  if (fImpl->Options.Port == 0)
    port = fImpl->Http->bind_to_any_port(host);
  else if (fImpl->Http->bind_to_port(host, fImpl->Options.Port))
    port = fImpl->Options.Port;
  if (port <= 0) {
    const int error = errno;
    const QString reason = error == EADDRINUSE ? QStringLiteral("the port is already in use")
                           : error != 0        ? QString::fromLocal8Bit(strerror(error))
                                               : QStringLiteral("the address cannot be used");
    throw ECalveroError(QStringLiteral("Cannot listen on %1:%2: %3")
                            .arg(fImpl->Options.Host)
                            .arg(fImpl->Options.Port)
                            .arg(reason));
  }
  return port;
}

// Blocks serving requests until Stop; returns the library's result of listening.
bool TVandoraHttpServer::Run() {
  return fImpl->Http->listen_after_bind();
}

// Can be called from another thread to end Run.
void TVandoraHttpServer::Stop() {
  fImpl->Http->stop();
}
