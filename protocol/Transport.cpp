#include "Transport.h"

#include <QStringDecoder>
#include <QUrl>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "CalveroError.h"
#include "HTTPClient.h"
#include "Log.h"
#include "Settings.h"

QString ServerScriptPath(int AServerType) {
  switch (AServerType) {
    case ServerTypeVandora:
      return QStringLiteral("/cgi-bin/vd_sync.pl");
    case ServerTypeKestrana:
      return QStringLiteral("/kestrana/Calvero.do");
    default:
      return {};
  }
}

QString GetServerURL(const QString& AServer, int AServerType, bool AUseSSL) {
  const QString server = AServer.isEmpty() ? Settings().Server : AServer;
  return GetProtocolName(AUseSSL) + QStringLiteral("://") + server + ServerScriptPath(AServerType);
}

namespace {
// What an ASCII byte becomes in a form: letters, digits and "-._*" stay as
// they are, a space is "+", and 0 marks every other byte, sent as "%XX" ("~"
// and "+" too, so a literal "+" never reads as a space).
constexpr std::array<char, 128> FormBytes() {
  std::array<char, 128> bytes{};
  for (int b = 0; b < 128; ++b)
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
        b == '.' || b == '_' || b == '*')
      bytes[b] = static_cast<char>(b);
  bytes[' '] = '+';
  return bytes;
}

// Appends the UTF-8 of a text as a form sends it. The UTF-8 of ASCII is the
// same bytes: they are escaped as they are read, and only the part from the
// first other character on is converted.
void AppendFormPart(QByteArray& ABody, const QString& AText) {
  static constexpr std::array<char, 128> kept = FormBytes();
  static const char digits[] = "0123456789ABCDEF";
  const char16_t* text = reinterpret_cast<const char16_t*>(AText.constData());
  const qsizetype size = AText.size();
  // Every byte escaped at most; an ASCII character is one byte.
  const qsizetype start = ABody.size();
  ABody.resize(start + size * 3);
  char* out = ABody.data() + start;
  const auto put = [&out](unsigned char AByte) {
    const char c = AByte < 0x80 ? kept[AByte] : 0;
    if (c) {
      *out++ = c;
    } else {
      *out++ = '%';
      *out++ = digits[AByte >> 4];
      *out++ = digits[AByte & 0xF];
    }
  };
  qsizetype i = 0;
  for (; i < size && text[i] < 0x80; ++i) put(static_cast<unsigned char>(text[i]));
  if (i < size) {
    const QByteArray rest = QStringView(AText).sliced(i).toUtf8();
    const qsizetype done = out - ABody.constData();
    ABody.resize(done + rest.size() * 3);
    out = ABody.data() + done;
    for (const char c : rest) put(static_cast<unsigned char>(c));
  }
  ABody.truncate(out - ABody.constData());
}
}  // namespace

QByteArray EncodeFormFields(const TNameValueList& AFields) {
  qsizetype size = 0;
  for (const auto& pair : AFields.Items()) size += pair.Name.size() + pair.Value.size() + 2;
  QByteArray body;
  body.reserve(size * 3);
  for (const auto& pair : AFields.Items()) {
    if (pair.Value.isEmpty()) continue;
    if (!body.isEmpty()) body += '&';
    AppendFormPart(body, pair.Name);
    body += '=';
    AppendFormPart(body, pair.Value);
  }
  return body;
}

namespace {
// The size in bytes of a code unit of the character set: 2 and 4 for the wide
// encodings of Unicode, 1 for every other.
qsizetype UnitSize(const QByteArray& ACharset) {
  if (const auto encoding = QStringConverter::encodingForName(ACharset.constData())) {
    if (*encoding == QStringConverter::Utf16 || *encoding == QStringConverter::Utf16LE ||
        *encoding == QStringConverter::Utf16BE)
      return 2;
    if (*encoding == QStringConverter::Utf32 || *encoding == QStringConverter::Utf32LE ||
        *encoding == QStringConverter::Utf32BE)
      return 4;
  }
  return 1;
}

// The text of an answer body and whether it is valid in the declared
// character set (invalid sequences become U+FFFD); byte by byte when none is
// declared or the name is unknown.
QString DecodeBody(const QByteArray& ABody, const QByteArray& ACharset, bool& AValid) {
  AValid = true;
  if (!ACharset.isEmpty()) {
    // Stateless: a sequence cut at the end of the body counts as invalid.
    QStringDecoder decoder(ACharset.constData(), QStringConverter::Flag::Stateless);
    if (decoder.isValid()) {
      QString text = decoder.decode(ABody);
      // The decoders of the wide encodings flag neither a last unit cut short
      // nor a lone surrogate.
      AValid = !decoder.hasError() && text.isValidUtf16() && ABody.size() % UnitSize(ACharset) == 0;
      return text;
    }
  }
  return QString::fromLatin1(ABody);
}

EConvertError NotValidError(const QByteArray& ACharset) {
  return EConvertError(QStringLiteral("The answer is not valid in its character set %1")
                           .arg(QString::fromLatin1(ACharset)));
}
}  // namespace

