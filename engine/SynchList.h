#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVarLengthArray>
#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "SynchData.h"
#include "SynchTime.h"

class IRDOAppointmentItem;
class IRDOSession;
class TNameValueList;
class TSynchList;

// What a run found for one side of a row.
enum TSynchItemStatus : int {
  sisUnknown = 0,
  sisUnchanged = 1,
  sisChanged = 2,
  sisNew = 3,
  sisDeleted = 4,
  sisSynchronized = 5,
};

// What the exchange does with a row.
enum TSynchItemAction : int {
  siaNone = 0,
  siaVDUpdate = 1,
  siaVDInsert = 2,
  siaVDDelete = 3,
  siaOLUpdate = 4,
  siaOLInsert = 5,
  siaOLDelete = 6,
  siaDuplicated = 7,
  siaForget = 8,
};

// One row of the state list: an Outlook item and a server entry that belong
// together, with the state each side had when they were last brought in line.
class TSynchItem {
 public:
  TSynchItem();
  TSynchItem(const QString& AOLEntryID, TDateTime AOLChecksum, const QString& AVDEntryID,
             const QString& AVDChecksum);
  TSynchItem(TDateTime ACurrentDay, const QString& AOLEntryID, TDateTime AOLChecksum,
             const QString& AVDEntryID, const QString& AVDChecksum, QStringView AStartDate,
             QStringView AEndDate);
  TSynchItem(const TSynchItem&) = delete;
  TSynchItem& operator=(const TSynchItem&) = delete;

  const QString& OLEntryID() const { return fOLEntryID; }
  TDateTime OLChecksum() const { return fOLChecksum; }
  TSynchItemStatus OLStatus() const { return fOLStatus; }
  const QString& VDEntryID() const { return fVDEntryID; }
  const QString& VDChecksum() const { return fVDChecksum; }
  TSynchItemStatus VDStatus() const { return fVDStatus; }
  TSynchData* OLData() const { return fOLData.get(); }
  // The server side's record; one held as its entry line is read when first asked for.
  TSynchData* VDData() const;
  // Calls AUse with the server side's record (none when the row has none); one
  // held as its entry line is read for the call alone and stays a line.
  void PeekVDData(const std::function<void(const TSynchData*)>& AUse) const;
  // Whether the row holds a server record, and its global identity, without reading it.
  bool HasVDData() const { return fVDData || fVDLine; }
  const QByteArray& VDKey() const;

  // The record setters; each sets exactly the fields of its side it names.
  void SetOLAdded(std::unique_ptr<TSynchData> AData);
  void SetOLChanged(std::unique_ptr<TSynchData> AData);
  void SetOLUnchanged();
  void SetOLUnselected();
  void SetOLDeleted();
  void SetOLSynched(const QString& AEntryID, TDateTime AChecksum);
  void SetVDAdded(std::unique_ptr<TSynchData> AData);
  void SetVDChanged(std::unique_ptr<TSynchData> AData);
  void SetVDUnchanged(const QString& AChecksum);
  void SetVDDeleted();
  void SetVDSynched(const QString& AEntryID, const QString& AChecksum);
  // Keeps the server record as the entry line it was read from (the line of a
  // listing, UTF-8) until it is asked for, made again by the owning list's
  // record maker: a first run holds a record for every entry of the team, and a
  // record takes several times the memory of its line.
  void KeepVDDataAsLine(QByteArray ALine);

  // Takes the time span of an Outlook appointment: the clip start and end (the
  // whole series for a recurring one, stored in UTC and converted to local
  // time), or the local start and end when there is no clip start.
  void SetNewStartEnd(IRDOAppointmentItem* AAppointment, IRDOSession* ASession);

  // Duplicate merging: takes the Outlook entry ID and checksum of the other row,
  // and sets the Outlook status alone.
  void TakeOLIdentity(const TSynchItem& AOther);
  void SetOLStatus(TSynchItemStatus AStatus) { fOLStatus = AStatus; }
  void SetVDStatus(TSynchItemStatus AStatus) { fVDStatus = AStatus; }
  // After the run itself saved the item (its marks), the new modification time
  // is this run's, not a change of the user's.
  void RefreshOLChecksum(TDateTime AChecksum) { fOLChecksum = AChecksum; }

