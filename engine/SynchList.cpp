#include "SynchList.h"

#include <QFile>

#include "CalveroError.h"
#include "Log.h"
#include "Redemption.h"
#include "Settings.h"
#include "TextFile.h"

// --- TSynchItem -------------------------------------------------------------

TSynchItem::TSynchItem() = default;

TSynchItem::TSynchItem(const QString& AOLEntryID, TDateTime AOLChecksum, const QString& AVDEntryID,
                       const QString& AVDChecksum)
    : fOLEntryID(AOLEntryID),
      fOLChecksum(AOLChecksum),
      fVDEntryID(AVDEntryID),
      fVDChecksum(AVDChecksum),
      fOLChecksumBefore(AOLChecksum),
      fVDChecksumBefore(AVDChecksum) {}

TSynchItem::TSynchItem(TDateTime ACurrentDay, const QString& AOLEntryID, TDateTime AOLChecksum,
                       const QString& AVDEntryID, const QString& AVDChecksum,
                       const QString& AStartDate, const QString& AEndDate)
    : TSynchItem(AOLEntryID, AOLChecksum, AVDEntryID, AVDChecksum) {
  StartDate.SetValue(AStartDate);
  EndDate.SetValue(AEndDate);
  TDateTime start = 0, end = 0;
  // A time the text rules do not accept counts as no time.
  try {
    start = StartDate.DTValue();
  } catch (const EConvertError&) {
    StartDate.SetValue(QString());
  }
  try {
    end = EndDate.DTValue();
  } catch (const EConvertError&) {
    EndDate.SetValue(QString());
  }
  // A row with one time alone is a row without dates, as the file reads it.
  if (StartDate.Value().isEmpty() || EndDate.Value().isEmpty()) {
    StartDate.SetValue(QString());
    EndDate.SetValue(QString());
    Relevant = true;
    return;
  }
  Relevant = IsInCalendarWindow(ACurrentDay, start, end);
}

void TSynchItem::SetOLEntryID(const QString& AEntryID) {
  if (fOwner) fOwner->Reindex(fOwner->fByOutlookID, fOLEntryID, AEntryID, fIndex);
  fOLEntryID = AEntryID;
}

void TSynchItem::SetVDEntryID(const QString& AEntryID) {
  if (fOwner) fOwner->Reindex(fOwner->fByVandoraID, fVDEntryID, AEntryID, fIndex);
  fVDEntryID = AEntryID;
}

void TSynchItem::SetOLAdded(std::unique_ptr<TSynchData> AData) {
  SetOLEntryID(AData->OLEntryID);
  fOLChecksum = AData->OLChecksum;
  fOLStatus = sisNew;
  fOLData = std::move(AData);
}

void TSynchItem::SetOLChanged(std::unique_ptr<TSynchData> AData) {
  fOLChecksum = AData->OLChecksum;
  fOLStatus = sisChanged;
  fOLData = std::move(AData);
}

void TSynchItem::SetOLUnchanged() {
  fOLStatus = sisUnchanged;
  fOLData.reset();
}

void TSynchItem::SetOLUnselected() {
  fOLChecksum = 0;
  fOLStatus = sisDeleted;
  fOLData.reset();
}

void TSynchItem::SetOLDeleted() {
  SetOLEntryID(QString());
  fOLChecksum = 0;
  fOLStatus = sisDeleted;
  fOLData.reset();
}

void TSynchItem::SetOLSynched(const QString& AEntryID, TDateTime AChecksum) {
  SetOLEntryID(AEntryID);
  fOLChecksum = AChecksum;
  fOLStatus = sisSynchronized;
}

void TSynchItem::SetVDAdded(std::unique_ptr<TSynchData> AData) {
  SetVDEntryID(AData->VDEntryID);
  fVDChecksum = AData->VDChecksum;
  fVDStatus = sisNew;
  fVDData = std::move(AData);
}

void TSynchItem::SetVDChanged(std::unique_ptr<TSynchData> AData) {
  fVDChecksum = AData->VDChecksum;
  fVDStatus = sisChanged;
  fVDData = std::move(AData);
}

void TSynchItem::SetVDUnchanged(const QString& AChecksum) {
  if (!AChecksum.isEmpty()) fVDChecksum = AChecksum;
  fVDStatus = sisUnchanged;
  fVDData.reset();
}

void TSynchItem::SetVDDeleted() {
  SetVDEntryID(QString());
  fVDStatus = sisDeleted;
  fVDData.reset();
}

void TSynchItem::SetVDSynched(const QString& AEntryID, const QString& AChecksum) {
  SetVDEntryID(AEntryID);
  fVDChecksum = AChecksum;
  fVDStatus = sisSynchronized;
}

void TSynchItem::TakeOLIdentity(const TSynchItem& AOther) {
  SetOLEntryID(AOther.fOLEntryID);
  fOLChecksum = AOther.fOLChecksum;
}

