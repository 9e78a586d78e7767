/*
 * Keeps the outcome of a connection's last run in a small JSON file beside its state list
 * ("<list>.result") and reads it back. Saving never raises: a failed write only goes to the log.
 * Loading never raises either and gives a TLastResult with Known false when the file is absent,
 * unreadable, or an empty or non-object JSON document.
 */
#include "LastResult.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CalveroError.h"
#include "Log.h"
#include "TextFile.h"

QString LastResultFilename(const QString& AListFilename) {
  return AListFilename + QStringLiteral(".result");
}

void SaveLastResult(const QString& AListFilename, const TLastResult& AResult) {
  const TSynchResults& r = AResult.Results;
  // Status is stored as its integer value and cast back on load, so the order of the TSynchStatus
  // values is part of the file format.
  const QJsonObject o{{QStringLiteral("when"), AResult.When.toString(Qt::ISODate)},
                      {QStringLiteral("status"), static_cast<int>(AResult.Status)},
                      {QStringLiteral("error"), AResult.Error},
                      {QStringLiteral("olAdded"), r.OLAdded},
                      {QStringLiteral("olChanged"), r.OLChanged},
                      {QStringLiteral("olDeleted"), r.OLDeleted},
                      {QStringLiteral("olDuplicated"), r.OLDuplicated},
                      {QStringLiteral("vdAdded"), r.VDAdded},
                      {QStringLiteral("vdChanged"), r.VDChanged},
                      {QStringLiteral("vdDeleted"), r.VDDeleted},
                      {QStringLiteral("olFailed"), r.OLFailed},
                      {QStringLiteral("vdFailed"), r.VDFailed},
                      {QStringLiteral("unreadable"), QJsonArray::fromStringList(r.Unreadable)}};
  try {
    WriteFileBytes(LastResultFilename(AListFilename),
                   QJsonDocument(o).toJson(QJsonDocument::Compact), PrivateFilePermissions);
  } catch (const std::exception& e) {
    WriteLog(ErrorMessage(e));
  }
}

TLastResult LoadLastResult(const QString& AListFilename) {
  TLastResult result;
  QFile file(LastResultFilename(AListFilename));
  if (!file.open(QIODevice::ReadOnly)) return result;
  // At most 65536 bytes are read; a longer file is cut, fails to parse and counts as unknown.
  const QJsonObject o = QJsonDocument::fromJson(file.read(1 << 16)).object();
  if (o.isEmpty()) return result;
  result.Known = true;
  // An absent or malformed time gives an invalid When while Known stays true.
  result.When = QDateTime::fromString(o.value(QStringLiteral("when")).toString(), Qt::ISODate);
  result.Status = static_cast<TSynchStatus>(o.value(QStringLiteral("status")).toInt());
  result.Error = o.value(QStringLiteral("error")).toString();
  TSynchResults& r = result.Results;
  // Counters missing from the file read as 0.
  r.OLAdded = o.value(QStringLiteral("olAdded")).toInt();
  r.OLChanged = o.value(QStringLiteral("olChanged")).toInt();
  r.OLDeleted = o.value(QStringLiteral("olDeleted")).toInt();
  r.OLDuplicated = o.value(QStringLiteral("olDuplicated")).toInt();
  r.VDAdded = o.value(QStringLiteral("vdAdded")).toInt();
  r.VDChanged = o.value(QStringLiteral("vdChanged")).toInt();
  r.VDDeleted = o.value(QStringLiteral("vdDeleted")).toInt();
  r.OLFailed = o.value(QStringLiteral("olFailed")).toInt();
  r.VDFailed = o.value(QStringLiteral("vdFailed")).toInt();
  // Entries of the list that are not strings are dropped.
  for (const QJsonValue& id : o.value(QStringLiteral("unreadable")).toArray())
    if (id.isString()) r.Unreadable.append(id.toString());
  return result;
}