  // A write that failed puts back the checksum the row had before this run,
  // so that the next run sees the change again instead of losing it.
  void RevertOLChecksum() { fOLChecksum = fOLChecksumBefore; }
  void RevertVDChecksum() { fVDChecksum = fVDChecksumBefore; }
  // Frees the records of both sides once the row's action is done (a run
  // holds a record per new or changed item until then).
  void ReleaseRecords() {
    fOLData.reset();
    ReleaseVDData();
  }

  TSynchItemAction Action = siaNone;
  // A duplicate pair that an interrupted earlier run created itself (one side
  // inserted from the other, the run ended before its list was saved).
  bool Recovered = false;
  // The row's server entry could not be read in this run: the row keeps what
  // the list held when the run began and gets no action.
  bool Held = false;
  bool Relevant = true;
  TSynchTime StartDate;
  TSynchTime EndDate;

 private:
  friend class TSynchList;
  void SetOLEntryID(const QString& AEntryID);
  void SetVDEntryID(const QString& AEntryID);
  void ReleaseVDData();

  // A server record held as its line, and its global identity.
  struct TVDLine {
    QByteArray Line;
    QByteArray Key;
  };

  // (The members are ordered so that a row, of which a list holds one per
  // item, has no gaps.)
  QString fOLEntryID;
  QString fVDEntryID;
  QString fVDChecksum;
  QString fVDChecksumBefore;
  TDateTime fOLChecksum = 0;
  TDateTime fOLChecksumBefore = 0;
  std::unique_ptr<TSynchData> fOLData;
  mutable std::unique_ptr<TSynchData> fVDData;
  mutable std::unique_ptr<TVDLine> fVDLine;
  // The list that indexes this row by its entry IDs, and the row's position there.
  TSynchList* fOwner = nullptr;
  int fIndex = -1;
  TSynchItemStatus fOLStatus = sisUnknown;
  TSynchItemStatus fVDStatus = sisUnknown;
  // Load read the row from a line that Save writes again as it stands, and
  // neither entry ID nor the time span has been set since (the checksums are
  // compared with those before the run).
  bool fAsLoaded = false;
};

// The state list of one connection, kept in the file ConfigID + ".dat".
class TSynchList {
 public:
  explicit TSynchList(const QString& AFilename);
  ~TSynchList();
  TSynchList(const TSynchList&) = delete;
  TSynchList& operator=(const TSynchList&) = delete;

  const QString& Filename() const { return fFilename; }
  int Count() const { return static_cast<int>(fItems.size()); }
  TSynchItem* Get(int AIndex) const { return fItems[static_cast<size_t>(AIndex)].get(); }
  void Clear();
  // Appends the row (the list owns it) and registers a new one for duplicate detection.
  TSynchItem* Add(std::unique_ptr<TSynchItem> AItem);
  // The first row in list order with that Outlook entry ID; none for an empty ID.
  TSynchItem* FindByOutlookID(const QString& AEntryID) const;
  // The first row in list order with that server ID (an empty ID finds the
  // first row without one).
  TSynchItem* FindByVandoraID(const QString& AEntryID) const;

  // Rows new in this run, by duplicate key, in registration order (rows not
  // owned). The keys look into the key texts of the rows, kept with them: a
  // contact has several keys, and a copy of each would take as much memory as
  // its record. The rows of a side are indexed by key when that side is first
  // asked for: a first run from one side never looks at its own new rows'
  // keys, and their index would hold every key of the folder.
  class TAddedItems {
   public:
    using TIndex = QHash<QByteArrayView, QList<TSynchItem*>>;
    TIndex& VD() { return fVD.Index(); }
    TIndex& OL() { return fOL.Index(); }

   private:
    friend class TSynchList;
    struct TSide {
      // Each row with the key text it had when it was registered.
      std::vector<std::pair<TSynchItem*, QByteArray>> Rows;
      TIndex Keys;
      QByteArrayList Unquoted;  // the keys that are not parts of a row's text
      bool Indexed = false;
      TIndex& Index();
    };
    TSide fVD, fOL;
  };
  // Hands the rows registered so far over to the matching of duplicates, which
  // shortens their lists as it goes; the list keeps none of them.
  TAddedItems TakeAddedItems();

