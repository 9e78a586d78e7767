#include "HTTPClient.h"

#include <curl/curl.h>
#include <errno.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <QFile>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>

#include "AppFolder.h"
#include "Conversions.h"
#include "Settings.h"

namespace {
void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::atomic<int> gDefaultReadTimeout{THTTPLimits().ReadTimeout};
std::atomic<qint64> gDefaultMaxAnswerSize{THTTPLimits().MaxAnswerSize};

// The header lines of one answer together; far more than any server sends.
constexpr qint64 kMaxHeaderSize = 1024 * 1024;

// The state of one transfer, shared by the callbacks.
struct TTransfer {
  THTTPResponse* Response = nullptr;
  std::chrono::steady_clock::time_point LastActivity = std::chrono::steady_clock::now();
  curl_off_t Uploaded = 0;
  int ReadTimeout = 0;
  qint64 MaxAnswerSize = 0;
  qint64 HeaderSize = 0;
  bool TimedOut = false;
  bool TooLarge = false;
  bool OutOfMemory = false;
  // How many times libcurl was about to send the request, and whether it may
  // send it more than once (reading requests may).
  int Attempts = 0;
  bool SendOnce = false;
};

// Called by libcurl on a connection, new or reused, right before it sends the
// request. libcurl sends a request again on a new connection when a reused one
// closed before any answer; for a post the server may already have carried out
// that would do a write twice, so a second attempt ends the transfer instead.
int CheckAttempt(void* AUser, char*, char*, int, int) noexcept {
  auto* transfer = static_cast<TTransfer*>(AUser);
  ++transfer->Attempts;
  return transfer->SendOnce && transfer->Attempts > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
}

// The callbacks run inside libcurl: nothing may leave them. A count other than
// the one handed in ends the transfer with a write error.
size_t CollectBody(char* AData, size_t ASize, size_t ACount, void* AUser) noexcept {
  auto* transfer = static_cast<TTransfer*>(AUser);
  const size_t size = ASize * ACount;
  transfer->LastActivity = std::chrono::steady_clock::now();
  QByteArray& body = transfer->Response->Body;
  if (static_cast<qint64>(size) > transfer->MaxAnswerSize - body.size()) {
    transfer->TooLarge = true;
    return 0;
  }
  try {
    // A large answer (a listing) is received into room of its declared
    // length instead of growing, and copied, as it comes.
    if (body.isEmpty()) {
      const qint64 declared = transfer->Response->ContentLength();
      if (declared > 0)
        body.reserve(static_cast<qsizetype>(std::min(declared, transfer->MaxAnswerSize)));
    }
    body.append(AData, static_cast<qsizetype>(size));
  } catch (...) {
    transfer->OutOfMemory = true;
    return 0;
  }
  return size;
}

size_t CollectHeader(char* AData, size_t ASize, size_t ACount, void* AUser) noexcept {
  auto* transfer = static_cast<TTransfer*>(AUser);
  const size_t size = ASize * ACount;
  transfer->LastActivity = std::chrono::steady_clock::now();
  transfer->HeaderSize += static_cast<qint64>(size);
  if (transfer->HeaderSize > kMaxHeaderSize) {
    transfer->TooLarge = true;
    return 0;
  }
  try {
    auto& headers = transfer->Response->Headers;
    const QByteArrayView line = QByteArrayView(AData, static_cast<qsizetype>(size)).trimmed();
    if (line.startsWith("HTTP/")) {
      // A new status line (a proxy's tunnel answer, an interim answer): only
      // the headers of the last response count.
      headers.clear();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
      headers.append({line.first(colon).trimmed().toByteArray(),
                      line.sliced(colon + 1).trimmed().toByteArray()});
    }
  } catch (...) {
    transfer->OutOfMemory = true;
    return 0;
  }
  return size;
}

// Called at least once a second: ends a transfer that has seen no byte move
// for longer than the read timeout.
int WatchReadTimeout(void* AUser, curl_off_t, curl_off_t, curl_off_t,
                     curl_off_t AUploaded) noexcept {
  auto* transfer = static_cast<TTransfer*>(AUser);
  const auto now = std::chrono::steady_clock::now();
  if (AUploaded != transfer->Uploaded) {
    transfer->Uploaded = AUploaded;
    transfer->LastActivity = now;
  }
  if (now - transfer->LastActivity > std::chrono::milliseconds(transfer->ReadTimeout)) {
    transfer->TimedOut = true;
    return 1;
  }
  return 0;
}

// The cause of a failed transfer, from libcurl's code, the system's error of
// the connection attempt and libcurl's message.
TTransportCause CauseOf(CURLcode ACode, long AOSError, const QString& AMessage) {
  switch (ACode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return tcHostNotFound;
    case CURLE_COULDNT_CONNECT:
      if (AOSError == ETIMEDOUT) return tcTimedOut;
      if (AOSError == ENETUNREACH || AOSError == EHOSTUNREACH) return tcUnreachable;
      return AOSError == ECONNREFUSED ? tcRefused : tcOther;
    case CURLE_OPERATION_TIMEDOUT:
      return tcTimedOut;
    case CURLE_SSL_CONNECT_ERROR:
      // What OpenSSL says when the first bytes of the answer are no TLS record,
      // as when a plain HTTP server answers the handshake.
      for (const char* text : {"wrong version number", "packet length too long",
                               "record layer failure", "unknown protocol"})
        if (AMessage.contains(QLatin1String(text), Qt::CaseInsensitive)) return tcNotTLS;
      return tcTLSFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return tcCertificate;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return tcConnectionLost;
    default:
      return tcOther;
  }
}

// Adds the certificates of "ca.pem" to the trust store that libcurl has set up
// from the system's certificates.
CURLcode AddTrustedCertificates(CURL*, void* ASSLContext, void* AUser) {
  const QByteArray* pem = static_cast<const QByteArray*>(AUser);
  if (pem->isEmpty()) return CURLE_OK;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ASSLContext));
  BIO* bio = BIO_new_mem_buf(pem->constData(), static_cast<int>(pem->size()));
  if (!bio) return CURLE_OUT_OF_MEMORY;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(store, cert);  // a duplicate is not an error worth failing for
    X509_free(cert);
  }
  ERR_clear_error();  // the loop ends with "no start line"
  BIO_free(bio);
  return CURLE_OK;
}

