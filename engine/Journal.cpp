#include "Journal.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QSet>

#include "CalveroError.h"
#include "ItemSnapshot.h"
#include "SynchFolder.h"
#include "TextFile.h"

namespace {
const QString RunSuffix = QStringLiteral(".jsonl");

QString RunFilename(const QString& AFolder, const QString& ARun) {
  return AFolder + QLatin1Char('/') + ARun + RunSuffix;
}

// The runs kept in a journal folder, oldest first.
QStringList RunsIn(const QString& AFolder) {
  QStringList runs;
  for (const QString& name :
       QDir(AFolder).entryList({QStringLiteral("*") + RunSuffix}, QDir::Files, QDir::Name))
    runs << name.chopped(RunSuffix.size());
  return runs;
}
}  // namespace

TJournal::TJournal(const QString& AListFilename)
    : fFolder(FolderOf(AListFilename)), fStart(QDateTime::currentDateTime()) {}

TJournal::~TJournal() = default;

void TJournal::Record(const QString& AAction, IRDOMail* AItem) {
  const QJsonObject record{{QStringLiteral("Action"), AAction},
                           {QStringLiteral("EntryID"), AItem->EntryID()},
                           {QStringLiteral("Item"), SnapshotItem(AItem)}};
  if (!fFile) {
    if (!QDir().mkpath(fFolder) ||
        !QFile::setPermissions(
            fFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
      throw EInOutError(QStringLiteral("Cannot create the journal folder ") + fFolder);
    // Names sort by time; a run that starts in the same millisecond as another
    // takes the next free one.
    const QString format = QStringLiteral("yyyyMMdd-HHmmss-zzz");
    QDateTime start = fStart;
    while (QFile::exists(RunFilename(fFolder, start.toString(format)))) start = start.addMSecs(1);
    const QString run = start.toString(format);
    auto file = std::make_unique<QFile>(RunFilename(fFolder, run));
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly, PrivateFilePermissions))
      throw EInOutError(QStringLiteral("Cannot create the journal ") + file->fileName() +
                        QStringLiteral(": ") + file->errorString());
    fFile = std::move(file);
    fRun = run;
    const QStringList runs = RunsIn(fFolder);
    for (qsizetype i = 0; i + KeptRuns < runs.size(); ++i)
      QFile::remove(RunFilename(fFolder, runs[i]));
  }
  const QByteArray line = QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n';
  if (fFile->write(line) != line.size() || !fFile->flush())
    throw EInOutError(QStringLiteral("Cannot write the journal ") + fFile->fileName() +
                      QStringLiteral(": ") + fFile->errorString());
}

QStringList TJournal::Runs(const QString& AListFilename) {
  return RunsIn(FolderOf(AListFilename));
}

QList<TJournal::TEntry> TJournal::Read(const QString& AListFilename, const QString& ARun) {
  if (ARun.isEmpty() || ARun.contains(QLatin1Char('/')) || !Runs(AListFilename).contains(ARun))
    throw EInOutError(QStringLiteral("No journal of the run \"%1\"").arg(ARun));
  const QByteArray data = ReadFileBytes(RunFilename(FolderOf(AListFilename), ARun));
  QList<TEntry> entries;
  int number = 0;
  for (const QByteArray& line : data.split('\n')) {
    ++number;
    if (line.trimmed().isEmpty()) continue;
    const QJsonDocument document = QJsonDocument::fromJson(line);
    const QJsonObject object = document.object();
    TEntry entry{object.value(QStringLiteral("Action")).toString(),
                 object.value(QStringLiteral("EntryID")).toString(),
                 object.value(QStringLiteral("Item")).toObject()};
    // A line cut by a run that ended while writing it is the only damage expected.
    if (!document.isObject() || entry.Action.isEmpty() || entry.Item.isEmpty())
      throw EConvertError(
          QStringLiteral("Line %1 of the journal \"%2\" is damaged").arg(number).arg(ARun));
    entries.append(entry);
  }
  return entries;
}

TRestoreResult RestoreJournal(IRDOSession* ASession, const TSynchFolder& AConfig,
                              const QString& AListFilename, const QString& ARun) {
  const QList<TJournal::TEntry> entries = TJournal::Read(AListFilename, ARun);
  IRDOStorePtr store;
  IRDOFolderPtr folder;
  try {
    store = ASession->Stores()->UnwrapStore(ASession->GetStoreFromID(AConfig.StoreID).get());
    folder = store->GetFolderFromID(AConfig.FolderID);
  } catch (const std::exception& e) {
    throw ECalveroError(QStringLiteral("The Outlook folder of the connection cannot be opened: ") +
                        ErrorMessage(e));
  }
  if (!folder) throw ECalveroError(QStringLiteral("The Outlook folder of the connection is gone"));
  TRestoreResult result;
  QSet<QString> done;
  for (const TJournal::TEntry& entry : entries) {
    // Later records of the same item hold what the run itself had written.
    if (!entry.EntryID.isEmpty() && done.contains(entry.EntryID)) continue;
    done.insert(entry.EntryID);
    const QString name = entry.Item.value(QStringLiteral("Subject")).toString();
    try {
      IRDOMailPtr item;
      if (entry.Action == QLatin1String("overwritten") && !entry.EntryID.isEmpty()) {
        try {
          item = store->GetMessageFromID(entry.EntryID);
        } catch (const std::exception&) {
          item.reset();
        }
        IRDOFolderPtr parent = item ? item->Parent() : IRDOFolderPtr();
        if (!parent || parent->EntryID() != folder->EntryID()) item.reset();
      }
      const bool rewrite = static_cast<bool>(item);
      if (!item) item = folder->Items()->Add(entry.Item.value(QStringLiteral("ItemType")).toInt());
      RestoreItem(ASession, item.get(), entry.Item);
      ++(rewrite ? result.Rewritten : result.Created);
    } catch (const std::exception& e) {
      result.Failed << QStringLiteral("\"%1\": %2").arg(name, ErrorMessage(e));
    }
  }
  return result;
}