QString DecodeAnswer(const QByteArray& ABody, const QByteArray& ACharset) {
  bool valid = true;
  QString text = DecodeBody(ABody, ACharset, valid);
  if (!valid) throw NotValidError(ACharset);
  return text;
}

TAnswerLines AnswerLines(const QString& AText) {
  TAnswerLines answer;
  for (const QString& line : SplitLines(AText)) answer.Lines.append(line.toUtf8());
  answer.Ended = AText.endsWith(u'\n') || AText.endsWith(u'\r');
  return answer;
}

TAnswerLines DecodeAnswerLines(QByteArray ABody, const QByteArray& ACharset) {
  std::optional<QStringConverter::Encoding> encoding = QStringConverter::Latin1;
  if (!ACharset.isEmpty() && QStringDecoder(ACharset.constData()).isValid())
    encoding = QStringConverter::encodingForName(ACharset.constData());
  if (encoding != QStringConverter::Latin1 && encoding != QStringConverter::Utf8) {
    // The whole text, and the lines in which it is not valid.
    bool valid = true;
    const QString text = DecodeBody(ABody, ACharset, valid);
    const bool whole = ABody.size() % UnitSize(ACharset) == 0;
    ABody = QByteArray();
    if (!whole) throw NotValidError(ACharset);
    TAnswerLines answer;
    answer.Charset = ACharset;
    answer.Ended = text.endsWith(u'\n') || text.endsWith(u'\r');
    const QStringList lines = SplitLines(text);
    answer.Lines.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const QString& line = lines.at(i);
      if (!valid && (line.contains(QChar::ReplacementCharacter) || !line.isValidUtf16())) {
        if (i == 0) throw NotValidError(ACharset);
        answer.Undecodable.append(i);
      }
      answer.Lines.append(line.toUtf8());
    }
    // An error that no line shows cannot be put aside.
    if (!valid && answer.Undecodable.isEmpty()) throw NotValidError(ACharset);
    return answer;
  }

  // CR and LF bytes are never part of a longer UTF-8 sequence, so the lines'
  // bytes are the text's lines. A byte order mark counts only at the start of
  // the body, as for the whole text; a sequence cut at the end of a line is
  // invalid, as it is before the CR or LF that follows it in the whole text.
  const bool utf8 = encoding == QStringConverter::Utf8;
  struct TSpan {
    qsizetype Start, Size;
  };
  std::vector<TSpan> spans;
  {
    const QByteArrayView body(ABody);
    qsizetype cr = body.indexOf('\r'), lf = body.indexOf('\n');
    qsizetype start = 0;
    while (cr >= 0 || lf >= 0) {
      const qsizetype end = cr < 0 ? lf : lf < 0 ? cr : std::min(cr, lf);
      spans.push_back({start, end - start});
      start = end + 1;
      if (end == cr && lf == cr + 1) ++start;
      if (cr >= 0 && cr < start) cr = body.indexOf('\r', start);
      if (lf >= 0 && lf < start) lf = body.indexOf('\n', start);
    }
    if (start < body.size()) spans.push_back({start, body.size() - start});
  }
  static constexpr QByteArrayView bom("\xEF\xBB\xBF");
  if (utf8 && ABody.startsWith(bom)) {
    spans.front().Start += bom.size();
    spans.front().Size -= bom.size();
    // A body without line breaks that is no more than a byte order mark has no text.
    if (ABody.size() == bom.size()) spans.clear();
  }

  TAnswerLines answer;
  answer.Charset = ACharset;
  answer.Ended = !spans.empty() && (ABody.endsWith('\n') || ABody.endsWith('\r'));
  // The lines are taken from the last to the first, and the body given up
  // behind them as they go (a shrinking reallocation keeps its place), so
  // that a large answer is held about once and not as body and lines.
  const bool shrink = ABody.isDetached();
  static constexpr qsizetype kShrinkStep = 1 << 20;
  answer.Lines.resize(static_cast<qsizetype>(spans.size()));
  for (qsizetype i = answer.Lines.size() - 1; i >= 0; --i) {
    const TSpan span = spans[static_cast<size_t>(i)];
    const QByteArrayView line = QByteArrayView(ABody).sliced(span.Start, span.Size);
    if (utf8) {
      if (line.isValidUtf8()) {
        answer.Lines[i] = line.toByteArray();
      } else {
        // The status line must be read; any other line is put aside alone.
        if (i == 0) throw NotValidError(ACharset);
        answer.Lines[i] = QString::fromUtf8(line).toUtf8();
        answer.Undecodable.prepend(i);
      }
    } else {
      answer.Lines[i] = QString::fromLatin1(line).toUtf8();
    }
    if (shrink && ABody.size() - span.Start >= kShrinkStep) {
      ABody.truncate(span.Start);
      ABody.squeeze();
    }
  }
  return answer;
}

