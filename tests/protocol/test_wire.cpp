// What goes over the wire: the request itself, the fallback from plain HTTP to
// HTTPS, the proxy, certificate checks and transport failures.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedServer.h"
#include "TestAppFolder.h"
#include "TestCertificates.h"
#include "Vandora.h"

namespace {
const TTestCertificates& Certificates() {
  static const TTestCertificates certificates;
  return certificates;
}

TNameValueList Fields(std::initializer_list<std::pair<const char*, QString>> APairs) {
  TNameValueList fields;
  for (const auto& [name, value] : APairs) fields.SetValue(QString::fromLatin1(name), value);
  return fields;
}

class Wire : public ::testing::Test {
 protected:
  // The server's CA is trusted unless a test says otherwise.
  void TrustTestCA() { fApp.Write(QStringLiteral("ca.pem"), Certificates().CaPem()); }
  QString Post(const TScriptedServer& AServer, bool AUseSSL,
               const TNameValueList& AFields = Fields({{"Check", "check"}})) {
    return PostRequest(AServer.HostText(), ServerTypeVandora, AUseSSL, AFields);
  }

  TTestAppFolder fApp;
};
}  // namespace

TEST_F(Wire, RequestIsAnHttp10FormPostWithTheUserAgent) {
  TScriptedServer server;
  server.Enqueue(TScriptedAnswer::Text("OK\r\nfine"));
  TNameValueList fields;
  fields.SetValue(QStringLiteral("Resolve"), QString::fromUtf8("a b&c=ü"));
  fields.SetValue(QStringLiteral("Text"), QStringLiteral("x\r\ny"));
  fields.SetValue(QStringLiteral("Language"), QStringLiteral("1"));
  EXPECT_EQ(PostRequest(server.HostText(), ServerTypeKestrana, false, fields), "OK\r\nfine");

  ASSERT_EQ(server.RequestCount(), 1);
  const TRecordedRequest r = server.Requests().first();
  EXPECT_EQ(r.Method, "POST");
  EXPECT_EQ(r.Target, "/kestrana/Calvero.do");
  EXPECT_EQ(r.Version, "HTTP/1.0");
  EXPECT_EQ(r.Header("User-Agent"), "Mozilla/3.0 (compatible; Calverix)");
  EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(r.Body, "Resolve=a+b%26c%3D%C3%BC&Text=x%0D%0Ay&Language=1");
  EXPECT_FALSE(r.Secure);
}

TEST_F(Wire, AnswerIsDecodedByTheDeclaredCharsetOnly) {
  TScriptedServer server;
  const QByteArray body = QString::fromUtf8("OK\r\nü").toUtf8();
  server.Enqueue(TScriptedAnswer::Text(body, "text/plain"));
  server.Enqueue(TScriptedAnswer::Text(body, "text/plain; charset=\"UTF-8\""));
  EXPECT_EQ(Post(server, false), QString::fromUtf8("OK\r\nÃ¼"));
  EXPECT_EQ(Post(server, false), QString::fromUtf8("OK\r\nü"));
}

// The server speaks plain HTTP and TLS on one port, so that the HTTPS retry of
// "127.0.0.1:PORT" reaches the same scripted server and is recorded there.
TEST_F(Wire, PlainHttpErrorIsRetriedOnceOverHttps) {
  TrustTestCA();
  for (const TScriptedAnswer& refusal :
       {TScriptedAnswer::Redirect("https://elsewhere.invalid/x"), TScriptedAnswer::Error(403)}) {
    TScriptedServer server(TScriptedServer::TMode::Both, &Certificates());
    server.Enqueue(refusal);
    server.Enqueue(TScriptedAnswer::Text("OK\r\nover tls"));
    EXPECT_EQ(Post(server, false), "OK\r\nover tls");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2) << refusal.Status;
    EXPECT_FALSE(requests[0].Secure);
    EXPECT_TRUE(requests[1].Secure);
    // The redirect is not followed: the retry goes to the same script.
    EXPECT_EQ(requests[1].Target, "/cgi-bin/vd_sync.pl");
    EXPECT_EQ(requests[1].Body, requests[0].Body);
  }
}

