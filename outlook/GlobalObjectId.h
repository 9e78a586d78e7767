#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QRandomGenerator>
#include <QString>

// The global object id of an appointment (the MS-OXOCAL layout) as upper-case
// hexadecimal text. Used by the store for new items and by the engine for
// copies of server entries without a UID.

// The class identifier at the start of every global object id.
inline const QString GoidClassID = QStringLiteral("040000008200E00074C5B7101A82E008");

// A new id as Outlook gives a new appointment: class id, instance date 0,
// creation time (FILETIME), 8 reserved bytes, data size 16 and 16 random
// bytes; all little-endian.
inline QString NewGlobalObjectID() {
  const quint64 fileTime =
      static_cast<quint64>(QDateTime::currentMSecsSinceEpoch() + 11644473600000LL) * 10000ULL;
  QByteArray bytes = QByteArray::fromHex(GoidClassID.toLatin1());
  bytes.append(4, '\0');
  for (int i = 0; i < 8; ++i) bytes.append(static_cast<char>((fileTime >> (8 * i)) & 0xFF));
  bytes.append(8, '\0');
  bytes.append(QByteArray::fromHex("10000000"));
  for (int i = 0; i < 4; ++i) {
    const quint32 random = QRandomGenerator::system()->generate();
    for (int b = 0; b < 4; ++b) bytes.append(static_cast<char>((random >> (8 * b)) & 0xFF));
  }
  return QString::fromLatin1(bytes.toHex()).toUpper();
}
