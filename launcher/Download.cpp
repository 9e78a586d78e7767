/*
 * Downloads a named file from the server's /vd/download/ path into a local file, and logs and
 * returns false on any failure. A HEAD request first learns the length and whether byte ranges are
 * accepted. With a progress callback and both of these known, the body is fetched in
 * DownloadChunkSize ranges, with progress reported along the way; otherwise it comes in one GET.
 * Every request is held to the time left on the caller's deadline, and a plain-HTTP HEAD that
 * fails with a protocol error is tried once more over HTTPS.
 */
#include "Download.h"

#include <QFile>
#include <algorithm>
#include <limits>
#include <memory>

#include "HTTPClient.h"
#include "Log.h"
#include "Settings.h"
#include "TextFile.h"

namespace {
// Holds the client's next request to what is left of the deadline.
void LimitTo(THTTPClient& AHTTP, const QDeadlineTimer& ADeadline) {
  // A forever deadline leaves the client's own time limit untouched.
  if (ADeadline.isForever()) return;
  const qint64 left = ADeadline.remainingTime();
  if (left <= 0) throw ETransportError(QStringLiteral("No time left for the request"), tcTimedOut);
  // SetTimeLimit takes an int of milliseconds, so any remaining time above INT_MAX (about 24.8
  // days) is capped there.
  AHTTP.SetTimeLimit(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
}

void WriteAll(QFile& AFile, const QByteArray& AData) {
  if (AFile.write(AData) != AData.size())
    throw EInOutError(
        QStringLiteral("Cannot write %1: %2").arg(AFile.fileName(), AFile.errorString()));
}
}  // namespace

QString DownloadURL(const QString& AServer, bool AUseSSL, const QString& ARemoteName) {
  // An empty server falls back to the configured one.
  const QString server = AServer.isEmpty() ? Settings().Server : AServer;
  return GetProtocolName(AUseSSL) + QStringLiteral("://") + server +
         QStringLiteral("/vd/download/") + ARemoteName;
}

bool DownloadFile(const QString& AServer, const QString& ARemoteName, const QString& ALocalName,
                  const TDownloadProgress& AProgress, QDeadlineTimer ADeadline) {
  // With the old file gone, the open below creates the file anew, which is the only time QFile
  // applies PrivateFilePermissions.
  if (QFile::exists(ALocalName)) QFile::remove(ALocalName);
  std::unique_ptr<THTTPClient> http;
  try {
    bool useSSL = Settings().Protocol == ProtocolHTTPS;
    CreateHTTPClient(http, useSSL);
    QString url = DownloadURL(AServer, useSSL, ARemoteName);
    THTTPResponse head;
    try {
      LimitTo(*http, ADeadline);
      head = http->Head(url);
    } catch (const EHTTPProtocolError& e) {
      if (useSSL) {
        // Over HTTPS the answer's length and range information are used as they are.
        head = e.Response();
      } else {
        // The HEAD is repeated once over HTTPS; if that one fails, the outer handler catches it
        // and the download ends.
        useSSL = true;
        CreateHTTPClient(http, useSSL);
        url = DownloadURL(AServer, useSSL, ARemoteName);
        LimitTo(*http, ADeadline);
        head = http->Head(url);
      }
    }
    // Only the exact value "bytes" enables ranged fetching.
    const bool acceptsRanges = head.Header("Accept-Ranges") == "bytes";
    const qint64 length = head.ContentLength();

    QFile file(ALocalName);
    // Private like every file of the application folder.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, PrivateFilePermissions))
      throw EInOutError(QStringLiteral("Cannot create %1: %2").arg(ALocalName, file.errorString()));
    // A negative length means none was known, and it takes the single-GET path. A length of zero
    // runs no loop and reports (0,0) twice, leaving an empty file.
    if (AProgress && length >= 0 && acceptsRanges) {
      AProgress(length, 0);
      // Ranges are inclusive. With a chunk size of 1000 and a length of 2500, the requests are
      // 0-999, 1000-1999 and 2000-2499.
      for (qint64 position = 0; position < length; position += DownloadChunkSize) {
        const qint64 last = std::min(position + DownloadChunkSize, length) - 1;
        LimitTo(*http, ADeadline);
        const THTTPResponse chunk = http->Get(url, position, last);
        // A server that ignores the range would otherwise be appended whole.
        if (chunk.Body.size() != last - position + 1)
          throw ETransportError(QStringLiteral("The server sent %1 bytes for the range %2-%3")
                                    .arg(chunk.Body.size())
                                    .arg(position)
                                    .arg(last));
        WriteAll(file, chunk.Body);
        // Progress is reported at the chunk's start position, and the call after the loop reports
        // completion.
        AProgress(length, position);
      }
      AProgress(length, length);
    } else {
      LimitTo(*http, ADeadline);
      WriteAll(file, http->Get(url).Body);
    }
    // Flushing brings out a buffered write error before success is returned.
    if (!file.flush())
      throw EInOutError(QStringLiteral("Cannot write %1: %2").arg(ALocalName, file.errorString()));
    return true;
  } catch (const std::exception& e) {
    WriteLog(QStringLiteral("Download of %1 failed: %2").arg(ARemoteName, ErrorMessage(e)));
    return false;
  }
}
