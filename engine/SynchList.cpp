#include "SynchList.h"

#include <algorithm>
#include <array>
#include <future>
#include <limits>
#include <system_error>
#include <utility>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "CalveroError.h"
#include "FieldCodec.h"
#include "Log.h"
#include "Redemption.h"
#include "Settings.h"
#include "TextFile.h"

// --- TSynchItem -------------------------------------------------------------

TSynchItem::TSynchItem() = default;

TSynchItem::TSynchItem(const QString& AOLEntryID, TDateTime AOLChecksum, const QString& AVDEntryID,
                       const QString& AVDChecksum)
    : fOLEntryID(AOLEntryID),
      fVDEntryID(AVDEntryID),
      fVDChecksum(AVDChecksum),
      fVDChecksumBefore(AVDChecksum),
      fOLChecksum(AOLChecksum),
      fOLChecksumBefore(AOLChecksum) {}

TSynchItem::TSynchItem(TDateTime ACurrentDay, const QString& AOLEntryID, TDateTime AOLChecksum,
                       const QString& AVDEntryID, const QString& AVDChecksum,
                       QStringView AStartDate, QStringView AEndDate)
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
  if (StartDate.IsEmpty() || EndDate.IsEmpty()) {
    StartDate.SetValue(QString());
    EndDate.SetValue(QString());
    Relevant = true;
    return;
  }
  Relevant = IsInCalendarWindow(ACurrentDay, start, end);
}

void TSynchItem::SetOLEntryID(const QString& AEntryID) {
  if (AEntryID != fOLEntryID) fAsLoaded = false;
  if (fOwner) fOwner->Reindex(fOwner->fByOutlookID, fOLEntryID, AEntryID, fIndex);
  fOLEntryID = AEntryID;
}

