#include "Journal.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QJsonDocument>
#include <QSet>

#include "CalveroError.h"
#include "ItemSnapshot.h"
#include "SynchContact.h"
#include "SynchFolder.h"
#include "TextFile.h"

namespace {
const QString RunSuffix = QStringLiteral(".jsonl");
const QString RestoredSuffix = QStringLiteral(".restored");

QString RunFilename(const QString& AFolder, const QString& ARun) {
  return AFolder + QLatin1Char('/') + ARun + RunSuffix;
}

QString RestoredFilename(const QString& AFolder, const QString& ARun) {
  return AFolder + QLatin1Char('/') + ARun + RestoredSuffix;
}

// What the restores of one run did: when the last one ended, whether it put
// back every item, and the entry ID that each item put back has in the
// folder, by the entry ID the journal names it with.
struct TRestoreNote {
  QDateTime Time;
  bool Complete = false;
  QHash<QString, QString> Items;
};

TRestoreNote ReadRestoreNote(const QString& AFolder, const QString& ARun) {
  TRestoreNote note;
  QFile file(RestoredFilename(AFolder, ARun));
  if (!file.open(QIODevice::ReadOnly)) return note;
  const QJsonObject o = QJsonDocument::fromJson(file.readAll()).object();
  note.Time = QDateTime::fromString(o.value(QStringLiteral("Restored")).toString(), Qt::ISODate);
  note.Complete = note.Time.isValid() && o.value(QStringLiteral("Complete")).toBool();
  const QJsonObject items = o.value(QStringLiteral("Items")).toObject();
  for (auto it = items.begin(); it != items.end(); ++it)
    note.Items.insert(it.key(), it.value().toString());
  return note;
}

void WriteRestoreNote(const QString& AFolder, const QString& ARun, const TRestoreNote& ANote) {
  QJsonObject items;
  for (auto it = ANote.Items.begin(); it != ANote.Items.end(); ++it)
    items.insert(it.key(), it.value());
  const QJsonObject o{{QStringLiteral("Restored"), ANote.Time.toString(Qt::ISODate)},
                      {QStringLiteral("Complete"), ANote.Complete},
                      {QStringLiteral("Items"), items}};
  WriteFileBytes(RestoredFilename(AFolder, ARun), QJsonDocument(o).toJson(QJsonDocument::Compact),
                 PrivateFilePermissions);
}

// The identity keys of an item as its content gives them: the global object
// ID of an appointment; the keys of a contact's e-mail addresses with its
// name, or of its name and company without an address (as the engine pairs
// contacts); none for a task.
QStringList IdentityKeys(const QJsonObject& AItem) {
  auto text = [&](const char* AName) { return AItem.value(QLatin1String(AName)).toString(); };
  switch (AItem.value(QStringLiteral("ItemType")).toInt()) {
    case olAppointmentItem: {
      const QString id = text("GlobalAppointmentID");
      return id.isEmpty() ? QStringList() : QStringList{id};
    }
    case olContactItem: {
      QStringList keys;
      for (const QByteArray& key : TSynchContact::IdentityKeys(
               {text("Email1Address"), text("Email2Address"), text("Email3Address")},
               text("FirstName"), text("LastName"), text("CompanyName")))
        if (!key.isEmpty()) keys << QString::fromLatin1(key);
      return keys;
    }
    default:
      return {};
  }
}

// The identity keys of an item of the folder, read without its whole content.
QStringList IdentityKeys(IRDOMail* AItem) {
  QJsonObject fields{{QStringLiteral("ItemType"), AItem->ItemType()}};
  if (auto appointment = QueryAs<IRDOAppointmentItem>(AItem)) {
    fields.insert(QStringLiteral("GlobalAppointmentID"), appointment->GlobalAppointmentID());
  } else if (auto contact = QueryAs<IRDOContactItem>(AItem)) {
    fields.insert(QStringLiteral("FirstName"), contact->FirstName());
    fields.insert(QStringLiteral("LastName"), contact->LastName());
    fields.insert(QStringLiteral("CompanyName"), contact->CompanyName());
    fields.insert(QStringLiteral("Email1Address"), contact->Email1Address());
    fields.insert(QStringLiteral("Email2Address"), contact->Email2Address());
    fields.insert(QStringLiteral("Email3Address"), contact->Email3Address());
  }
  return IdentityKeys(fields);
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
    for (qsizetype i = 0; i + KeptRuns < runs.size(); ++i) {
      QFile::remove(RunFilename(fFolder, runs[i]));
      QFile::remove(RestoredFilename(fFolder, runs[i]));
    }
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

QDateTime JournalRestored(const QString& AListFilename, const QString& ARun) {
  const TRestoreNote note = ReadRestoreNote(TJournal::FolderOf(AListFilename), ARun);
  return note.Complete ? note.Time : QDateTime();
}

TRestoreResult RestoreJournal(IRDOSession* ASession, const TSynchFolder& AConfig,
                              const QString& AListFilename, const QString& ARun) {
  const QList<TJournal::TEntry> entries = TJournal::Read(AListFilename, ARun);
  const QString journal = TJournal::FolderOf(AListFilename);
  TRestoreNote note = ReadRestoreNote(journal, ARun);
  TRestoreResult result;
  if (note.Complete) {
    result.RestoredBefore = note.Time;
    return result;
  }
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

  // What the folder holds now: entry IDs, and the entry ID of each identity.
  QSet<QString> present;
  QHash<QString, QString> identities;
  {
    IRDOItemsPtr items = folder->Items();
    const int count = items->Count();
    for (int i = 1; i <= count; ++i) {
      IRDOMailPtr item = items->Item(i);
      if (!item) continue;
      present.insert(item->EntryID());
      for (const QString& key : IdentityKeys(item.get())) identities.insert(key, item->EntryID());
    }
  }
  // The item of the folder that is the journal's item again; empty when none.
  auto presentAgain = [&](const TJournal::TEntry& AEntry) {
    const QString earlier = note.Items.value(AEntry.EntryID);
    if (!earlier.isEmpty() && present.contains(earlier)) return earlier;
    if (!AEntry.EntryID.isEmpty() && present.contains(AEntry.EntryID)) return AEntry.EntryID;
    for (const QString& key : IdentityKeys(AEntry.Item))
      if (identities.contains(key)) return identities.value(key);
    return QString();
  };

  QSet<QString> done;
  for (const TJournal::TEntry& entry : entries) {
    // Later records of the same item hold what the run itself had written.
    if (!entry.EntryID.isEmpty() && done.contains(entry.EntryID)) continue;
    done.insert(entry.EntryID);
    const QString name = entry.Item.value(QStringLiteral("Subject")).toString();
    try {
      const QString again = presentAgain(entry);
      // An overwritten item gets its earlier content back where it is, once:
      // an item that an earlier restore of the run put back stays as it is.
      const bool rewrite = entry.Action == QLatin1String("overwritten") && again == entry.EntryID &&
                           !note.Items.contains(entry.EntryID);
      if (!again.isEmpty() && !rewrite) {
        ++result.Present;
        note.Items.insert(entry.EntryID, again);
        continue;
      }
      IRDOMailPtr item =
          rewrite ? store->GetMessageFromID(entry.EntryID)
                  : folder->Items()->Add(entry.Item.value(QStringLiteral("ItemType")).toInt());
      RestoreItem(ASession, item.get(), entry.Item);
      ++(rewrite ? result.Rewritten : result.Created);
      present.insert(item->EntryID());
      for (const QString& key : IdentityKeys(entry.Item)) identities.insert(key, item->EntryID());
      note.Items.insert(entry.EntryID, item->EntryID());
    } catch (const std::exception& e) {
      result.Failed << QStringLiteral("\"%1\": %2").arg(name, ErrorMessage(e));
    }
  }
  note.Time = QDateTime::currentDateTime();
  note.Complete = result.Failed.isEmpty();
  try {
    WriteRestoreNote(journal, ARun, note);
  } catch (const std::exception& e) {
    result.Failed << QStringLiteral("The note that the run was restored cannot be written: ") +
                         ErrorMessage(e);
  }
  return result;
}
