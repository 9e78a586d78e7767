#include "Transport.h"

#include <QStringDecoder>
#include <memory>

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
    QStringDecoder decoder(ACharset.constData());
    if (decoder.isValid()) return decoder.decode(ABody);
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