// A header list for libcurl; raises when there is no memory for it.
curl_slist* HeaderList(std::initializer_list<const char*> ALines) {
  curl_slist* list = nullptr;
  for (const char* line : ALines) {
    curl_slist* longer = curl_slist_append(list, line);
    if (!longer) {
      curl_slist_free_all(list);
      throw ETransportError(QStringLiteral("Could not create the HTTP client"));
    }
    list = longer;
  }
  return list;
}
}  // namespace

struct THTTPClient::TImpl {
  CURL* Curl = nullptr;
  // The request headers, the same for every request of a method: built once.
  curl_slist* PostHeaders = nullptr;
  curl_slist* OtherHeaders = nullptr;
  QByteArray TrustedPem;
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  // libcurl keeps pointers to option texts only for some options; keep them all alive.
  QByteArray ProxyHost, ProxyUser, ProxyPassword;

  ~TImpl() {
    if (Curl) curl_easy_cleanup(Curl);
    curl_slist_free_all(PostHeaders);
    curl_slist_free_all(OtherHeaders);
  }
};

QByteArray THTTPResponse::Header(const QByteArray& AName) const {
  for (auto it = Headers.crbegin(); it != Headers.crend(); ++it)
    if (it->first.compare(AName, Qt::CaseInsensitive) == 0) return it->second;
  return {};
}

QByteArray THTTPResponse::ContentCharset() const {
  const QList<QByteArray> parts = Header("Content-Type").split(';');
  for (qsizetype i = 1; i < parts.size(); ++i) {
    const QByteArray part = parts[i].trimmed();
    const qsizetype eq = part.indexOf('=');
    if (eq < 0 || part.left(eq).trimmed().compare("charset", Qt::CaseInsensitive) != 0) continue;
    QByteArray value = part.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
      value = value.mid(1, value.size() - 2);
    return value;
  }
  return {};
}