void TSynchItem::SetVDEntryID(const QString& AEntryID) {
  if (AEntryID != fVDEntryID) fAsLoaded = false;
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

TSynchData* TSynchItem::VDData() const {
  if (!fVDData && fVDLine) {
    if (!fOwner || !fOwner->fVDRecordMaker)
      throw ECalveroError(QStringLiteral("No record maker for the server entry ") + fVDEntryID);
    const std::unique_ptr<TNameValueList> fields = ParseEntry(EntryLineText(fVDLine->Line));
    fVDData = fOwner->fVDRecordMaker(*fields);
    fVDLine.reset();
  }
  return fVDData.get();
}

void TSynchItem::PeekVDData(const std::function<void(const TSynchData*)>& AUse) const {
  if (fVDData || !fVDLine) {
    AUse(fVDData.get());
    return;
  }
  if (!fOwner || !fOwner->fVDRecordMaker)
    throw ECalveroError(QStringLiteral("No record maker for the server entry ") + fVDEntryID);
  const std::unique_ptr<TNameValueList> fields = ParseEntry(EntryLineText(fVDLine->Line));
  AUse(fOwner->fVDRecordMaker(*fields).get());
}

const QByteArray& TSynchItem::VDKey() const {
  static const QByteArray none;
  return fVDData ? fVDData->OLGOID : fVDLine ? fVDLine->Key : none;
}

void TSynchItem::KeepVDDataAsLine(QByteArray ALine) {
  if (!fVDData || ALine.isEmpty()) return;
  fVDLine.reset(new TVDLine{std::move(ALine), fVDData->OLGOID});
  fVDData.reset();
}

void TSynchItem::ReleaseVDData() {
  fVDData.reset();
  fVDLine.reset();
}

void TSynchItem::SetVDAdded(std::unique_ptr<TSynchData> AData) {
  SetVDEntryID(AData->VDEntryID);
  fVDChecksum = AData->VDChecksum;
  fVDStatus = sisNew;
  ReleaseVDData();
  fVDData = std::move(AData);
}

void TSynchItem::SetVDChanged(std::unique_ptr<TSynchData> AData) {
  fVDChecksum = AData->VDChecksum;
  fVDStatus = sisChanged;
  ReleaseVDData();
  fVDData = std::move(AData);
}

void TSynchItem::SetVDUnchanged(const QString& AChecksum) {
  if (!AChecksum.isEmpty()) fVDChecksum = AChecksum;
  fVDStatus = sisUnchanged;
  ReleaseVDData();
}

void TSynchItem::SetVDDeleted() {
  SetVDEntryID(QString());
  fVDStatus = sisDeleted;
  ReleaseVDData();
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
  fAsLoaded = false;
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
  fKeptInserts.clear();
  fPendingVDDeletions.clear();
  fPendingOLDeletions.clear();
  fUnconfirmedUpdates.clear();
  fDamage.clear();
  fDamagedCopy.clear();
  fLoadedDigest.clear();
  fDigestsExact = false;
  fLoadedRows = -1;
  fLoadedDeletions.clear();
  fAdded = {};
  fByOutlookID.clear();
  fByVandoraID.clear();
}

namespace {
// Calls AOnPart(AStart, ALength, AMade) with each part of a comma text (the
// rules of SplitCommaText), in order: a part that stands in the text as it is
// by its place there, with AMade null; a quoted part (and the empty part after
// a trailing comma) as a string made for it, which AOnPart may take.
template <typename TOnPart>
void ForEachCommaPart(const QByteArray& AText, TOnPart&& AOnPart) {
  const qsizetype n = AText.length();
  qsizetype i = 0;
  auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (i < n) {
    while (i < n && isBlank(AText.at(i))) ++i;
    if (i >= n) break;
    if (AText.at(i) == '"') {
      QByteArray part;
      ++i;
      while (i < n) {
        if (AText.at(i) == '"') {
          if (i + 1 < n && AText.at(i + 1) == '"') {
            part += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        part += AText.at(i++);
      }
      // Anything up to the next separator belongs to the same part.
      while (i < n && AText.at(i) != ',' && !isBlank(AText.at(i))) part += AText.at(i++);
      AOnPart(qsizetype(0), qsizetype(0), &part);
    } else {
      const qsizetype start = i;
      while (i < n && AText.at(i) != ',' && !isBlank(AText.at(i))) ++i;
      AOnPart(start, i - start, static_cast<QByteArray*>(nullptr));
    }
    while (i < n && isBlank(AText.at(i))) ++i;
    if (i < n && AText.at(i) == ',') {
      ++i;
      // A trailing comma gives an empty last part.
      qsizetype j = i;
      while (j < n && isBlank(AText.at(j))) ++j;
      if (j >= n) {
        QByteArray empty;
        AOnPart(qsizetype(0), qsizetype(0), &empty);
      }
    }
  }
}

void InsertPosition(QVarLengthArray<qsizetype, 1>& APositions, qsizetype APos) {
  auto it = std::lower_bound(APositions.begin(), APositions.end(), APos);
  if (it == APositions.end() || *it != APos) APositions.insert(it, APos);
}
}  // namespace

void TSynchList::Reindex(QHash<QString, TPositions>& AIndex, const QString& AOld,
                         const QString& ANew, qsizetype APos) {
  if (AOld == ANew) return;
  if (!AOld.isEmpty()) {
    auto it = AIndex.find(AOld);
    if (it != AIndex.end()) {
      auto pos = std::lower_bound(it->begin(), it->end(), APos);
      if (pos != it->end() && *pos == APos) it->erase(pos);
      if (it->isEmpty()) AIndex.erase(it);
    }
  }
  if (!ANew.isEmpty()) InsertPosition(AIndex[ANew], APos);
}

void TSynchList::Append(std::unique_ptr<TSynchItem> AItem) {
  TSynchItem* item = AItem.get();
  item->fOwner = this;
  item->fIndex = static_cast<int>(fItems.size());
  fItems.push_back(std::move(AItem));
  if (!item->fOLEntryID.isEmpty()) InsertPosition(fByOutlookID[item->fOLEntryID], item->fIndex);
  if (!item->fVDEntryID.isEmpty()) InsertPosition(fByVandoraID[item->fVDEntryID], item->fIndex);
}

TSynchItem* TSynchList::Add(std::unique_ptr<TSynchItem> AItem) {
  TSynchItem* item = AItem.get();
  Append(std::move(AItem));
  Register(item);
  return item;
}

void TSynchList::Register(TSynchItem* AItem) {
  if (AItem->OLStatus() == sisNew && AItem->OLData() && !AItem->OLData()->OLGOID.isEmpty())
    fAdded.fOL.Rows.emplace_back(AItem, AItem->OLData()->OLGOID);
  else if (AItem->VDStatus() == sisNew && !AItem->VDKey().isEmpty())
    // (The text is shared with the row's record or line, not copied.)
    fAdded.fVD.Rows.emplace_back(AItem, AItem->VDKey());
}

TSynchList::TAddedItems::TIndex& TSynchList::TAddedItems::TSide::Index() {
  if (Indexed) return Keys;
  Indexed = true;
  for (const auto& [row, keys] : Rows) {
    try {
      for (QByteArrayView key : SplitCommaTextViews(keys, Unquoted)) Keys[key].append(row);
    } catch (const std::exception& e) {
      WriteLog(ErrorClassName(e) + QStringLiteral(" error raised, with message : ") +
               ErrorMessage(e) + QStringLiteral(", ") + QString::fromUtf8(keys));
    }
  }
  return Keys;
}

TSynchList::TAddedItems TSynchList::TakeAddedItems() {
  return std::exchange(fAdded, {});
}

TSynchItem* TSynchList::FindByOutlookID(const QString& AEntryID) const {
  if (AEntryID.isEmpty()) return nullptr;
  auto it = fByOutlookID.constFind(AEntryID);
  if (it == fByOutlookID.constEnd() || it->isEmpty()) return nullptr;
  return fItems[static_cast<size_t>(it->front())].get();
}

TSynchItem* TSynchList::FindByVandoraID(const QString& AEntryID) const {
  if (AEntryID.isEmpty()) {
    for (const auto& item : fItems)
      if (item->fVDEntryID.isEmpty()) return item.get();
    return nullptr;
  }
  auto it = fByVandoraID.constFind(AEntryID);
  if (it == fByVandoraID.constEnd() || it->isEmpty()) return nullptr;
  return fItems[static_cast<size_t>(it->front())].get();
}

namespace {
// Adds AValue; false when the set held it already.
bool InsertNew(QSet<QString>& ASet, const QString& AValue) {
  const qsizetype before = ASet.size();
  ASet.insert(AValue);
  return ASet.size() != before;
}

QString Digest(const QByteArray& AData) {
  return QString::fromLatin1(QCryptographicHash::hash(AData, QCryptographicHash::Md5).toHex());
}

// Lines of a side file of the list; none when it is missing or unreadable.
QStringList ReadSideFile(const QString& AFilename) {
  if (!QFile::exists(AFilename)) return {};
  try {
    return ReadTextLines(AFilename, TTextEncoding::System);
  } catch (const std::exception&) {
    return {};
  }
}

// The six fields of a row, views into its line.
using TRowFields = std::array<QStringView, 6>;

// Six fields at the first five separators (a further "|" stays in the end
// date); false when the line has fewer than five separators.
bool SplitRow(QStringView ALine, TRowFields& AFields) {
  qsizetype pos = 0;
  for (int i = 0; i < 5; ++i) {
    const qsizetype bar = ALine.indexOf(u'|', pos);
    if (bar < 0) return false;
    AFields[static_cast<size_t>(i)] = ALine.mid(pos, bar - pos);
    pos = bar + 1;
  }
  AFields[5] = ALine.mid(pos);
  return true;
}

// What is wrong with a list that no digest vouches for (one written before
// digests were kept, or whose digest file is gone): empty when nothing is
// plainly wrong. Single malformed lines are skipped as they always were.
QString CheckRows(const QByteArray& AData, const QList<QStringView>& ALines) {
  if (AData.isEmpty()) return {};
  if (!AData.endsWith("\r\n")) return QStringLiteral("its last line is cut");
  QSet<QString> outlookIDs, serverIDs;
  int rows = 0;
  TRowFields fields;
  for (const QStringView line : ALines) {
    if (!SplitRow(line, fields)) continue;
    ++rows;
    if (!fields[0].isEmpty() && !InsertNew(outlookIDs, fields[0].toString()))
      return QStringLiteral("two rows hold the Outlook item ") + fields[0].toString();
    if (!fields[2].isEmpty() && !InsertNew(serverIDs, fields[2].toString()))
      return QStringLiteral("two rows hold the server entry ") + fields[2].toString();
  }
  if (rows == 0) return QStringLiteral("it holds no row");
  return {};
}
}  // namespace

void TSynchList::Load(TDateTime ACurrentDay) {
  Clear();
  for (const QString& line : ReadSideFile(PendingFilename())) {
    const qsizetype tab = line.lastIndexOf(QLatin1Char('\t'));
    const QByteArray key = (tab < 0 ? line : line.left(tab)).toUtf8();
    if (!key.isEmpty()) fPendingInserts.insert(key, tab < 0 ? QString() : line.mid(tab + 1));
  }
  fLoadedDeletions = ReadSideFile(DeletionsFilename());
  for (const QString& line : std::as_const(fLoadedDeletions)) {
    if (line.startsWith(QLatin1String("VD\t")) && line.length() > 3)
      fPendingVDDeletions.insert(line.mid(3));
    else if (line.startsWith(QLatin1String("OL\t")) && line.length() > 3)
      fPendingOLDeletions.insert(line.mid(3));
  }
  for (const QString& line : ReadSideFile(UnconfirmedFilename())) {
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    if (tab > 0 && tab + 1 < line.length())
      fUnconfirmedUpdates.insert(line.left(tab), line.mid(tab + 1));
  }
  const QFileInfo info(fFilename);
  if (!info.exists() && !info.isSymLink()) {
    // No list: the connection starts afresh (digests of an earlier list no
    // longer apply).
    QFile::remove(DigestFilename());
    QFile file(fFilename);
    file.open(QIODevice::WriteOnly, PrivateFilePermissions);
    return;
  }
  QByteArray data;
  if (!info.isFile()) {
    fDamage = QStringLiteral("it is not a file");
  } else {
    try {
      data = ReadFileBytes(fFilename);
    } catch (const std::exception& e) {
      fDamage = ErrorMessage(e);
    }
  }
  // The rows are read from views into the decoded text: a field is copied
  // only into the row that keeps it.
  QString text;
  QList<QStringView> lines;
  bool roundTrip = false;
  // The digest is made on a second thread while the text is decoded and its
  // rows are read; the rows of a list that it finds damaged are dropped again.
  std::future<QString> digest;
  if (!IsDamaged()) {
    try {
      digest = std::async(std::launch::async, Digest, std::cref(data));
    } catch (const std::system_error&) {
      // No thread to be had: the digest is made after the rows.
    }
    text = ReadLines(data, lines, roundTrip);
    ReadRows(ACurrentDay, lines, roundTrip);
    fLoadedDigest = digest.valid() ? digest.get() : Digest(data);
    const QStringList digests = ReadSideFile(DigestFilename());
    fDigestsExact = digests == QStringList{fLoadedDigest};
    if (!digests.isEmpty()) {
      if (!digests.contains(fLoadedDigest))
        fDamage = QStringLiteral("it is not the list that was saved last");
    } else {
      fDamage = CheckRows(data, lines);
    }
  }
  if (IsDamaged()) {
    fItems.clear();
    fByOutlookID.clear();
    fByVandoraID.clear();
    fLoadedRows = -1;
    fLoadedDigest.clear();
    fDigestsExact = false;
    QFile::remove(DamagedCopyFilename());
    if (info.isFile() && QFile::copy(fFilename, DamagedCopyFilename())) {
      fDamagedCopy = DamagedCopyFilename();
      QFile::setPermissions(fDamagedCopy, PrivateFilePermissions);
    }
    WriteLog(QStringLiteral("The state list ") + fFilename + QStringLiteral(" is damaged (") +
             fDamage + QStringLiteral("); it is not used."));
  }
}

QString TSynchList::ReadLines(const QByteArray& AData, QList<QStringView>& ALines,
                              bool& ARoundTrip) {
  QString text = DecodeText(AData, TTextEncoding::System, ALines, ARoundTrip);
  // A byte-order mark never starts a row: saved as the first line it would be
  // taken for the file's mark at the next load, and the row would change.
  for (QStringView& line : ALines)
    while (line.startsWith(QChar(0xFEFF))) {
      line = line.mid(1);
      ARoundTrip = false;
    }
  return text;
}

std::unique_ptr<TSynchItem> TSynchList::RowOf(const std::array<QStringView, 6>& AFields,
                                              TDateTime ACurrentDay, TDateTime ALastSynch) {
  TDateTime checksum = ALastSynch;
  bool checksumAsRead = false;
  if (AFields[1].length() == 17) {
    // A damaged time counts as no time: ending the load here would drop every
    // later row from the next save, and their items would come back as new.
    // A time after 1899-12-30 that reads (17 digits, each part in its range)
    // is written back as the same digits: milliseconds survive the value by far.
    try {
      checksum = TSynchTime::ToDateTime(AFields[1]);
      checksumAsRead = checksum > 0;
    } catch (const EConvertError&) {
      checksum = ALastSynch;
    }
  }
  std::unique_ptr<TSynchItem> row =
      !AFields[4].isEmpty() && !AFields[5].isEmpty()
          ? std::make_unique<TSynchItem>(ACurrentDay, AFields[0].toString(), checksum,
                                         AFields[2].toString(), AFields[3].toString(), AFields[4],
                                         AFields[5])
          : std::make_unique<TSynchItem>(AFields[0].toString(), checksum, AFields[2].toString(),
                                         AFields[3].toString());
  row->fAsLoaded = checksumAsRead && !AFields[2].isEmpty() && !AFields[3].isEmpty() &&
                   row->StartDate.IsEqual(AFields[4]) && row->EndDate.IsEqual(AFields[5]);
  return row;
}

namespace {
TDateTime LastSynchValue() {
  try {
    return Settings().LastSynch.DTValue();
  } catch (const EConvertError&) {
    return 0.0;
  }
}
}  // namespace

void TSynchList::HoldRows(const QSet<QString>& AServerIDs, TDateTime ACurrentDay) {
  if (AServerIDs.isEmpty()) return;
  // The file is the one that Load read: the run holds the connection's lock.
  QByteArray data;
  try {
    data = ReadFileBytes(fFilename);
  } catch (const std::exception& e) {
    WriteLog(ErrorMessage(e));
  }
  QList<QStringView> lines;
  bool roundTrip = false;
  const QString text = ReadLines(data, lines, roundTrip);
  const TDateTime lastSynch = LastSynchValue();
  TRowFields fields;
  for (const QStringView line : lines) {
    if (!SplitRow(line, fields) || fields[2].isEmpty()) continue;
    const QString serverID = fields[2].toString();
    if (!AServerIDs.contains(serverID)) continue;
    TSynchItem* row = FindByVandoraID(serverID);
    if (!row || row->Held) continue;
    const std::unique_ptr<TSynchItem> loaded = RowOf(fields, ACurrentDay, lastSynch);
    row->SetOLEntryID(loaded->fOLEntryID);
    row->fOLChecksum = row->fOLChecksumBefore = loaded->fOLChecksum;
    row->fVDChecksum = row->fVDChecksumBefore = loaded->fVDChecksum;
    row->StartDate = loaded->StartDate;
    row->EndDate = loaded->EndDate;
    row->Relevant = loaded->Relevant;
    row->fOLStatus = row->fVDStatus = sisUnknown;
    row->fOLData.reset();
    row->ReleaseVDData();
    row->Action = siaNone;
    row->fAsLoaded = loaded->fAsLoaded;
    row->Held = true;
  }
}

void TSynchList::ReadRows(TDateTime ACurrentDay, const QList<QStringView>& ALines,
                          bool ARoundTrip) {
  const TDateTime lastSynch = LastSynchValue();
  fItems.reserve(static_cast<size_t>(ALines.size()));
  fByOutlookID.reserve(ALines.size());
  fByVandoraID.reserve(ALines.size());
  // Whether every line is a row that Save writes again as it stands.
  bool asRead = ARoundTrip;
  TRowFields fields;
  for (const QStringView line : ALines) {
    if (!SplitRow(line, fields)) {
      asRead = false;
      continue;
    }
    std::unique_ptr<TSynchItem> row = RowOf(fields, ACurrentDay, lastSynch);
    asRead = asRead && row->fAsLoaded;
    Append(std::move(row));
  }
  if (asRead) fLoadedRows = static_cast<qsizetype>(fItems.size());
}

bool TSynchList::HoldsLoadedContent() const {
  if (fLoadedRows < 0 || fLoadedRows != static_cast<qsizetype>(fItems.size())) return false;
  for (const auto& item : fItems) {
    if (!item->fAsLoaded || item->fOLChecksum != item->fOLChecksumBefore ||
        item->fVDChecksum != item->fVDChecksumBefore || item->Action == siaVDDelete ||
        item->Action == siaOLDelete || item->Action == siaForget)
      return false;
  }
  return true;
}

QString TSynchList::SavedLine(const TSynchItem& AItem) {
  if (AItem.Action == siaVDDelete || AItem.Action == siaOLDelete || AItem.Action == siaForget)
    return {};
  if (AItem.VDEntryID().isEmpty() || AItem.VDChecksum().isEmpty()) return {};
  const QChar bar = QLatin1Char('|');
  return AItem.OLEntryID() + bar + TSynchTime::ToString(AItem.OLChecksum()) + bar +
         AItem.VDEntryID() + bar + AItem.VDChecksum() + bar + AItem.StartDate.Value() + bar +
         AItem.EndDate.Value();
}

QStringList TSynchList::SavedLines() const {
  QStringList lines;
  lines.reserve(static_cast<qsizetype>(fItems.size()));
  for (const auto& item : fItems)
    if (QString line = SavedLine(*item); !line.isEmpty()) lines.append(std::move(line));
  return lines;
}

bool TSynchList::Save() {
  // A run that changed no row writes what it read: neither the lines nor their
  // digest need to be made again.
  const bool rewrite = !HoldsLoadedContent();
  // The rows as read no longer describe the file.
  if (rewrite) fLoadedRows = -1;
  // Deletions still to do, first: a list saved without them would forget them.
  QStringList deletions;
  for (const auto& item : fItems)
    if (item->OLEntryID().isEmpty() && fPendingVDDeletions.contains(item->VDEntryID()) &&
        item->Action != siaVDDelete && item->Action != siaOLDelete && item->Action != siaForget &&
        !item->VDChecksum().isEmpty())
      deletions.append(QStringLiteral("VD\t") + item->VDEntryID());
  for (const QString& id : fPendingOLDeletions) deletions.append(QStringLiteral("OL\t") + id);
  deletions.sort();
  deletions.removeDuplicates();
  // Unconfirmed updates of the entries that the list keeps.
  QStringList unconfirmed;
  for (auto it = fUnconfirmedUpdates.begin(); it != fUnconfirmedUpdates.end(); ++it) {
    const TSynchItem* item = FindByVandoraID(it.key());
    if (item && item->Action != siaVDDelete && item->Action != siaOLDelete &&
        item->Action != siaForget && !item->VDChecksum().isEmpty())
      unconfirmed.append(it.key() + QLatin1Char('\t') + it.value());
  }
  unconfirmed.sort();
  QString digest = fLoadedDigest;
  try {
    // The new content goes to a temporary file first, a block at a time, and
    // its digest with it; the file takes the list's place only after the digest.
    std::unique_ptr<TTextLineWriter> list;
    if (rewrite) {
      QCryptographicHash hash(QCryptographicHash::Md5);
      list = std::make_unique<TTextLineWriter>(fFilename, TTextEncoding::System,
                                               PrivateFilePermissions, &hash);
      for (const auto& item : fItems)
        if (const QString line = SavedLine(*item); !line.isEmpty()) list->Add(line);
      list->Flush();
      digest = QString::fromLatin1(hash.result().toHex());
    }
    // Files that would get the content they hold are left as they are.
    if (deletions.isEmpty()) {
      QFile::remove(DeletionsFilename());
    } else if (deletions != fLoadedDeletions) {
      WriteTextLines(DeletionsFilename(), deletions, TTextEncoding::System, PrivateFilePermissions);
    }
    fLoadedDeletions = deletions;
    if (unconfirmed.isEmpty())
      QFile::remove(UnconfirmedFilename());
    else
      WriteTextLines(UnconfirmedFilename(), unconfirmed, TTextEncoding::System,
                     PrivateFilePermissions);
    if (digest != fLoadedDigest || !fDigestsExact) {
      // Both the old and the new list count as sound until the new one is in place.
      QStringList digests{digest};
      if (!fLoadedDigest.isEmpty() && fLoadedDigest != digest) digests.append(fLoadedDigest);
      WriteTextLines(DigestFilename(), digests, TTextEncoding::System, PrivateFilePermissions);
      if (digest != fLoadedDigest) list->Commit();
      fDigestsExact = true;
    }
  } catch (const std::exception& e) {
    WriteLog(ErrorMessage(e));
    return false;
  }
  fLoadedDigest = digest;
  // The saved rows now hold whatever the recorded inserts created, except
  // those that failed.
  if (fKeptInserts.isEmpty()) {
    QFile::remove(PendingFilename());
  } else {
    fPendingInserts.clear();
    RecordPendingInserts(fKeptInserts);
  }
  return true;
}

void TSynchList::RemoveFiles(const QString& AFilename) {
  QFile::remove(AFilename);
  for (const char* suffix :
       {".sum", ".deletions", ".pending", ".unconfirmed", ".check", ".damaged", ".result"})
    QFile::remove(AFilename + QLatin1String(suffix));
  QDir(AFilename + QStringLiteral(".journal")).removeRecursively();
}

void TSynchList::KeepPendingInsert(const QByteArray& AKey, const QString& AServerID) {
  if (!AKey.isEmpty()) fKeptInserts.insert(AKey, AServerID);
}

void TSynchList::AddUnconfirmedUpdate(const QString& AEntryID, const QString& ADigest) {
  if (!AEntryID.isEmpty() && !ADigest.isEmpty()) fUnconfirmedUpdates.insert(AEntryID, ADigest);
}

void TSynchList::AddPendingVDDeletion(const QString& AEntryID) {
  if (!AEntryID.isEmpty()) fPendingVDDeletions.insert(AEntryID);
}

void TSynchList::AddPendingOLDeletion(const QString& AEntryID) {
  if (!AEntryID.isEmpty()) fPendingOLDeletions.insert(AEntryID);
}

TSynchList::TPendingInsert::TPendingInsert(QByteArrayView AKey, const QString* AServerID)
    : fKey(AKey.data()), fKeySize(static_cast<qint32>(AKey.size())), fServerID(AServerID) {
  if (AKey.size() > std::numeric_limits<qint32>::max())
    throw ECalveroError(QStringLiteral("A duplicate key is too long to be recorded."));
}

bool TSynchList::RecordPendingInserts(const QHash<QByteArray, QString>& AInserts) {
  std::vector<TPendingInsert> views;
  views.reserve(static_cast<size_t>(AInserts.size()));
  for (auto it = AInserts.cbegin(); it != AInserts.cend(); ++it)
    views.emplace_back(it.key(), &it.value());
  if (!RecordPendingInserts(std::move(views))) return false;
  for (auto it = AInserts.cbegin(); it != AInserts.cend(); ++it)
    if (!it.key().isEmpty()) fPendingInserts.insert(it.key(), it.value());
  return true;
}

bool TSynchList::RecordPendingInserts(std::vector<TPendingInsert> AInserts) {
  // By key, and of a key given twice the later one, which sorts last.
  std::vector<TPendingInsert>& inserts = AInserts;
  for (size_t i = 0; i < inserts.size(); ++i) inserts[i].fOrder = static_cast<qint32>(i);
  std::sort(inserts.begin(), inserts.end(), [](const TPendingInsert& A, const TPendingInsert& B) {
    const int byKey = A.Key().compare(B.Key());
    return byKey != 0 ? byKey < 0 : A.fOrder < B.fOrder;
  });
  size_t given = 0;
  for (size_t i = 0; i < inserts.size(); ++i)
    if (!inserts[i].Key().isEmpty() &&
        (i + 1 == inserts.size() || inserts[i + 1].Key() != inserts[i].Key()))
      inserts[given++] = inserts[i];
  inserts.erase(inserts.begin() + static_cast<std::ptrdiff_t>(given), inserts.end());
  // Those still pending join them (for a key in both, the new one holds).
  size_t held = 0;  // the given ones pending already as they are
  for (auto it = fPendingInserts.cbegin(); it != fPendingInserts.cend(); ++it) {
    const auto end = inserts.cbegin() + static_cast<std::ptrdiff_t>(given);
    const auto found = std::lower_bound(
        inserts.cbegin(), end, it.key(),
        [](const TPendingInsert& A, const QByteArray& AKey) { return A.Key() < AKey; });
    if (found == end || found->Key() != it.key())
      inserts.emplace_back(it.key(), &it.value());
    else if (found->ServerID() == it.value())
      ++held;
  }
  if (inserts.empty()) return true;
  // The file holds what is pending already: nothing new.
  if (held == given && QFile::exists(PendingFilename())) return true;
  // One line per insert: the key, and a tab and the server ID when known; in
  // the order of the lines, written a block at a time.
  const auto lineOf = [](const TPendingInsert& AInsert) {
    const QStringView id = AInsert.ServerID();
    QString line = QString::fromUtf8(AInsert.Key());
    if (!id.isEmpty()) line.append(QLatin1Char('\t')).append(id);
    return line;
  };
  std::sort(inserts.begin(), inserts.end(),
            [&lineOf](const TPendingInsert& A, const TPendingInsert& B) {
              // The keys differ; where neither is the start of the other they decide.
              const qsizetype common = qMin(A.Key().size(), B.Key().size());
              const int byKey = A.Key().first(common).compare(B.Key().first(common));
              if (byKey != 0) return byKey < 0;
              return lineOf(A) < lineOf(B);
            });
  try {
    TTextLineWriter file(PendingFilename(), TTextEncoding::System, PrivateFilePermissions);
    for (const TPendingInsert& insert : inserts) file.Add(lineOf(insert));
    file.Commit();
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

QByteArrayList SplitCommaText(const QByteArray& AText) {
  QByteArrayList parts;
  ForEachCommaPart(AText, [&](qsizetype AStart, qsizetype ALength, QByteArray* AMade) {
    parts.append(AMade ? std::move(*AMade) : AText.mid(AStart, ALength));
  });
  return parts;
}

bool HasDuplicateKey(const QByteArray& AText) {
  bool found = false;
  ForEachCommaPart(AText, [&](qsizetype, qsizetype ALength, QByteArray* AMade) {
    if (AMade ? !AMade->isEmpty() : ALength > 0) found = true;
  });
  return found;
}

QList<QByteArrayView> SplitCommaTextViews(const QByteArray& AText, QByteArrayList& AMade) {
  QList<QByteArrayView> parts;
  ForEachCommaPart(AText, [&](qsizetype AStart, qsizetype ALength, QByteArray* AMadePart) {
    if (AMadePart) {
      AMade.append(std::move(*AMadePart));
      parts.append(AMade.constLast());
    } else {
      parts.append(QByteArrayView(AText).sliced(AStart, ALength));
    }
  });
  return parts;
}