TEST_F(Wire, NoSecondFallbackAndNoneFromHttps) {
  TrustTestCA();
  TScriptedServer server(TScriptedServer::TMode::Both, &Certificates());
  server.SetDefaultAnswer(TScriptedAnswer::Error(500));
  EXPECT_EQ(Post(server, false), "");
  EXPECT_EQ(server.RequestCount(), 2);

  server.ClearRequests();
  server.Enqueue(TScriptedAnswer::Error(403));
  server.Enqueue(TScriptedAnswer::Text("OK"));
  EXPECT_EQ(Post(server, true), "");
  ASSERT_EQ(server.RequestCount(), 1);
  EXPECT_TRUE(server.Requests().first().Secure);
}

TEST_F(Wire, TransportFailuresGiveAnEmptyAnswerWithoutRetry) {
  TrustTestCA();
  TScriptedServer server(TScriptedServer::TMode::Both, &Certificates());
  // Closed before a byte was read: a retry would be recorded by the server.
  server.DropNextConnections(1);
  EXPECT_EQ(Post(server, false), "");
  EXPECT_EQ(server.RequestCount(), 0);

  TScriptedAnswer truncated = TScriptedAnswer::Text("OK\r\nID=1|SynchStatus=C\r\n");
  truncated.Truncate = true;
  server.Enqueue(truncated);
  EXPECT_EQ(Post(server, false), "");
  EXPECT_EQ(server.RequestCount(), 1);

  // Nobody listens on a port that was just closed.
  QString deadHost;
  {
    TScriptedServer gone;
    deadHost = gone.HostText();
  }
  EXPECT_EQ(PostRequest(deadHost, ServerTypeVandora, false, Fields({{"Check", "check"}})), "");
  EXPECT_EQ(PostRequest(QStringLiteral("bad host name"), ServerTypeVandora, false, Fields({})), "");
}

namespace {
// Reads one whole request (headers and the body of its Content-Length); false
// when the connection ends first.
bool ReadWholeRequest(int AFd) {
  std::string data;
  char buffer[4096];
  while (true) {
    const size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos) {
      size_t length = 0;
      const size_t at = data.find("Content-Length: ");
      if (at != std::string::npos && at < end) length = std::stoul(data.substr(at + 16));
      if (data.size() >= end + 4 + length) return true;
    }
    pollfd p{AFd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) return false;
    const ssize_t got = recv(AFd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    data.append(buffer, static_cast<size_t>(got));
  }
}
}  // namespace

// The connection of a run is kept for the next request; when the server closes
// it after a request has arrived but before answering, the request may have
// been carried out, so it is never sent again on a new connection.
TEST_F(Wire, PostOnAKeptConnectionThatClosesUnansweredIsNotSentAgain) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const QString host = QStringLiteral("127.0.0.1:%1").arg(ntohs(address.sin_port));
  std::atomic<int> requests{0};
  std::thread server([&] {
    const int first = accept(listener, nullptr, nullptr);
    if (ReadWholeRequest(first)) {
      ++requests;
      const char answer[] =
          "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Type: text/plain\r\n"
          "Content-Length: 4\r\n\r\nOK\r\n";
      send(first, answer, sizeof answer - 1, MSG_NOSIGNAL);
    }
    if (ReadWholeRequest(first)) ++requests;  // and no answer
    close(first);
    // A request sent again comes on a new connection.
    pollfd p{listener, POLLIN, 0};
    while (poll(&p, 1, 1000) > 0) {
      const int again = accept(listener, nullptr, nullptr);
      if (ReadWholeRequest(again)) ++requests;
      close(again);
    }
  });
  {
    TTransportSession session;
    EXPECT_EQ(PostRequest(host, ServerTypeVandora, false, Fields({{"Check", "check"}})), "OK\r\n");
    EXPECT_EQ(PostRequest(host, ServerTypeVandora, false, Fields({{"Action", "CalInsert"}})), "");
    // Reported as the lost connection it is, not as the refused second try.
    EXPECT_EQ(LastRequestFailure().Cause, tcConnectionLost);
  }
  server.join();
  close(listener);
  EXPECT_EQ(requests, 2);
}

