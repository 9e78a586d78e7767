/*
 * Keeps the entries of one listing: the list owns each entry in a vector, and a hash maps each
 * identifier to the first entry that carries it, so each answer line is matched in one look-up. A
 * listing fills the list with AddForCheck and sends BuildCheckData, then records each answer line
 * with SetAnswer or SetUnreadable. Both of those append identifiers not yet known. Take hands
 * entries out one by one and drops the hash, so look-ups by identifier come before the first Take.
 */
#include "VandoraEntry.h"

#include "FieldCodec.h"

// Parses the kept UTF-8 line anew on every call, so each call builds a fresh field list; a caller
// that needs the fields twice keeps the result, and ReleaseData then frees the line.
std::unique_ptr<TNameValueList> TVandoraEntry::SynchData() const {
  if (!HasData()) return nullptr;
  return ParseEntry(EntryLineText(SynchLine));
}

TVandoraEntryList::TVandoraEntryList(int ACapacity) {
  if (ACapacity > 0) {
    fItems.reserve(static_cast<size_t>(ACapacity));
    fIndex.reserve(ACapacity);
  }
}

void TVandoraEntryList::Clear() {
  fIndex.clear();
  fItems.clear();
  fUnreadableLines.clear();
}

TVandoraEntry* TVandoraEntryList::Append(std::unique_ptr<TVandoraEntry> AEntry) {
  TVandoraEntry* entry = AEntry.get();
  fItems.push_back(std::move(AEntry));
  // The first one counts (one look-up: an entry is never null).
  TVandoraEntry*& first = fIndex[entry->SynchID];
  if (!first) first = entry;
  return entry;
}

TVandoraEntry* TVandoraEntryList::AddForCheck(const QString& AEntryID, const QString& AChecksum) {
  return Append(std::make_unique<TVandoraEntry>(AEntryID, AChecksum));
}

TVandoraEntry* TVandoraEntryList::SetAnswer(const QString& AEntryID, const QString& AStatus,
                                            const QByteArray& ALine,
                                            const QString& AAnswerChecksum) {
  TVandoraEntry* entry = Find(AEntryID);
  if (!entry) entry = Append(std::make_unique<TVandoraEntry>(AEntryID));
  // The usual states share one text instead of a copy per entry.
  entry->SynchStatus = AStatus;
  // A status outside the four keeps the text assigned just before.
  for (const QString* known :
       {&SynchStatusUnchanged, &SynchStatusChanged, &SynchStatusDeleted, &SynchStatusUnknown})
    if (AStatus == *known) {
      entry->SynchStatus = *known;
      break;
    }
  entry->AnswerChecksum = AAnswerChecksum;
  entry->SynchLine = ALine;
  // A line that reads now replaces an earlier unreadable record of the same entry.
  entry->ReadError.clear();
  return entry;
}

TVandoraEntry* TVandoraEntryList::SetUnreadable(const QString& AEntryID, const QString& AReason) {
  TVandoraEntry* entry = Find(AEntryID);
  if (!entry) entry = Append(std::make_unique<TVandoraEntry>(AEntryID));
  entry->AnswerChecksum.clear();
  entry->SynchLine = QByteArray();
  entry->ReadError = AReason;
  return entry;
}

TVandoraEntry* TVandoraEntryList::Find(const QString& AEntryID) const {
  return fIndex.value(AEntryID, nullptr);
}

TVandoraEntry* TVandoraEntryList::Get(int AIndex) const {
  if (AIndex < 0 || AIndex >= Count()) return nullptr;
  return fItems[static_cast<size_t>(AIndex)].get();
}

std::unique_ptr<TVandoraEntry> TVandoraEntryList::Take(int AIndex) {
  if (AIndex < 0 || AIndex >= Count()) return nullptr;
  // The index would point at freed entries: it goes, with its memory.
  if (!fIndex.isEmpty()) fIndex = {};
  // The moved-from slot stays in the vector as null, so Count and the other indices do not change,
  // and Get or a second Take at it gives nullptr.
  return std::move(fItems[static_cast<size_t>(AIndex)]);
}

QString TVandoraEntryList::BuildCheckData() const {
  qsizetype size = 0;
  // Three more characters per entry for "|" and CR LF: identifier "A1" with checksum "ff" reserves
  // 7.
  for (const auto& entry : fItems) size += entry->SynchID.size() + entry->SynchChecksum.size() + 3;
  QString data;
  data.reserve(size);
  for (const auto& entry : fItems) {
    data += entry->SynchID;
    data += QLatin1Char('|');
    data += entry->SynchChecksum;
    data += QLatin1String("\r\n");
  }
  return data;
}