namespace {
QString PostOnce(THTTPClient& AClient, const QString& AURL, const QByteArray& ABody) {
  const THTTPResponse response = AClient.Post(AURL, ABody);
  return DecodeAnswer(response.Body, response.ContentCharset());
}

TAnswerLines PostOnceLines(THTTPClient& AClient, const QString& AURL, const QByteArray& ABody) {
  THTTPResponse response = AClient.Post(AURL, ABody);
  const QByteArray charset = response.ContentCharset();
  return DecodeAnswerLines(std::move(response.Body), charset);
}

// The scope of the thread's running requests, if any, and its clients.
thread_local TTransportSession* gSession = nullptr;
thread_local std::unique_ptr<THTTPClient> gClients[2];

// The client for a request: the session's for the scheme (made when missing),
// else a new one in AOwn.
THTTPClient& ClientFor(bool AUseSSL, std::unique_ptr<THTTPClient>& AOwn) {
  if (!gSession) {
    CreateHTTPClient(AOwn, AUseSSL);
    return *AOwn;
  }
  std::unique_ptr<THTTPClient>& kept = gClients[AUseSSL ? 1 : 0];
  if (!kept) CreateHTTPClient(kept, AUseSSL);
  return *kept;
}

// After a failed request the session starts afresh with a new client.
void DropClient(bool AUseSSL) {
  if (gSession) gClients[AUseSSL ? 1 : 0].reset();
}

thread_local TRequestFailure tLastFailure;

// What failed on the way to AURL (the proxy's address when the failure was at the proxy).
TRequestFailure FailureOf(const QString& AURL, const std::exception& AError) {
  TRequestFailure failure;
  failure.Failed = true;
  failure.Message = ErrorMessage(AError);
  const QUrl url(AURL);
  if (url.isValid() && !url.host().isEmpty()) {
    failure.Host = url.host();
    failure.Port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
  } else {
    failure.Host = AURL.section(QStringLiteral("://"), 1).section(QLatin1Char('/'), 0, 0);
  }
  if (const auto* transport = dynamic_cast<const ETransportError*>(&AError)) {
    failure.Cause = transport->Cause();
    failure.AtProxy = transport->AtProxy();
  } else if (const auto* status = dynamic_cast<const EHTTPProtocolError*>(&AError)) {
    failure.Cause = tcHTTPStatus;
    failure.HTTPStatus = status->StatusCode();
  }
  if (failure.AtProxy) {
    failure.Host = Settings().ProxyAddress;
    bool ok = false;
    failure.Port = Settings().ProxyPort.toInt(&ok);
    if (!ok) failure.Port = -1;
  }
  return failure;
}
}  // namespace

TTransportSession::TTransportSession() : fOuter(gSession) {
  gSession = this;
}

TTransportSession::~TTransportSession() {
  gSession = fOuter;
  if (!gSession) {
    gClients[0].reset();
    gClients[1].reset();
  }
}

TRequestFailure LastRequestFailure() {
  return tLastFailure;
}