// A request that ends without an answer is recorded for the calling thread
// with the address it went to and the cause; an answered request clears it.
TEST_F(Wire, AFailedRequestIsRecordedWithAddressAndCause) {
  TScriptedServer plain;
  TScriptedServer tls(TScriptedServer::TMode::Tls, &Certificates());  // its CA is not trusted
  int deadPort = 0;
  QString deadHost;
  {
    TScriptedServer gone;
    deadPort = gone.Port();
    deadHost = gone.HostText();
  }
  const QString dash = QStringLiteral(" \u2013 ");
  struct TCase {
    const char* Name;
    std::function<void()> Request;
    TTransportCause Cause;
    int Port;
    QString Text;
  };
  const QList<TCase> cases = {
      {"nobody listens",
       [&] {
         PostRequest(deadHost, ServerTypeVandora, false, Fields({{"Check", "check"}}));
       },
       tcRefused, deadPort, "127.0.0.1:%1" + dash + "connection refused"},
      // This server drops the handshake without an answer: a TLS failure, but
      // nothing shows that the server speaks plain HTTP instead.
      {"handshake dropped", [&] { Post(plain, true); }, tcTLSFailed, plain.Port(),
       "127.0.0.1:%1" + dash + "TLS handshake failed: "},
      {"untrusted certificate", [&] { Post(tls, true); }, tcCertificate, tls.Port(),
       "127.0.0.1:%1" + dash + "the server's certificate is not trusted"},
      {"closed without an answer",
       [&] {
         plain.DropNextConnections(1);
         Post(plain, false);
       },
       tcConnectionLost, plain.Port(),
       "127.0.0.1:%1" + dash + "the connection ended before the answer was complete"},
      // The HTTPS retry meets a plain server; what counts is the answer to plain HTTP.
      {"error status, then no TLS",
       [&] {
         plain.Enqueue(TScriptedAnswer::Error(503));
         Post(plain, false);
       },
       tcHTTPStatus, plain.Port(),
       "127.0.0.1:%1" + dash + "the server answered with HTTP status 503"},
      {"proxy not reached",
       [&] {
         Settings().ProxyUsage = true;
         Settings().ProxyAddress = QStringLiteral("127.0.0.1");
         Settings().ProxyPort = QString::number(deadPort);
         PostRequest(QStringLiteral("sync.example.invalid:8080"), ServerTypeVandora, false,
                     Fields({{"Check", "check"}}));
         Settings().ProxyUsage = false;
       },
       tcRefused, deadPort, "proxy 127.0.0.1:%1" + dash + "connection refused"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Request();
    const TRequestFailure failure = LastRequestFailure();
    EXPECT_TRUE(failure.Failed);
    EXPECT_EQ(failure.Cause, c.Cause) << failure.Message.toStdString();
    EXPECT_EQ(failure.Host, "127.0.0.1");
    EXPECT_EQ(failure.Port, c.Port);
    const QString text = RequestFailureText(failure);
    EXPECT_TRUE(text == c.Text.arg(c.Port) ||
                (c.Text.endsWith(QLatin1String(": ")) && text.startsWith(c.Text.arg(c.Port))))
        << text.toStdString();
  }

  // In German, and only for the thread that made the request.
  Settings().Language = 2;
  PostRequest(deadHost, ServerTypeVandora, false, Fields({{"Check", "check"}}));
  EXPECT_EQ(RequestFailureText(LastRequestFailure()),
            QStringLiteral("127.0.0.1:%1").arg(deadPort) + dash + "Verbindung abgelehnt");
  Settings().Language = 1;
  plain.Enqueue(TScriptedAnswer::Text("OK"));
  EXPECT_EQ(Post(plain, false), "OK");
  EXPECT_FALSE(LastRequestFailure().Failed);
  std::thread([&] {
    PostRequest(deadHost, ServerTypeVandora, false, Fields({{"Check", "check"}}));
    EXPECT_TRUE(LastRequestFailure().Failed);
  }).join();
  EXPECT_FALSE(LastRequestFailure().Failed);
}

TEST_F(Wire, SlowAnswerArrivesAndTheReadTimeoutEndsAStalledOne) {
  TScriptedServer server;
  TScriptedAnswer slow = TScriptedAnswer::Text("OK\r\nslow");
  slow.DelayMs = 400;
  server.Enqueue(slow);
  EXPECT_EQ(Post(server, false), "OK\r\nslow");

  THTTPClient client(false);
  EXPECT_EQ(client.ReadTimeout(), 300000);
  EXPECT_EQ(client.MaxAnswerSize(), 512 * 1024 * 1024);
  client.SetReadTimeout(1000);
  slow.DelayMs = 2500;
  server.Enqueue(slow);
  QElapsedTimer timer;
  timer.start();
  EXPECT_THROW(client.Post("http://" + server.HostText() + "/x", "a=b"), ETransportError);
  EXPECT_LT(timer.elapsed(), 2400);
}

namespace {
// Shorter limits for the clients of one test; the program's own are restored.
class TShortLimits {
 public:
  TShortLimits(int AReadTimeout, qint64 AMaxAnswerSize) {
    SetDefaultHTTPLimits({AReadTimeout, AMaxAnswerSize});
  }
  ~TShortLimits() { SetDefaultHTTPLimits(THTTPLimits()); }
};
}  // namespace

// An answer above the limit is a transport failure, whether its length is
// announced or it never ends: the client does not grow with it.
TEST_F(Wire, AnswersLongerThanTheLimitFail) {
  const TShortLimits limits(300000, 64 * 1024);
  TScriptedServer server;
  const QByteArray line = "ID=1|SynchStatus=U|MD5Checksum=0123456789abcdef\r\n";
  QByteArray exact = "OK\r\n";
  while (exact.size() + line.size() <= 64 * 1024) exact += line;
  exact += QByteArray(64 * 1024 - exact.size(), 'x');
  server.Enqueue(TScriptedAnswer::Text(exact));
  EXPECT_EQ(Post(server, false).size(), 64 * 1024);

  server.Enqueue(TScriptedAnswer::Text(exact + "y"));
  EXPECT_EQ(Post(server, false), "");

  TScriptedAnswer endless = TScriptedAnswer::Text(line);
  endless.Endless = true;
  server.Enqueue(endless);
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(Post(server, false), "");
  EXPECT_LT(timer.elapsed(), 10000);
  // The server is still there for the next request.
  EXPECT_EQ(Post(server, false), "OK\r\n");
}

TEST_F(Wire, AnswerThatStallsHalfwayEndsAfterTheReadTimeout) {
  const TShortLimits limits(500, THTTPLimits().MaxAnswerSize);
  TScriptedServer server;
  TScriptedAnswer stalled = TScriptedAnswer::Text("OK\r\nID=1|SynchStatus=C|Title=half\r\n");
  stalled.Stall = true;
  server.Enqueue(stalled);
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(Post(server, false), "");
  EXPECT_GE(timer.elapsed(), 500);
  EXPECT_LT(timer.elapsed(), 5000);
  EXPECT_EQ(server.RequestCount(), 1);  // no retry
}

TEST_F(Wire, CertificateMustVerifyAgainstTheTrustedCA) {
  TScriptedServer server(TScriptedServer::TMode::Tls, &Certificates());
  server.SetDefaultAnswer(TScriptedAnswer::Text("OK\r\nsecure"));
  EXPECT_EQ(Post(server, true), "");
  EXPECT_EQ(server.RequestCount(), 0);

  // Another CA in "ca.pem" does not help.
  TTestCertificates other;
  fApp.Write(QStringLiteral("ca.pem"), other.CaPem());
  EXPECT_EQ(Post(server, true), "");

  fApp.Write(QStringLiteral("ca.pem"), other.CaPem() + Certificates().CaPem());
  EXPECT_EQ(Post(server, true), "OK\r\nsecure");
  EXPECT_EQ(server.RequestCount(), 1);
}

TEST_F(Wire, ProxyPortThatIsNoNumberFailsEveryRequestQuietly) {
  TScriptedServer server;
  Settings().ProxyUsage = true;
  Settings().ProxyAddress = QStringLiteral("127.0.0.1");
  for (const QString& port : {QString(), QStringLiteral("abc"), QStringLiteral("80x"),
                              QStringLiteral("99999"), QStringLiteral("-1")}) {
    Settings().ProxyPort = port;
    EXPECT_EQ(Post(server, false), "") << port.toStdString();
    EXPECT_EQ(Post(server, true), "") << port.toStdString();
    EXPECT_THROW(THTTPClient client(false), EConvertError);
    QString s, id, e;
    int type = 0;
    EXPECT_FALSE(ResolveTeam(server.HostText(), ServerTypeAny, false, "team", s, type, id, e));
  }
  EXPECT_EQ(server.RequestCount(), 0);
}

TEST_F(Wire, ProxyGetsTheRequestWithBasicAuthenticationFirstTime) {
  TScriptedServer proxy;  // records what a proxy would forward and answers itself
  proxy.SetDefaultAnswer(TScriptedAnswer::Text("OK\r\nvia proxy"));
  Settings().ProxyUsage = true;
  Settings().ProxyAddress = QStringLiteral("127.0.0.1");
  Settings().ProxyPort = QString::number(proxy.Port());
  Settings().ProxyUser = QStringLiteral("proxyuser");
  Settings().ProxyPassword = QStringLiteral("pr0xy secret");

  EXPECT_EQ(PostRequest(QStringLiteral("sync.example.invalid:8080"), ServerTypeVandora, false,
                        Fields({{"Check", "check"}})),
            "OK\r\nvia proxy");
  ASSERT_EQ(proxy.RequestCount(), 1);
  const TRecordedRequest r = proxy.Requests().first();
  EXPECT_EQ(r.Target, "http://sync.example.invalid:8080/cgi-bin/vd_sync.pl");
  EXPECT_EQ(r.Header("Proxy-Authorization"),
            "Basic " + QByteArray("proxyuser:pr0xy secret").toBase64());
  EXPECT_EQ(r.Body, "Check=check");
}

TEST_F(Wire, HostileAnswersNeverCrash) {
  TScriptedServer server;
  QByteArray random(1 << 20, '\0');
  quint32 seed = 12345;
  for (char& c : random) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  server.Enqueue(TScriptedAnswer::Text(random, "text/plain"));
  EXPECT_EQ(Post(server, false).size(), random.size());  // one character per byte
  // Not UTF-8 although it says so: the answer is refused, not read with
  // replacement characters.
  server.Enqueue(TScriptedAnswer::Text(random, "text/plain; charset=utf-8"));
  EXPECT_EQ(Post(server, false), "");
  // Listings over such answers: no crash, no entry from lines without an identifier.
  server.SetDefaultAnswer(TScriptedAnswer::Text("OK\r\n" + random + "\r\n", "text/plain"));
  TVandoraEntryList entries;
  QString error;
  EXPECT_TRUE(
      GetTaskEntries(server.HostText(), ServerTypeVandora, false, "1", "tok", entries, error));
  for (const auto& entry : entries) EXPECT_FALSE(entry->SynchID.isEmpty());
}

TEST_F(Wire, ParallelRequestsKeepTheirOwnAnswers) {
  TScriptedServer server;
  server.SetResponder([](const TRecordedRequest& r) -> std::optional<TScriptedAnswer> {
    TScriptedAnswer answer = TScriptedAnswer::Text("OK\r\n" + r.FormValue("VDID").toUtf8());
    answer.DelayMs = 20;
    return answer;
  });
  std::vector<std::thread> workers;
  std::vector<QString> answers(8);
  for (int i = 0; i < 8; ++i)
    workers.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        const QString answer =
            PostRequest(server.HostText(), ServerTypeVandora, false,
                        Fields({{"VDID", QStringLiteral("team%1-%2").arg(i).arg(round)}}));
        if (answer != QStringLiteral("OK\r\nteam%1-%2").arg(i).arg(round)) {
          answers[i] = QStringLiteral("wrong: ") + answer;
          return;
        }
      }
      answers[i] = QStringLiteral("fine");
    });
  for (auto& worker : workers) worker.join();
  for (const QString& answer : answers) EXPECT_EQ(answer, "fine");
  EXPECT_EQ(server.RequestCount(), 8 * 5);
}

