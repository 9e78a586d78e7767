/*
 * Runs one or two httplib servers on their own loopback ports, plus a front listener on a third
 * port, which is the one tests are given. Each front connection gets a thread that peeks at the
 * first byte, connects to the matching backend and copies bytes both ways. Every request that
 * reaches a backend goes through TImpl::Handle, which records it and picks an answer under Lock: a
 * queued answer first, else the responder, else the default. Queue, Responder, Default, DropCount
 * and Requests are shared between the test thread and the server threads, and are touched only
 * under Lock. The destructor sets Stopping first, so that delays, stalls, splices and the accept
 * loop end before the threads are joined.
 */
#include "ScriptedServer.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QStringList>
#include <atomic>
#include <chrono>
#include <csignal>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestCertificates.h"

QByteArray TRecordedRequest::Header(const QByteArray& AName) const {
  // Scans in arrival order, so a repeated header yields only its first value; an absent header and
  // an empty value both give an empty array.
  for (const auto& header : Headers)
    if (header.first.compare(AName, Qt::CaseInsensitive) == 0) return header.second;
  return {};
}

QList<QPair<QString, QString>> TRecordedRequest::FormFields() const {
  QList<QPair<QString, QString>> fields;
  if (Body.isEmpty()) return fields;
  // Splits at '&' and then at the first '='. Example: "a=1+2&b&c=%3D" gives (a,"1 2"), (b,""),
  // (c,"="); a trailing '&' adds a field with an empty name.
  for (QByteArray pair : Body.split('&')) {
    // '+' is replaced before percent-decoding, so an encoded %2B still comes out as a plus.
    pair.replace('+', ' ');
    const qsizetype eq = pair.indexOf('=');
    const QByteArray name = eq < 0 ? pair : pair.left(eq);
    const QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
    fields.append({QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                   QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
  }
  return fields;
}

QStringList TRecordedRequest::FormNames() const {
  QStringList names;
  for (const auto& field : FormFields()) names.append(field.first);
  return names;
}

QString TRecordedRequest::FormValue(const QString& AName) const {
  // Parses the body again on every call; with duplicate names the first one wins.
  for (const auto& field : FormFields())
    if (field.first == AName) return field.second;
  return {};
}

TScriptedAnswer TScriptedAnswer::Text(const QByteArray& ABody, const QByteArray& AContentType) {
  TScriptedAnswer answer;
  answer.Body = ABody;
  answer.ContentType = AContentType;
  return answer;
}

TScriptedAnswer TScriptedAnswer::Error(int AStatus) {
  TScriptedAnswer answer;
  answer.Status = AStatus;
  // Keeps the default text content type, so the client gets a plain body such as "error 404".
  answer.Body = "error " + QByteArray::number(AStatus);
  return answer;
}

TScriptedAnswer TScriptedAnswer::Redirect(const QByteArray& ALocation, int AStatus) {
  TScriptedAnswer answer;
  answer.Status = AStatus;
  // An empty ContentType makes Handle assign the body directly; the body itself stays empty.
  answer.ContentType.clear();
  answer.Headers.append({"Location", ALocation});
  return answer;
}

namespace {
bool SendAll(int AFd, const char* AData, ssize_t ASize) {
  // Loops because send may take only part of the data. MSG_NOSIGNAL turns a closed peer into an
  // error return; an error or zero sent gives false.
  while (ASize > 0) {
    const ssize_t sent = send(AFd, AData, static_cast<size_t>(ASize), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    AData += sent;
    ASize -= sent;
  }
  return true;
}

int ConnectLoopback(int APort) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(APort));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The socket is closed on failure, so the caller owns a descriptor only when one is returned.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until both sides have closed (or the server stops).
void Splice(int AClient, int ABackend, const std::atomic<bool>& AStopping) {
  // A side is polled only while it is open. When one side reads end of stream or an error, the
  // write half of the other socket is shut down, so its peer sees the end while the reverse
  // direction keeps flowing.
  bool open[2] = {true, true};
  const int fds[2] = {AClient, ABackend};
  char buffer[16384];
  while (!AStopping && (open[0] || open[1])) {
    pollfd polls[2] = {{fds[0], static_cast<short>(open[0] ? POLLIN : 0), 0},
                       {fds[1], static_cast<short>(open[1] ? POLLIN : 0), 0}};
    // The 100 ms timeout bounds how long a set Stopping goes unnoticed; timeouts and EINTR just
    // poll again.
    const int ready = poll(polls, 2, 100);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    for (int side = 0; side < 2; ++side) {
      if (!open[side] || !(polls[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t got = recv(fds[side], buffer, sizeof buffer, 0);
      if (got <= 0) {
        open[side] = false;
        shutdown(fds[1 - side], SHUT_WR);
      } else if (!SendAll(fds[1 - side], buffer, got)) {
        return;
      }
    }
  }
}

std::string ToStd(const QByteArray& AData) {
  // Passes the size explicitly, so zero bytes inside the body are kept.
  return std::string(AData.constData(), AData.size());
}
}  // namespace

struct TScriptedServer::TImpl {
  TMode Mode = TMode::Plain;
  std::unique_ptr<httplib::Server> Plain;
  // Held through the base type but built as an SSLServer; Start only needs the shared Server
  // interface.
  std::unique_ptr<httplib::Server> Tls;  // an httplib::SSLServer
  int PlainPort = 0, TlsPort = 0;
  std::thread PlainThread, TlsThread;

  // The front listener. Connections holds one thread per accepted connection, and these are joined
  // only in the destructor.
  int ListenFd = -1;
  int FrontPort = 0;
  std::thread AcceptThread;
  std::atomic<bool> Stopping{false};
  std::mutex ConnectionsLock;
  std::vector<std::thread> Connections;

  // Mutable so that the const getters can lock it.
  mutable std::mutex Lock;
  std::deque<TScriptedAnswer> Queue;
  TResponder Responder;
  TScriptedAnswer Default = TScriptedAnswer::Text("OK\r\n");
  int DropCount = 0;
  QList<TRecordedRequest> Requests;

  void Handle(const httplib::Request& ARequest, httplib::Response& AResponse, bool ASecure);
  // Sleeps AMs milliseconds (AMs < 0: for ever), but no longer than until the
  // server stops.
  void WaitUnlessStopping(int AMs) const {
    // A delay of 0 returns at once; for a negative delay the end lies in the past, but the AMs < 0
    // test keeps the loop going. Stopping is checked every 10 ms.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
    while (!Stopping && (AMs < 0 || std::chrono::steady_clock::now() < end))
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  void Start(httplib::Server& AServer, int& APort, std::thread& AThread, bool ASecure);
  void AcceptLoop();
  void ServeConnection(int AClient);
};

void TScriptedServer::TImpl::Handle(const httplib::Request& ARequest, httplib::Response& AResponse,
                                    bool ASecure) {
  // The httplib request is converted before taking the lock, so the work done under it stays
  // small.
  TRecordedRequest request;
  request.Method = QByteArray::fromStdString(ARequest.method);
  request.Target = QByteArray::fromStdString(ARequest.target);
  request.Path = QByteArray::fromStdString(ARequest.path);
  request.Version = QByteArray::fromStdString(ARequest.version);
  for (const auto& [name, value] : ARequest.headers)
    request.Headers.append({QByteArray::fromStdString(name), QByteArray::fromStdString(value)});
  request.Body = QByteArray::fromStdString(ARequest.body);
  request.Secure = ASecure;

  TScriptedAnswer answer;
  TResponder responder;
  bool fromQueue = false;
  {
    // Recording and choosing happen under one lock, so concurrent requests each pop a different
    // queued answer.
    std::lock_guard lock(Lock);
    Requests.append(request);
    if (!Queue.empty()) {
      answer = Queue.front();
      Queue.pop_front();
      fromQueue = true;
    } else {
      answer = Default;
      // The responder is copied out and called after the lock is released, so it may call Enqueue
      // or other locking members without deadlock.
      responder = Responder;
    }
  }
  if (!fromQueue && responder) {
    if (auto scripted = responder(request)) answer = *scripted;
  }
  // The request is already recorded while the delay runs, so RequestCount includes requests whose
  // answers are still pending.
  WaitUnlessStopping(answer.DelayMs);

  AResponse.status = answer.Status;
  for (const auto& header : answer.Headers)
    AResponse.set_header(ToStd(header.first), ToStd(header.second));
  if (answer.Stall) {
    // The full length is announced but only half is written, then the provider blocks until the
    // server stops. For a 7-byte body: length 7, 3 bytes sent.
    auto body = std::make_shared<std::string>(ToStd(answer.Body));
    AResponse.set_content_provider(body->size(), ToStd(answer.ContentType),
                                   [this, body](size_t, size_t, httplib::DataSink& sink) {
                                     sink.write(body->data(), body->size() / 2);
                                     WaitUnlessStopping(-1);
                                     return false;
                                   });
  } else if (answer.Endless) {
    auto body = std::make_shared<std::string>(ToStd(answer.Body));
    // No length is given; the provider is called again and again, writing the whole body each
    // time, until the server stops, the body is empty or a write fails.
    AResponse.set_content_provider(
        ToStd(answer.ContentType), [this, body](size_t, httplib::DataSink& sink) {
          return !Stopping && !body->empty() && sink.write(body->data(), body->size());
        });
  } else if (answer.Truncate) {
    auto body = std::make_shared<std::string>(ToStd(answer.Body));
    // For a 1-byte body half is 0, so only the status line and headers go out before the close.
    const size_t half = body->size() / 2;
    AResponse.set_content_provider(body->size(), ToStd(answer.ContentType),
                                   [body, half](size_t, size_t, httplib::DataSink& sink) {
                                     if (half > 0) sink.write(body->data(), half);
                                     return false;  // closes the connection
                                   });
  } else if (answer.ContentType.isEmpty()) {
    // Assigned directly rather than through set_content, which would add a Content-Type header.
    AResponse.body = ToStd(answer.Body);
  } else {
    AResponse.set_content(ToStd(answer.Body), ToStd(answer.ContentType));
  }
}

void TScriptedServer::TImpl::Start(httplib::Server& AServer, int& APort, std::thread& AThread,
                                   bool ASecure) {
  auto handler = [this, ASecure](const httplib::Request& req, httplib::Response& res) {
    Handle(req, res, ASecure);
  };
  // Every path is routed to Handle for these four methods.
  AServer.Get(".*", handler);  // also answers HEAD
  AServer.Post(".*", handler);
  AServer.Put(".*", handler);
  AServer.Delete(".*", handler);
  // Binds an ephemeral loopback port and throws when none is free.
  APort = AServer.bind_to_any_port("127.0.0.1");
  if (APort <= 0) throw std::runtime_error("scripted server: cannot bind");
  // The thread holds AServer by reference; the destructor stops the server and joins this thread
  // while the server still exists.
  AThread = std::thread([&AServer] { AServer.listen_after_bind(); });
  // Waits up to about 5 s, in 1 ms steps, for the server to report that it is running.
  for (int i = 0; i < 5000 && !AServer.is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TScriptedServer::TImpl::AcceptLoop() {
  while (!Stopping) {
    // Fails once the destructor shuts down and closes ListenFd; Stopping tells that apart from a
    // passing error, which is simply retried.
    const int client = accept(ListenFd, nullptr, nullptr);
    if (client < 0) {
      if (Stopping) return;
      continue;
    }
    // Taken because the destructor walks Connections under the same lock.
    std::lock_guard lock(ConnectionsLock);
    Connections.emplace_back([this, client] { ServeConnection(client); });
  }
}

void TScriptedServer::TImpl::ServeConnection(int AClient) {
  {
    std::lock_guard lock(Lock);
    // Each dropped connection uses up one count: after DropNextConnections(2) the next two
    // accepted connections are closed unread.
    if (DropCount > 0) {
      --DropCount;
      close(AClient);
      return;
    }
  }
  // Wait for the first byte: 0x16 opens a TLS handshake.
  unsigned char first = 0;
  bool haveByte = false;
  for (int waited = 0; waited < 5000 && !Stopping && !haveByte; waited += 100) {
    pollfd p{AClient, POLLIN, 0};
    // MSG_PEEK leaves the byte in the socket, so the backend still receives the whole stream. The
    // wait lasts up to 5 s in 100 ms steps.
    if (poll(&p, 1, 100) > 0) haveByte = recv(AClient, &first, 1, MSG_PEEK) == 1;
    // A hangup or error with no data gives up early instead of waiting out the 5 s.
    if (p.revents & (POLLHUP | POLLERR) && !haveByte) break;
  }
  // Stays 0 when no byte arrived or the matching backend does not exist in this mode, such as a
  // TLS hello in Plain mode; the client is then closed with no answer.
  int backendPort = 0;
  if (haveByte) {
    const bool tlsHello = first == 0x16;
    if (tlsHello && Tls) backendPort = TlsPort;
    if (!tlsHello && Plain) backendPort = PlainPort;
  }
  const int backend = backendPort ? ConnectLoopback(backendPort) : -1;
  if (backend >= 0) {
    Splice(AClient, backend, Stopping);
    close(backend);
  }
  close(AClient);
}

TScriptedServer::TScriptedServer(TMode AMode, const TTestCertificates* ACertificates)
    : fImpl(std::make_unique<TImpl>()) {
  // Ignored for the whole process: a write to a socket the client has closed would otherwise end
  // the test process.
  std::signal(SIGPIPE, SIG_IGN);
  fImpl->Mode = AMode;
  // Both creates both backends. Tls and Both need certificates and throw invalid_argument without
  // them.
  if (AMode != TMode::Tls) {
    fImpl->Plain = std::make_unique<httplib::Server>();
    fImpl->Start(*fImpl->Plain, fImpl->PlainPort, fImpl->PlainThread, false);
  }
  if (AMode != TMode::Plain) {
    if (!ACertificates) throw std::invalid_argument("scripted server: TLS needs certificates");
    auto tls = std::make_unique<httplib::SSLServer>(
        ACertificates->ServerCertFile().toLocal8Bit().constData(),
        ACertificates->ServerKeyFile().toLocal8Bit().constData());
    if (!tls->is_valid()) throw std::runtime_error("scripted server: bad certificate");
    fImpl->Tls = std::move(tls);
    fImpl->Start(*fImpl->Tls, fImpl->TlsPort, fImpl->TlsThread, true);
  }

  // The backends already run when the front opens, so ServeConnection always finds their ports
  // set.
  fImpl->ListenFd = socket(AF_INET, SOCK_STREAM, 0);
  const int yes = 1;
  setsockopt(fImpl->ListenFd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Port 0 lets the kernel choose; getsockname below reads the chosen port back.
  addr.sin_port = 0;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (bind(fImpl->ListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(fImpl->ListenFd, 64) != 0 ||
      getsockname(fImpl->ListenFd, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
    throw std::runtime_error("scripted server: cannot listen");
  fImpl->FrontPort = ntohs(addr.sin_port);
  // Started last, after FrontPort is known.
  fImpl->AcceptThread = std::thread([this] { fImpl->AcceptLoop(); });
}

TScriptedServer::~TScriptedServer() {
  // Order matters: Stopping and closing ListenFd end the accept loop, which is joined before the
  // connection threads so none is added while they are joined. Splices and waits notice Stopping
  // within their poll or sleep steps, then the backends are stopped and their threads joined.
  fImpl->Stopping = true;
  shutdown(fImpl->ListenFd, SHUT_RDWR);
  close(fImpl->ListenFd);
  if (fImpl->AcceptThread.joinable()) fImpl->AcceptThread.join();
  {
    std::lock_guard lock(fImpl->ConnectionsLock);
    for (auto& connection : fImpl->Connections) connection.join();
  }
  for (auto* server : {fImpl->Plain.get(), fImpl->Tls.get()})
    if (server) server->stop();
  if (fImpl->PlainThread.joinable()) fImpl->PlainThread.join();
  if (fImpl->TlsThread.joinable()) fImpl->TlsThread.join();
}

int TScriptedServer::Port() const {
  return fImpl->FrontPort;
}

QString TScriptedServer::HostText() const {
  return QStringLiteral("127.0.0.1:%1").arg(fImpl->FrontPort);
}

void TScriptedServer::Enqueue(const TScriptedAnswer& AAnswer) {
  std::lock_guard lock(fImpl->Lock);
  fImpl->Queue.push_back(AAnswer);
}

void TScriptedServer::SetResponder(TResponder AResponder) {
  std::lock_guard lock(fImpl->Lock);
  fImpl->Responder = std::move(AResponder);
}

void TScriptedServer::SetDefaultAnswer(const TScriptedAnswer& AAnswer) {
  std::lock_guard lock(fImpl->Lock);
  fImpl->Default = AAnswer;
}

void TScriptedServer::DropNextConnections(int ACount) {
  std::lock_guard lock(fImpl->Lock);
  // Replaces any remaining count instead of adding to it.
  fImpl->DropCount = ACount;
}

QList<TRecordedRequest> TScriptedServer::Requests() const {
  std::lock_guard lock(fImpl->Lock);
  // Returns a copy taken under the lock, so the caller can read it while the server keeps
  // answering.
  return fImpl->Requests;
}

int TScriptedServer::RequestCount() const {
  std::lock_guard lock(fImpl->Lock);
  return static_cast<int>(fImpl->Requests.size());
}

void TScriptedServer::ClearRequests() {
  std::lock_guard lock(fImpl->Lock);
  fImpl->Requests.clear();
}
