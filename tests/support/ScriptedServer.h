#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class TTestCertificates;

// One request as it arrived at the scripted server.
struct TRecordedRequest {
  QByteArray Method;
  QByteArray Target;   // as sent: "/path?query", or "http://host/path" through a proxy
  QByteArray Path;     // decoded path without the query
  QByteArray Version;  // "HTTP/1.0" or "HTTP/1.1"
  QList<QPair<QByteArray, QByteArray>> Headers;
  QByteArray Body;      // raw body bytes
  bool Secure = false;  // arrived over TLS

  // The first header of that name (case-insensitive), empty when absent.
  QByteArray Header(const QByteArray& AName) const;
  // The body read as an HTML form, in order ("+" and %XX decoded, UTF-8).
  QList<QPair<QString, QString>> FormFields() const;
  // The names of the form fields, in order.
  QStringList FormNames() const;
  // The value of the first form field of that name, empty when absent.
  QString FormValue(const QString& AName) const;
};

// What the server plays back for one request.
struct TScriptedAnswer {
  int Status = 200;
  QByteArray Body;
  // Sent as the Content-Type header; none at all when empty.
  QByteArray ContentType = "text/plain; charset=utf-8";
  QList<QPair<QByteArray, QByteArray>> Headers;
  // Wait this long before answering (cut short when the server stops).
  int DelayMs = 0;
  // Send the status line, the headers and half of the body, then close the
  // connection: a connection dropped in the middle of the answer.
  bool Truncate = false;
  // Send the status line, the headers and half of the body, then nothing more
  // until the server stops: an answer that stalls.
  bool Stall = false;
  // Send the body again and again, without a length, until the client stops
  // reading: an answer that never ends.
  bool Endless = false;

  static TScriptedAnswer Text(const QByteArray& ABody,
                              const QByteArray& AContentType = "text/plain; charset=utf-8");
  static TScriptedAnswer Error(int AStatus);
  static TScriptedAnswer Redirect(const QByteArray& ALocation, int AStatus = 302);
};

// A scripted HTTP(S) server inside the test process, on a free loopback port.
// It records every request and answers from a queue of canned answers (then
// from the responder, then with the default answer). In the mode Both one port
// speaks plain HTTP and TLS (the first byte of a connection decides), so that
// "http://127.0.0.1:PORT" and "https://127.0.0.1:PORT" reach the same server.
class TScriptedServer {
 public:
  enum class TMode { Plain, Tls, Both };
  using TResponder = std::function<std::optional<TScriptedAnswer>(const TRecordedRequest&)>;

  // ACertificates is needed for the modes Tls and Both and must outlive the server.
  explicit TScriptedServer(TMode AMode = TMode::Plain,
                           const TTestCertificates* ACertificates = nullptr);
  ~TScriptedServer();
  TScriptedServer(const TScriptedServer&) = delete;
  TScriptedServer& operator=(const TScriptedServer&) = delete;

  int Port() const;
  // "127.0.0.1:PORT", the host text a client is given.
  QString HostText() const;

  void Enqueue(const TScriptedAnswer& AAnswer);
  void SetResponder(TResponder AResponder);
  void SetDefaultAnswer(const TScriptedAnswer& AAnswer);
  // The next ACount connections are accepted and closed before a byte is read.
  void DropNextConnections(int ACount);

  QList<TRecordedRequest> Requests() const;
  int RequestCount() const;
  void ClearRequests();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};