  // Makes the server record of an entry's fields, for rows that keep theirs as a line.
  using TRecordMaker = std::function<std::unique_ptr<TSynchData>(const TNameValueList&)>;
  void SetVDRecordMaker(TRecordMaker AMaker) { fVDRecordMaker = std::move(AMaker); }

  // Replaces the rows by those of the file (created empty when missing). A
  // file that is not the one the last save wrote (cut, overwritten, edited, no
  // file at all) loads no rows: IsDamaged then tells, and a copy of it is kept.
  void Load(TDateTime ACurrentDay);
  // Writes the surviving rows through a temporary file and an atomic rename;
  // returns false when that failed (the old file then stays untouched). The
  // digests of the new and of the loaded content are recorded beside the
  // list first, so that a save that ends half-way leaves a list that loads.
  bool Save();

  // The rows of these server entries go back to what the file holds for them
  // (both entry IDs, checksums and times as loaded, no status, no records) and
  // are held: the run gives them no action. For entries that could not be read
  // in this run, whose Outlook items the analysis has already looked at.
  void HoldRows(const QSet<QString>& AServerIDs, TDateTime ACurrentDay);

  // Why the last Load found the file damaged; empty when it was sound.
  const QString& Damage() const { return fDamage; }
  bool IsDamaged() const { return !fDamage.isEmpty(); }
  // Where Load kept a copy of a damaged file; empty when it could not.
  const QString& DamagedCopy() const { return fDamagedCopy; }
  QString DigestFilename() const { return fFilename + QStringLiteral(".sum"); }
  QString DamagedCopyFilename() const { return fFilename + QStringLiteral(".damaged"); }
  // Removes a state list with the files kept beside it (a removed connection).
  static void RemoveFiles(const QString& AFilename);

  // Deletions that failed and are carried out by a later run: server entries
  // whose Outlook item the user deleted (their rows stay in the list), and
  // Outlook items whose server entry was deleted. Kept in a file beside the
  // list, written before the list.
  QString DeletionsFilename() const { return fFilename + QStringLiteral(".deletions"); }
  const QSet<QString>& PendingVDDeletions() const { return fPendingVDDeletions; }
  const QSet<QString>& PendingOLDeletions() const { return fPendingOLDeletions; }
  void AddPendingVDDeletion(const QString& AEntryID);
  void AddPendingOLDeletion(const QString& AEntryID);
  void RemovePendingOLDeletion(const QString& AEntryID) { fPendingOLDeletions.remove(AEntryID); }

  // Updates that a run sent without getting the server's answer (the server
  // may have carried them out): server entry ID -> the digest of the data
  // sent. Kept in a file beside the list, written before the list, so that the
  // next run tells the run's own write from a change made by someone else.
  QString UnconfirmedFilename() const { return fFilename + QStringLiteral(".unconfirmed"); }
  QString UnconfirmedUpdate(const QString& AEntryID) const {
    return fUnconfirmedUpdates.value(AEntryID);
  }
  void AddUnconfirmedUpdate(const QString& AEntryID, const QString& ADigest);
  void RemoveUnconfirmedUpdate(const QString& AEntryID) { fUnconfirmedUpdates.remove(AEntryID); }

  // The lines that Save writes.
  QStringList SavedLines() const;

  // Inserts that a run is about to make, by the duplicate key of the copy it
  // creates (for a copy in Outlook also with the ID of its server entry). They
  // are recorded in a file beside the state list before the exchange writes
  // anything, and dropped once a saved state list holds their rows. A run that
  // ended in between (a crash, a kill) leaves them behind, so that the next run
  // recognises the copies it made as its own instead of as duplicates.
  QString PendingFilename() const { return fFilename + QStringLiteral(".pending"); }
  bool IsPendingInsert(const QByteArray& AKey) const { return fPendingInserts.contains(AKey); }
  const QHash<QByteArray, QString>& PendingInserts() const { return fPendingInserts; }
  // Records AInserts (key -> server ID, empty when not known yet) together with
  // those still pending; false when that failed.
  bool RecordPendingInserts(const QHash<QByteArray, QString>& AInserts);
  // One insert given by views: a key that looks into a text the caller holds
  // (the key text of a row) and the server ID (null when not known yet). A
  // first run gives one per item: three words each, and sorted in place.
  class TPendingInsert {
   public:
    TPendingInsert(QByteArrayView AKey, const QString* AServerID);
    QByteArrayView Key() const { return {fKey, fKeySize}; }
    QStringView ServerID() const { return fServerID ? QStringView(*fServerID) : QStringView(); }