TEST_F(Wire, HeadAndRangedGetForDownloads) {
  TScriptedServer server;
  TScriptedAnswer head = TScriptedAnswer::Text("", "application/octet-stream");
  head.Headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
  server.Enqueue(head);
  server.Enqueue(TScriptedAnswer::Text("0123456789", "application/octet-stream"));
  server.Enqueue(TScriptedAnswer::Error(404));
  const QString url = "http://" + server.HostText() + "/vd/download/file.bin";

  THTTPClient client(false);
  const THTTPResponse info = client.Head(url);
  EXPECT_EQ(info.Header("accept-ranges"), "bytes");
  EXPECT_EQ(client.Get(url, 2, 5).Body, "2345");
  try {
    client.Get(url);
    ADD_FAILURE() << "a 404 must raise";
  } catch (const EHTTPProtocolError& e) {
    EXPECT_EQ(e.StatusCode(), 404);
    EXPECT_EQ(e.Response().Body, "error 404");
  }
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 3);
  EXPECT_EQ(requests[0].Method, "HEAD");
  EXPECT_EQ(requests[1].Header("Range"), "bytes=2-5");
  EXPECT_EQ(requests[2].Header("Range"), "");
  EXPECT_EQ(requests[2].Header("User-Agent"), "Mozilla/3.0 (compatible; Calverix)");
}