void TSynchItem::SetNewStartEnd(IRDOAppointmentItem* AAppointment, IRDOSession* ASession) {
  auto toDateTime = [](const QVariant& AValue) -> TDateTime {
    if (!AValue.isValid()) return 0;
    if (AValue.canConvert<double>()) return AValue.toDouble();
    return 0;
  };
  TDateTime start = toDateTime(AAppointment->Fields(DaslClipStart));
  if (start != 0) {
    TDateTime end = toDateTime(AAppointment->Fields(DaslClipEnd));
    IRDOTimezonePtr local = ASession->Timezones()->CurrentTimeZone();
    StartDate.SetDTValue(local->UtcToLocalTime(start));
    EndDate.SetDTValue(local->UtcToLocalTime(end));
  } else {
    StartDate.SetDTValue(AAppointment->Start());
    EndDate.SetDTValue(AAppointment->End());
  }
}

// --- TSynchList -------------------------------------------------------------

TSynchList::TSynchList(const QString& AFilename) : fFilename(AFilename) {}

TSynchList::~TSynchList() {
  Clear();
}

void TSynchList::Clear() {
  fItems.clear();
  fPendingInserts.clear();
  fAddedVDItems.clear();
  fAddedOLItems.clear();
  fByOutlookID.clear();
  fByVandoraID.clear();
}

void TSynchList::Reindex(QHash<QString, std::set<qsizetype>>& AIndex, const QString& AOld,
                         const QString& ANew, qsizetype APos) {
  if (AOld == ANew) return;
  auto it = AIndex.find(AOld);
  if (it != AIndex.end()) {
    it->erase(APos);
    if (it->empty()) AIndex.erase(it);
  }
  AIndex[ANew].insert(APos);
}

void TSynchList::Append(std::unique_ptr<TSynchItem> AItem) {
  TSynchItem* item = AItem.get();
  item->fOwner = this;
  item->fIndex = static_cast<qsizetype>(fItems.size());
  fItems.push_back(std::move(AItem));
  fByOutlookID[item->fOLEntryID].insert(item->fIndex);
  fByVandoraID[item->fVDEntryID].insert(item->fIndex);
}

TSynchItem* TSynchList::Add(std::unique_ptr<TSynchItem> AItem) {
  TSynchItem* item = AItem.get();
  Append(std::move(AItem));
  Register(item);
  return item;
}

void TSynchList::Register(TSynchItem* AItem) {
  QHash<QString, QList<TSynchItem*>>* map = nullptr;
  QString keys;
  if (AItem->OLStatus() == sisNew && AItem->OLData() && !AItem->OLData()->OLGOID.isEmpty()) {
    map = &fAddedOLItems;
    keys = AItem->OLData()->OLGOID;
  } else if (AItem->VDStatus() == sisNew && AItem->VDData() && !AItem->VDData()->OLGOID.isEmpty()) {
    map = &fAddedVDItems;
    keys = AItem->VDData()->OLGOID;
  }
  if (!map) return;
  try {
    for (const QString& key : SplitCommaText(keys)) (*map)[key].append(AItem);
  } catch (const std::exception& e) {
    WriteLog(ErrorClassName(e) + QStringLiteral(" error raised, with message : ") +
             ErrorMessage(e) + QStringLiteral(", ") + keys);
  }
}

TSynchItem* TSynchList::FindByOutlookID(const QString& AEntryID) const {
  if (AEntryID.isEmpty()) return nullptr;
  auto it = fByOutlookID.constFind(AEntryID);
  if (it == fByOutlookID.constEnd() || it->empty()) return nullptr;
  return fItems[static_cast<size_t>(*it->begin())].get();
}

TSynchItem* TSynchList::FindByVandoraID(const QString& AEntryID) const {
  auto it = fByVandoraID.constFind(AEntryID);
  if (it == fByVandoraID.constEnd() || it->empty()) return nullptr;
  return fItems[static_cast<size_t>(*it->begin())].get();
}