   private:
    friend class TSynchList;
    const char* fKey;
    qint32 fKeySize;
    qint32 fOrder = 0;  // its place among those given together
    const QString* fServerID;
  };
  // The same for inserts given by views, of which a later one of the same key
  // holds; the list keeps none of them: the exchange, which records a key per
  // new item, looks them up no more.
  bool RecordPendingInserts(std::vector<TPendingInsert> AInserts);
  // An insert of this run that failed: kept pending by the save, so that the
  // next run still recognises a copy that was made after all (a server that
  // carried the insert out but whose answer was lost).
  void KeepPendingInsert(const QByteArray& AKey, const QString& AServerID);
  // Frees the inserts that an earlier run left pending once the run looks none
  // of them up any more (the exchange, after recording): their file keeps
  // them, and Save writes it anew from the kept ones alone.
  void ReleasePendingInserts() { fPendingInserts.clear(); }

 private:
  friend class TSynchItem;
  void Append(std::unique_ptr<TSynchItem> AItem);
  // Appends the rows of the lines of a list file (those that are no row are
  // skipped); ARoundTrip tells whether the lines are those of the file as Save
  // writes it.
  void ReadRows(TDateTime ACurrentDay, const QList<QStringView>& ALines, bool ARoundTrip);
  // The row of the six fields of a line, as Load reads it; ALastSynch stands in
  // for a modification time that does not read.
  static std::unique_ptr<TSynchItem> RowOf(const std::array<QStringView, 6>& AFields,
                                           TDateTime ACurrentDay, TDateTime ALastSynch);
  // The text of the file as Load decodes it, and its lines.
  static QString ReadLines(const QByteArray& AData, QList<QStringView>& ALines, bool& ARoundTrip);
  // True when Save would write exactly the content that Load read.
  bool HoldsLoadedContent() const;
  void Register(TSynchItem* AItem);
  // The line of a row that Save keeps; empty for a row that is dropped.
  static QString SavedLine(const TSynchItem& AItem);
  // The positions of the rows of one entry ID, in ascending order; most IDs
  // have one row, held without a further allocation.
  using TPositions = QVarLengthArray<qsizetype, 1>;
  void Reindex(QHash<QString, TPositions>& AIndex, const QString& AOld, const QString& ANew,
               qsizetype APos);

  QString fFilename;
  TRecordMaker fVDRecordMaker;
  std::vector<std::unique_ptr<TSynchItem>> fItems;
  TAddedItems fAdded;
  // Positions of the rows by entry ID, so that look-ups stay cheap on large
  // lists. Rows without an ID are not indexed.
  QHash<QString, TPositions> fByOutlookID;
  QHash<QString, TPositions> fByVandoraID;
  QHash<QByteArray, QString> fPendingInserts;
  QHash<QByteArray, QString> fKeptInserts;
  QSet<QString> fPendingVDDeletions;
  QSet<QString> fPendingOLDeletions;
  QHash<QString, QString> fUnconfirmedUpdates;
  QString fDamage;
  QString fDamagedCopy;
  // The digest of the content that Load read (empty when there was none), and
  // whether the digest file lists that digest alone.
  QString fLoadedDigest;
  bool fDigestsExact = false;
  // The rows that Load read, when the file held nothing else: each of its
  // lines a row that Save writes as it was read. -1 otherwise.
  qsizetype fLoadedRows = -1;
  // The lines of the deletions file as Load read them (or Save wrote them).
  QStringList fLoadedDeletions;
};

// Splits a key text by the comma-text rules: parts separated by commas or
// blanks, a part in double quotes may hold both, a doubled quote stands for one.
QByteArrayList SplitCommaText(const QByteArray& AText);
// Whether a key text holds a key (a part that is not empty).
bool HasDuplicateKey(const QByteArray& AText);
// The same parts as views: into the text where a part stands in it as it is,
// else into a string made for it (a quoted one), appended to AMade. The views
// are good while the text and AMade's strings live (moving AMade keeps them).
QList<QByteArrayView> SplitCommaTextViews(const QByteArray& AText, QByteArrayList& AMade);