qint64 THTTPResponse::ContentLength() const {
  bool ok = false;
  const qint64 length = Header("Content-Length").trimmed().toLongLong(&ok);
  return ok && length >= 0 ? length : -1;
}

THTTPLimits DefaultHTTPLimits() {
  THTTPLimits limits;
  limits.ReadTimeout = gDefaultReadTimeout;
  limits.MaxAnswerSize = gDefaultMaxAnswerSize;
  return limits;
}

void SetDefaultHTTPLimits(const THTTPLimits& ALimits) {
  gDefaultReadTimeout = ALimits.ReadTimeout;
  gDefaultMaxAnswerSize = ALimits.MaxAnswerSize;
}

THTTPClient::THTTPClient(bool AUseSSL)
    : fImpl(std::make_unique<TImpl>()),
      fUseSSL(AUseSSL),
      fReadTimeout(gDefaultReadTimeout),
      fMaxAnswerSize(gDefaultMaxAnswerSize) {
  EnsureCurlInitialised();
  CURL* c = curl_easy_init();
  if (!c) throw ETransportError(QStringLiteral("Could not create the HTTP client"));
  fImpl->Curl = c;
  fImpl->PostHeaders = HeaderList(
      {"Connection: Keep-Alive", "Content-Type: application/x-www-form-urlencoded", "Expect:"});
  fImpl->OtherHeaders = HeaderList({"Connection: Keep-Alive"});

  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, fImpl->ErrorBuffer);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
  // HTTP/1.0 keeps a connection only when both sides say "Keep-Alive"; the
  // client asks for it on every request, and libcurl reuses the connection
  // only when the server's answer agrees.
  curl_easy_setopt(c, CURLOPT_TCP_NODELAY, 1L);
  // A connection idle for longer is not reused: servers close idle connections
  // after a few seconds, and one closing while a request goes out fails it.
  curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, 2L);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_USERAGENT, HTTPUserAgent.toUtf8().constData());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &CollectBody);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &CollectHeader);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &WatchReadTimeout);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &CheckAttempt);

  const TSettings& s = Settings();
  if (s.ProxyUsage) {
    const int port = StrToInt(s.ProxyPort);  // raises EConvertError for "" or "abc"
    if (port < 0 || port > 65535)
      throw EConvertError(QStringLiteral("'%1' is not a valid proxy port").arg(s.ProxyPort));
    fImpl->ProxyHost = s.ProxyAddress.toUtf8();
    curl_easy_setopt(c, CURLOPT_PROXY, fImpl->ProxyHost.constData());
    curl_easy_setopt(c, CURLOPT_PROXYPORT, static_cast<long>(port));
    curl_easy_setopt(c, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    // Every host goes through the proxy, whatever the environment says.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "");
    if (!s.ProxyUser.isEmpty()) {
      fImpl->ProxyUser = s.ProxyUser.toUtf8();
      fImpl->ProxyPassword = s.ProxyPassword.toUtf8();
      curl_easy_setopt(c, CURLOPT_PROXYUSERNAME, fImpl->ProxyUser.constData());
      curl_easy_setopt(c, CURLOPT_PROXYPASSWORD, fImpl->ProxyPassword.constData());
      // Basic only: the credentials go with the first request, no challenge round.
      curl_easy_setopt(c, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
  } else {
    // No proxy at all, not even one named by the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
  }

  if (AUseSSL) {
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    QFile ca(AppFolder() + TrustedCAFileName);
    if (ca.open(QIODevice::ReadOnly)) fImpl->TrustedPem = ca.readAll();
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &AddTrustedCertificates);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &fImpl->TrustedPem);
  }
}

THTTPClient::~THTTPClient() = default;

void THTTPClient::SetReadTimeout(int AMilliseconds) {
  fReadTimeout = AMilliseconds;
}

THTTPResponse THTTPClient::Post(const QString& AURL, const QByteArray& AFormBody) {
  return Perform(TMethod::Post, AURL, AFormBody, {});
}

THTTPResponse THTTPClient::Head(const QString& AURL) {
  return Perform(TMethod::Head, AURL, {}, {});
}

