#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

#include "CalveroError.h"

// An HTTP client: a libcurl easy handle configured the way every request of
// the client, the launcher and the tester goes over the wire. Requests of one
// client reuse its connection while the server keeps it open.

// What a server answered: status, response headers (in arrival order, of the
// last response when a proxy tunnel was set up first) and the raw body.
struct THTTPResponse {
  long StatusCode = 0;
  QList<QPair<QByteArray, QByteArray>> Headers;
  QByteArray Body;

  // The value of the last header of that name (case-insensitive), empty when absent.
  QByteArray Header(const QByteArray& AName) const;
  // The charset parameter of the Content-Type header, empty when none is declared.
  QByteArray ContentCharset() const;
  // The Content-Length header, -1 when absent or not a number.
  qint64 ContentLength() const;
  bool IsSuccess() const { return StatusCode >= 200 && StatusCode < 300; }
};

// Why a request got no answer, as far as the transport can tell.
enum TTransportCause {
  tcOther,           // the message says what
  tcRefused,         // nothing listens on the port
  tcUnreachable,     // no route to the host
  tcTimedOut,        // no connection or no answer in time
  tcHostNotFound,    // the name does not resolve
  tcTLSFailed,       // the TLS handshake failed
  tcNotTLS,          // the peer answered the TLS handshake with something else (plain HTTP)
  tcCertificate,     // the server's certificate is not trusted
  tcConnectionLost,  // the connection ended before the answer was complete
  tcTooLarge,        // the answer is larger than the client takes
  tcHTTPStatus,      // the server answered with a status that is not success
};

// The request did not reach an answer: no connection, unknown host, timeout,
// TLS failure, a connection closed before the answer was complete.
class ETransportError : public ECalveroError {
 public:
  explicit ETransportError(const QString& AMessage, TTransportCause ACause = tcOther,
                           bool AAtProxy = false)
      : ECalveroError(AMessage), fCause(ACause), fAtProxy(AAtProxy) {}
  QString ClassName() const override { return QStringLiteral("ETransportError"); }
  TTransportCause Cause() const { return fCause; }
  // The failure concerns the proxy (it was not found or not reached), not the server.
  bool AtProxy() const { return fAtProxy; }

 private:
  TTransportCause fCause;
  bool fAtProxy;
};

// The server answered with a status that is not success. Redirects count as
// such because they are never followed. The answer stays available.
class EHTTPProtocolError : public ECalveroError {
 public:
  EHTTPProtocolError(const QString& AMessage, THTTPResponse AResponse)
      : ECalveroError(AMessage), fResponse(std::move(AResponse)) {}
  QString ClassName() const override { return QStringLiteral("EHTTPProtocolError"); }
  const THTTPResponse& Response() const { return fResponse; }
  long StatusCode() const { return fResponse.StatusCode; }

 private:
  THTTPResponse fResponse;
};

// The limits that every new client starts with: the longest wait for the next
// bytes of an answer and the largest answer body taken. The defaults are the
// ones of the program; tests shorten them so that stalled and endless answers
// end within seconds.
struct THTTPLimits {
  int ReadTimeout = 300000;  // ms
  // 512 MiB: a listing of 1,000,000 entries of about 500 bytes each.
  qint64 MaxAnswerSize = qint64(512) * 1024 * 1024;
};
THTTPLimits DefaultHTTPLimits();
void SetDefaultHTTPLimits(const THTTPLimits& ALimits);

// Owns one libcurl easy handle. Not copyable; one request at a time.
class THTTPClient {
 public:
  // Configures the handle: HTTP/1.0 asking to keep the connection, redirects
  // not followed, the user agent,
  // the read timeout, the proxy of the settings (Basic authentication from the
  // first request on) and, with AUseSSL, TLS verified against the system trust
  // store plus "ca.pem" in the application folder. Raises EConvertError when
  // the proxy is in use and its port is not a number.
  explicit THTTPClient(bool AUseSSL);
  ~THTTPClient();
  THTTPClient(const THTTPClient&) = delete;
  THTTPClient& operator=(const THTTPClient&) = delete;

  bool UseSSL() const { return fUseSSL; }

  // The longest wait for the next bytes of an answer; 300000 ms by default.
  void SetReadTimeout(int AMilliseconds);
  int ReadTimeout() const { return fReadTimeout; }
  // The longest time that each of the following requests may take as a whole,
  // from the connection to the last byte of the answer; 0 (the default) sets
  // none, so that only the read timeout applies.
  void SetTimeLimit(int AMilliseconds) { fTimeLimit = AMilliseconds; }
  int TimeLimit() const { return fTimeLimit; }
  // The largest answer body; a longer answer is a transport failure.
  void SetMaxAnswerSize(qint64 ABytes) { fMaxAnswerSize = ABytes; }
  qint64 MaxAnswerSize() const { return fMaxAnswerSize; }

  // Posts an HTML form body ("application/x-www-form-urlencoded").
  THTTPResponse Post(const QString& AURL, const QByteArray& AFormBody);
  // HEAD request.
  THTTPResponse Head(const QString& AURL);
  // GET; with AFirst >= 0 only the byte range AFirst..ALast (ALast < 0: to the end).
  THTTPResponse Get(const QString& AURL, qint64 AFirst = -1, qint64 ALast = -1);

  // Each of the three raises ETransportError when no complete answer arrived
  // (also an answer shorter than its announced length, or longer than the
  // largest answer taken) and EHTTPProtocolError when the status is not success.

 private:
  enum class TMethod { Post, Head, Get };
  THTTPResponse Perform(TMethod AMethod, const QString& AURL, const QByteArray& ABody,
                        const QByteArray& ARange);

  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
  bool fUseSSL;
  int fReadTimeout;
  int fTimeLimit = 0;
  qint64 fMaxAnswerSize;
};

// "https" or "http".
QString GetProtocolName(bool AUseSSL);

// Replaces the client held in AHTTP (if any) by a new one. Raises what the
// constructor raises; AHTTP is then empty.
void CreateHTTPClient(std::unique_ptr<THTTPClient>& AHTTP, bool AUseSSL);

// The user agent of every request.
inline const QString HTTPUserAgent = QStringLiteral("Mozilla/3.0 (compatible; Calverix)");
// The file of additionally trusted certificates in the application folder.
inline const QString TrustedCAFileName = QStringLiteral("ca.pem");
