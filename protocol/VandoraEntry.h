#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

#include "NameValueList.h"

// Synchronisation status of a server entry in a listing.
inline const QString SynchStatusUnknown = QStringLiteral("X");    // not answered (yet)
inline const QString SynchStatusUnchanged = QStringLiteral("U");  // same checksum as sent
inline const QString SynchStatusChanged = QStringLiteral("C");    // changed or new
inline const QString SynchStatusDeleted = QStringLiteral("D");    // deleted on the server

// One server entry of a listing: what the client knows of it and what the
// server answered.
class TVandoraEntry {
 public:
  explicit TVandoraEntry(const QString& AEntryID, const QString& AChecksum = QString())
      : SynchID(AEntryID), SynchChecksum(AChecksum) {}
  virtual ~TVandoraEntry() = default;

  // The server's entry identifier; fixed, because the owning list finds
  // entries by it.
  const QString SynchID;
  // The checksum the client knows (empty for entries first seen in an answer).
  QString SynchChecksum;
  QString SynchStatus = SynchStatusUnknown;
  // The checksum that the answer gave; empty until an answer arrives.
  QString AnswerChecksum;
  // The answer line as the server sent it (escaped fields separated by "|"),
  // as UTF-8, empty until an answer arrives. Kept as it came and read into
  // fields when asked: a listing of a large folder holds one line per entry,
  // and fields take several times the memory of their line (a text twice).
  QByteArray SynchLine;
  // Why the answer line of the entry could not be read (not valid in the
  // answer's character set, a checksum that cannot be kept); empty when it
  // could. Such an entry has no line and keeps the status it had.
  QString ReadError;

  bool HasData() const { return !SynchLine.isEmpty(); }
  // The fields of the answer line; none until an answer arrives.
  std::unique_ptr<TNameValueList> SynchData() const;
  // Frees the answer line once its fields have been taken.
  void ReleaseData() { SynchLine = QByteArray(); }
};

// The entries of one listing, owned by the list, in the order in which they
// were added (the client's known entries first, then new ones in answer order).
class TVandoraEntryList {
 public:
  explicit TVandoraEntryList(int ACapacity = 0);
  virtual ~TVandoraEntryList() = default;
  TVandoraEntryList(const TVandoraEntryList&) = delete;
  TVandoraEntryList& operator=(const TVandoraEntryList&) = delete;

  int Count() const { return static_cast<int>(fItems.size()); }
  // Frees every entry.
  virtual void Clear();

  // Appends a known entry with status "X".
  TVandoraEntry* AddForCheck(const QString& AEntryID, const QString& AChecksum);
  // Records an answer: the first entry with that identifier gets the status
  // (the list's shared text for a usual one), the answer's checksum and its
  // line as UTF-8 (replacing what it held); an unknown identifier is appended
  // with an empty checksum.
  TVandoraEntry* SetAnswer(const QString& AEntryID, const QString& AStatus, const QByteArray& ALine,
                           const QString& AAnswerChecksum = QString());
  // Records an answer line of the entry that could not be read: the first
  // entry with that identifier gets the reason (and loses a line it held); an
  // unknown identifier is appended with an empty checksum.
  TVandoraEntry* SetUnreadable(const QString& AEntryID, const QString& AReason);
  // Answer lines that could not be read and named no entry that could be (by
  // their number in the answer, the status line being 1).
  const QList<int>& UnreadableLines() const { return fUnreadableLines; }
  void AddUnreadableLine(int ALine) { fUnreadableLines.append(ALine); }

  // The first entry with exactly this identifier (case-sensitive), or nullptr.
  TVandoraEntry* Find(const QString& AEntryID) const;
  // The entry at AIndex, or nullptr when AIndex is out of range or the entry
  // was taken.
  TVandoraEntry* Get(int AIndex) const;
  // Hands the entry at AIndex over (nullptr when out of range or taken), so
  // that a caller that walks a large listing once frees each entry as it goes.
  // From the first Take on the list finds no entry by its identifier.
  std::unique_ptr<TVandoraEntry> Take(int AIndex);

  // The Data field of a listing request: identifier "|" checksum CR LF per
  // entry, in list order.
  QString BuildCheckData() const;

  auto begin() const { return fItems.cbegin(); }
  auto end() const { return fItems.cend(); }

 private:
  TVandoraEntry* Append(std::unique_ptr<TVandoraEntry> AEntry);

  std::vector<std::unique_ptr<TVandoraEntry>> fItems;
  // Identifier -> the first entry that carries it; listings of large folders
  // would otherwise search the list once per answer line.
  QHash<QString, TVandoraEntry*> fIndex;
  QList<int> fUnreadableLines;
};

// The sync profiles of a Kestrana team, one name/value list each.
using TDynStringListArray = std::vector<std::unique_ptr<TNameValueList>>;