THTTPResponse THTTPClient::Get(const QString& AURL, qint64 AFirst, qint64 ALast) {
  QByteArray range;
  if (AFirst >= 0)
    range = QByteArray::number(AFirst) + '-' + (ALast >= 0 ? QByteArray::number(ALast) : "");
  return Perform(TMethod::Get, AURL, {}, range);
}

THTTPResponse THTTPClient::Perform(TMethod AMethod, const QString& AURL, const QByteArray& ABody,
                                   const QByteArray& ARange) {
  CURL* c = fImpl->Curl;
  THTTPResponse response;
  const QByteArray url = AURL.toUtf8();
  curl_easy_setopt(c, CURLOPT_URL, url.constData());
  TTransfer transfer;
  transfer.Response = &response;
  transfer.ReadTimeout = fReadTimeout;
  transfer.MaxAnswerSize = fMaxAnswerSize;
  // An announced length above the limit ends the transfer before the body.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(fMaxAnswerSize));
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_RANGE, ARange.isEmpty() ? nullptr : ARange.constData());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max(fTimeLimit, 0)));

  switch (AMethod) {
    case TMethod::Post:
      curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
      curl_easy_setopt(c, CURLOPT_POST, 1L);
      // The body goes out with the headers in one piece (libcurl does not copy
      // it; it stays alive until the transfer ends), and only once.
      curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(ABody.size()));
      curl_easy_setopt(c, CURLOPT_POSTFIELDS, ABody.constData());
      transfer.SendOnce = true;
      break;
    case TMethod::Head:
      curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
      break;
    case TMethod::Get:
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      break;
  }
  curl_easy_setopt(c, CURLOPT_HTTPHEADER,
                   AMethod == TMethod::Post ? fImpl->PostHeaders : fImpl->OtherHeaders);

  fImpl->ErrorBuffer[0] = 0;
  const CURLcode code = curl_easy_perform(c);
  // The handle must not keep pointers into this call's buffers.
  curl_easy_setopt(c, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, nullptr);
  curl_easy_setopt(c, CURLOPT_PREREQDATA, nullptr);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, nullptr);
  curl_easy_setopt(c, CURLOPT_URL, nullptr);
  if (transfer.TimedOut)
    throw ETransportError(QStringLiteral("Read timed out after %1 ms").arg(fReadTimeout),
                          tcTimedOut);
  if (transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED)
    throw ETransportError(QStringLiteral("The answer is larger than %1 bytes").arg(fMaxAnswerSize),
                          tcTooLarge);
  if (transfer.OutOfMemory)
    throw ETransportError(QStringLiteral("Not enough memory for the answer"));
  if (code == CURLE_ABORTED_BY_CALLBACK && transfer.SendOnce && transfer.Attempts > 1)
    throw ETransportError(QStringLiteral("The connection closed before the server answered"),
                          tcConnectionLost);
  if (code != CURLE_OK) {
    QString detail = QString::fromUtf8(fImpl->ErrorBuffer);
    if (detail.isEmpty()) detail = QString::fromUtf8(curl_easy_strerror(code));
    long osError = 0;
    curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osError);
    // Through a proxy, the connection that was not made is the one to the proxy.
    const bool atProxy = code == CURLE_COULDNT_RESOLVE_PROXY ||
                         (code == CURLE_COULDNT_CONNECT && !fImpl->ProxyHost.isEmpty());
    throw ETransportError(detail, CauseOf(code, osError, detail), atProxy);
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.StatusCode);
  if (!response.IsSuccess()) {
    const QString message = QStringLiteral("HTTP/1.0 %1").arg(response.StatusCode);
    throw EHTTPProtocolError(message, std::move(response));
  }
  return response;
}

QString GetProtocolName(bool AUseSSL) {
  return AUseSSL ? QStringLiteral("https") : QStringLiteral("http");
}

void CreateHTTPClient(std::unique_ptr<THTTPClient>& AHTTP, bool AUseSSL) {
  AHTTP.reset();
  AHTTP = std::make_unique<THTTPClient>(AUseSSL);
}
