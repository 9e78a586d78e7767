#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <functional>

// Downloads from the server's download folder "/vd/download/". No widgets:
// the launcher runs these off its window's thread and shows the progress.

// Size of one ranged request.
inline constexpr qint64 DownloadChunkSize = 100000;

// Progress of a chunked download: the length of the file and the position
// where the chunk now being fetched began (the length once all is there).
using TDownloadProgress = std::function<void(qint64 AMaximum, qint64 APosition)>;

// Scheme + "://" + server (the Server setting when AServer is empty) +
// "/vd/download/" + the remote name.
QString DownloadURL(const QString& AServer, bool AUseSSL, const QString& ARemoteName);

// Fetches ARemoteName into ALocalName (an existing file is deleted first). A
// HEAD request asks for the length and whether byte ranges are accepted; an
// HTTP error status over plain HTTP is retried once over HTTPS. With a progress
// callback, a known length and "Accept-Ranges: bytes" the file comes in chunks
// of DownloadChunkSize bytes over one client, else with one GET. Every request
// must end before ADeadline (besides the read timeout of each). False on any
// failure; a partly written file stays on disk.
bool DownloadFile(const QString& AServer, const QString& ARemoteName, const QString& ALocalName,
                  const TDownloadProgress& AProgress = {},
                  QDeadlineTimer ADeadline = QDeadlineTimer(QDeadlineTimer::Forever));