QString RequestFailureText(const TRequestFailure& AFailure) {
  QString cause;
  switch (AFailure.Cause) {
    case tcRefused:
      cause =
          GetLangText(QStringLiteral("connection refused"), QStringLiteral("Verbindung abgelehnt"));
      break;
    case tcUnreachable:
      cause = GetLangText(QStringLiteral("host not reachable"),
                          QStringLiteral("Host nicht erreichbar"));
      break;
    case tcTimedOut:
      cause = GetLangText(QStringLiteral("timed out"), QStringLiteral("Zeitüberschreitung"));
      break;
    case tcHostNotFound:
      cause = GetLangText(QStringLiteral("host name not found"),
                          QStringLiteral("Hostname nicht gefunden"));
      break;
    case tcTLSFailed:
      cause = GetLangText(QStringLiteral("TLS handshake failed: "),
                          QStringLiteral("TLS-Verbindungsaufbau gescheitert: ")) +
              AFailure.Message;
      break;
    case tcNotTLS:
      cause = GetLangText(QStringLiteral("the server does not speak TLS (HTTPS) on this port"),
                          QStringLiteral("der Server spricht auf diesem Port kein TLS (HTTPS)"));
      break;
    case tcCertificate:
      cause = GetLangText(QStringLiteral("the server's certificate is not trusted"),
                          QStringLiteral("das Zertifikat des Servers ist nicht vertrauenswürdig"));
      break;
    case tcConnectionLost:
      cause = GetLangText(QStringLiteral("the connection ended before the answer was complete"),
                          QStringLiteral("die Verbindung endete vor der vollständigen Antwort"));
      break;
    case tcTooLarge:
      cause = GetLangText(QStringLiteral("the answer is too large"),
                          QStringLiteral("die Antwort ist zu groß"));
      break;
    case tcHTTPStatus:
      cause = GetLangText(QStringLiteral("the server answered with HTTP status %1"),
                          QStringLiteral("der Server antwortete mit HTTP-Status %1"))
                  .arg(AFailure.HTTPStatus);
      break;
    case tcOther:
      cause = AFailure.Message;
      break;
  }
  QString where = AFailure.Host;
  if (AFailure.Port >= 0) where += QLatin1Char(':') + QString::number(AFailure.Port);
  if (AFailure.AtProxy)
    where = GetLangText(QStringLiteral("proxy "), QStringLiteral("Proxy ")) + where;
  return where + QStringLiteral(" \u2013 ") + cause;
}

QString RequestFailureSuffix(const TRequestFailure& AFailure) {
  if (!AFailure.Failed) return QString();
  return QStringLiteral(" (") + RequestFailureText(AFailure) + QLatin1Char(')');
}

namespace {
// A post with its fallback to HTTPS and its failure record; APostOnce makes
// one attempt and reads its answer.
template <typename TAnswer>
TAnswer Post(const QString& AServer, int AServerType, bool AUseSSL, const TNameValueList& AFields,
             TAnswer (*APostOnce)(THTTPClient&, const QString&, const QByteArray&)) {
  const QByteArray body = EncodeFormFields(AFields);
  std::unique_ptr<THTTPClient> own;
  QString url;
  bool ssl = AUseSSL;
  tLastFailure = TRequestFailure();
  // The plain HTTP answer that led to the HTTPS attempt: when that attempt
  // fails too, it is what the user's own choice of HTTP met.
  std::optional<TRequestFailure> refusedPlain;
  try {
    url = GetServerURL(AServer, AServerType, AUseSSL);
    try {
      return APostOnce(ClientFor(AUseSSL, own), url, body);
    } catch (const EHTTPProtocolError& e) {
      if (AUseSSL) throw;
      // A server that refuses plain HTTP gets one more try over HTTPS.
      WriteLog(QStringLiteral("Request to %1 answered %2, trying HTTPS").arg(url, e.Message()));
      refusedPlain = FailureOf(url, e);
      ssl = true;
      url = GetServerURL(AServer, AServerType, true);
      return APostOnce(ClientFor(true, own), url, body);
    }
  } catch (const std::exception& e) {
    DropClient(ssl);
    const QString target = url.isEmpty() ? GetServerURL(AServer, AServerType, AUseSSL) : url;
    WriteLog(QStringLiteral("Request to %1 failed: %2: %3")
                 .arg(target, ErrorClassName(e), ErrorMessage(e)));
    tLastFailure = refusedPlain ? *refusedPlain : FailureOf(target, e);
  } catch (...) {
    DropClient(ssl);
    WriteLog(QStringLiteral("Request to %1 failed").arg(url));
    tLastFailure.Failed = true;
    tLastFailure.Host = url;
    tLastFailure.Message = QStringLiteral("unknown failure");
  }
  return {};
}
}  // namespace

QString PostRequest(const QString& AServer, int AServerType, bool AUseSSL,
                    const TNameValueList& AFields) {
  return Post(AServer, AServerType, AUseSSL, AFields, PostOnce);
}

TAnswerLines PostRequestLines(const QString& AServer, int AServerType, bool AUseSSL,
                              const TNameValueList& AFields) {
  return Post(AServer, AServerType, AUseSSL, AFields, PostOnceLines);
}

QString TServerAnswer::Line(int ANumber) const {
  return ANumber >= 1 && ANumber <= fLines.size() ? fLines.at(ANumber - 1) : QString();
}

bool TServerAnswer::IsOK(int AMinLines) const {
  return Count() >= AMinLines && Count() >= 1 && fLines.first() == QLatin1String("OK");
}

QString TServerAnswer::ErrorText(const QString& ADefault) const {
  if (Count() >= 2 && fLines.first() == QLatin1String("NOK")) return fLines.at(1);
  return ADefault;
}
