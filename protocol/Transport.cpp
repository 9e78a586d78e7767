#include "Transport.h"

#include <QStringDecoder>
#include <memory>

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
QByteArray EncodeFormPart(const QString& AText) {
  // Spaces are left alone by the percent encoding and become "+" afterwards;
  // a literal "+" is encoded, so the two never mix. "~" is not in the set of
  // characters a form sends unchanged.
  QByteArray encoded = AText.toUtf8().toPercentEncoding(QByteArrayLiteral(" *"), "~");
  encoded.replace(' ', '+');
  return encoded;
}
}  // namespace

QByteArray EncodeFormFields(const TNameValueList& AFields) {
  QByteArray body;
  for (const auto& pair : AFields.Items()) {
    if (pair.Value.isEmpty()) continue;
    if (!body.isEmpty()) body += '&';
    body += EncodeFormPart(pair.Name);
    body += '=';
    body += EncodeFormPart(pair.Value);
  }
  return body;
}

QString DecodeAnswer(const QByteArray& ABody, const QByteArray& ACharset) {
  if (!ACharset.isEmpty()) {
    // Stateless: a sequence cut at the end of the body counts as invalid.
    QStringDecoder decoder(ACharset.constData(), QStringConverter::Flag::Stateless);
    if (decoder.isValid()) {
      QString text = decoder.decode(ABody);
      // The decoders of the wide encodings flag neither a last unit cut short
      // nor a lone surrogate.
      qsizetype unit = 1;
      if (const auto encoding = QStringConverter::encodingForName(ACharset.constData())) {
        if (*encoding == QStringConverter::Utf16 || *encoding == QStringConverter::Utf16LE ||
            *encoding == QStringConverter::Utf16BE)
          unit = 2;
        else if (*encoding == QStringConverter::Utf32 || *encoding == QStringConverter::Utf32LE ||
                 *encoding == QStringConverter::Utf32BE)
          unit = 4;
      }
      if (decoder.hasError() || !text.isValidUtf16() || ABody.size() % unit != 0)
        throw EConvertError(QStringLiteral("The answer is not valid in its character set %1")
                                .arg(QString::fromLatin1(ACharset)));
      return text;
    }
  }
  return QString::fromLatin1(ABody);
}

namespace {
QString PostOnce(THTTPClient& AClient, const QString& AURL, const QByteArray& ABody) {
  const THTTPResponse response = AClient.Post(AURL, ABody);
  return DecodeAnswer(response.Body, response.ContentCharset());
}
}  // namespace

QString PostRequest(const QString& AServer, int AServerType, bool AUseSSL,
                    const TNameValueList& AFields) {
  const QByteArray body = EncodeFormFields(AFields);
  std::unique_ptr<THTTPClient> http;
  QString url;
  try {
    CreateHTTPClient(http, AUseSSL);
    url = GetServerURL(AServer, AServerType, AUseSSL);
    try {
      return PostOnce(*http, url, body);
    } catch (const EHTTPProtocolError& e) {
      if (AUseSSL) throw;
      // A server that refuses plain HTTP gets one more try over HTTPS.
      WriteLog(QStringLiteral("Request to %1 answered %2, trying HTTPS").arg(url, e.Message()));
      CreateHTTPClient(http, true);
      url = GetServerURL(AServer, AServerType, true);
      return PostOnce(*http, url, body);
    }
  } catch (const std::exception& e) {
    WriteLog(QStringLiteral("Request to %1 failed: %2: %3")
                 .arg(url.isEmpty() ? GetServerURL(AServer, AServerType, AUseSSL) : url,
                      ErrorClassName(e), ErrorMessage(e)));
  } catch (...) {
    WriteLog(QStringLiteral("Request to %1 failed").arg(url));
  }
  return {};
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