void TSynchList::Load(TDateTime ACurrentDay) {
  Clear();
  if (QFile::exists(PendingFilename())) {
    try {
      for (const QString& line : ReadTextLines(PendingFilename(), TTextEncoding::System)) {
        const qsizetype tab = line.lastIndexOf(QLatin1Char('\t'));
        const QString key = tab < 0 ? line : line.left(tab);
        if (!key.isEmpty()) fPendingInserts.insert(key, tab < 0 ? QString() : line.mid(tab + 1));
      }
    } catch (const std::exception&) {
      // without them, the copies of an interrupted run count as duplicates
    }
  }
  if (!QFile::exists(fFilename)) {
    QFile file(fFilename);
    file.open(QIODevice::WriteOnly, PrivateFilePermissions);
    return;
  }
  QStringList lines;
  try {
    lines = ReadTextLines(fFilename, TTextEncoding::System);
  } catch (const std::exception&) {
    return;
  }
  const TDateTime lastSynch = [] {
    try {
      return Settings().LastSynch.DTValue();
    } catch (const EConvertError&) {
      return 0.0;
    }
  }();
  for (const QString& line : lines) {
    // Six fields at the first five separators; a further "|" stays in the end date.
    QStringList fields;
    qsizetype pos = 0;
    for (int i = 0; i < 5; ++i) {
      qsizetype bar = line.indexOf(QLatin1Char('|'), pos);
      if (bar < 0) break;
      fields.append(line.mid(pos, bar - pos));
      pos = bar + 1;
    }
    if (fields.size() < 5) continue;
    fields.append(line.mid(pos));
    TDateTime checksum = lastSynch;
    if (fields[1].length() == 17) {
      // A damaged time counts as no time: ending the load here would drop every
      // later row from the next save, and their items would come back as new.
      try {
        checksum = TSynchTime(fields[1]).DTValue();
      } catch (const EConvertError&) {
        checksum = lastSynch;
      }
    }
    if (!fields[4].isEmpty() && !fields[5].isEmpty())
      Append(std::make_unique<TSynchItem>(ACurrentDay, fields[0], checksum, fields[2], fields[3],
                                          fields[4], fields[5]));
    else
      Append(std::make_unique<TSynchItem>(fields[0], checksum, fields[2], fields[3]));
  }
}

QStringList TSynchList::SavedLines() const {
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(fItems.size()));
  const QChar bar = QLatin1Char('|');
  for (const auto& item : fItems) {
    if (item->Action == siaVDDelete || item->Action == siaOLDelete || item->Action == siaForget)
      continue;
    if (item->VDEntryID().isEmpty() || item->VDChecksum().isEmpty()) continue;
    lines.append(item->OLEntryID() + bar + TSynchTime::ToString(item->OLChecksum()) + bar +
                 item->VDEntryID() + bar + item->VDChecksum() + bar + item->StartDate.Value() +
                 bar + item->EndDate.Value());
  }
  return lines;
}

bool TSynchList::Save() const {
  try {
    WriteTextLines(fFilename, SavedLines(), TTextEncoding::System, PrivateFilePermissions);
  } catch (const std::exception&) {
    return false;
  }
  // The saved rows now hold whatever the recorded inserts created.
  QFile::remove(PendingFilename());
  return true;
}

bool TSynchList::RecordPendingInserts(const QHash<QString, QString>& AInserts) {
  QHash<QString, QString> inserts = fPendingInserts;
  for (auto it = AInserts.begin(); it != AInserts.end(); ++it)
    if (!it.key().isEmpty()) inserts.insert(it.key(), it.value());
  if (inserts.isEmpty() || (inserts == fPendingInserts && QFile::exists(PendingFilename())))
    return true;
  // One line per insert: the key, and a tab and the server ID when known.
  QStringList lines;
  lines.reserve(inserts.size());
  for (auto it = inserts.begin(); it != inserts.end(); ++it)
    lines.append(it.value().isEmpty() ? it.key() : it.key() + QLatin1Char('\t') + it.value());
  lines.sort();
  try {
    WriteTextLines(PendingFilename(), lines, TTextEncoding::System, PrivateFilePermissions);
  } catch (const std::exception&) {
    return false;
  }
  fPendingInserts = inserts;
  return true;
}

QStringList SplitCommaText(const QString& AText) {
  QStringList parts;
  const qsizetype n = AText.length();
  qsizetype i = 0;
  auto isBlank = [](QChar c) { return c.unicode() <= ' '; };
  while (i < n) {
    while (i < n && isBlank(AText.at(i))) ++i;
    if (i >= n) break;
    QString part;
    if (AText.at(i) == QLatin1Char('"')) {
      ++i;
      while (i < n) {
        if (AText.at(i) == QLatin1Char('"')) {
          if (i + 1 < n && AText.at(i + 1) == QLatin1Char('"')) {
            part += QLatin1Char('"');
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        part += AText.at(i++);
      }
      // Anything up to the next separator belongs to the same part.
      while (i < n && AText.at(i) != QLatin1Char(',') && !isBlank(AText.at(i)))
        part += AText.at(i++);
    } else {
      while (i < n && AText.at(i) != QLatin1Char(',') && !isBlank(AText.at(i)))
        part += AText.at(i++);
    }
    parts.append(part);
    while (i < n && isBlank(AText.at(i))) ++i;
    if (i < n && AText.at(i) == QLatin1Char(',')) {
      ++i;
      // A trailing comma gives an empty last part.
      qsizetype j = i;
      while (j < n && isBlank(AText.at(j))) ++j;
      if (j >= n) parts.append(QString());
    }
  }
  return parts;
}
