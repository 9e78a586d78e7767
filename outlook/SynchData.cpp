/*
 * Reads a record's server identity fields and supplies the helpers every record uses to read
 * server values: lenient and strict integers, TSynchTime dates, and trimming of control
 * characters.
 */
#include "SynchData.h"

#include "CalveroError.h"
#include "Conversions.h"
#include "SynchTime.h"

void TSynchData::ReadServerIdentity(const TNameValueList& AEntry) {
  VDEntryID = AEntry.Value(QStringLiteral("ID"));
  VDChecksum = AEntry.Value(QStringLiteral("MD5Checksum"));
  // Read leniently, so a missing or garbled Capabilities value reads as 0 instead of aborting the
  // whole entry.
  VDCapabilities = EntryIntLenient(AEntry, QStringLiteral("Capabilities"), 0);
}

int EntryIntLenient(const TNameValueList& AEntry, const QString& AName, int ADefault) {
  int value = 0;
  return TryStrToInt(AEntry.Value(AName), value) ? value : ADefault;
}

int EntryIntStrict(const TNameValueList& AEntry, const QString& AName) {
  const QString text = AEntry.Value(AName);
  int value = 0;
  // Only the first 200 characters of the bad text go into the message, so a huge value cannot
  // bloat it.
  if (!TryStrToInt(text, value))
    throw EConvertError(QStringLiteral("Field \"%1\": '%2' is not a valid integer value")
                            .arg(AName, text.left(200)));
  return value;
}

TDateTime EntryDateTime(const TNameValueList& AEntry, const QString& AName) {
  return TSynchTime(AEntry.Value(AName)).DTValue();
}

QString TrimControl(const QString& AText) {
  qsizetype first = 0;
  // For an empty text last starts at -1, so both loops are skipped and mid(0, 0) gives an empty
  // string; an all-blank text ends with first = last + 1, also giving an empty result.
  qsizetype last = AText.size() - 1;
  while (first <= last && AText.at(first).unicode() <= 32) ++first;
  while (last >= first && AText.at(last).unicode() <= 32) --last;
  return AText.mid(first, last - first + 1);
}
