/*
 * Builds the two name-mapping hash tables of the single TTimezoneConverter from the static forward
 * and reverse tables, and answers lookups from them. Construction fills both tables and counts
 * itself. A key listed twice in either table aborts construction with ECalveroError.
 */
#include "TZUtils.h"

#include <atomic>

#include "CalveroError.h"
#include "TimezoneTable.h"

namespace {

// Counts constructions across the process; it is atomic so that BuildCount can read it from any
// thread.
std::atomic<int> gBuildCount{0};

void Fill(QHash<QString, QString>& ADic, const TTimezoneTableEntry* ATable, int ACount) {
  ADic.reserve(ACount);
  for (int i = 0; i < ACount; ++i) {
    const QString key = QString::fromLatin1(ATable[i].Key);
    // A duplicate is rejected rather than letting a later entry silently overwrite an earlier one.
    if (ADic.contains(key))
      throw ECalveroError(QStringLiteral("Duplicate time zone key \"%1\"").arg(key));
    ADic.insert(key, QString::fromLatin1(ATable[i].Value));
  }
}

bool Lookup(const QHash<QString, QString>& ADic, const QString& AKey, QString& AValue) {
  // Cleared first, so a failed lookup never leaves a stale value from the caller in the out
  // parameter.
  AValue.clear();
  const auto it = ADic.constFind(AKey);
  if (it == ADic.cend()) return false;
  AValue = it.value();
  return true;
}

}  // namespace

TTimezoneConverter::TTimezoneConverter() {
  Fill(tzOlWinDic, TimezoneForwardTable, TimezoneForwardCount);
  Fill(tzWinOlDic, TimezoneReverseTable, TimezoneReverseCount);
  gBuildCount.fetch_add(1);
}

TTimezoneConverter* TTimezoneConverter::Create() {
  // Built once by the first caller (the language guarantees one thread builds
  // it while others wait), freed at program end.
  static TTimezoneConverter instance;
  return &instance;
}

int TTimezoneConverter::BuildCount() {
  return gBuildCount.load();
}

bool TTimezoneConverter::OlsonToWindowsTz(const QString& AOlsonTimezone,
                                          QString& AWindowsTimezone) const {
  return Lookup(tzOlWinDic, AOlsonTimezone, AWindowsTimezone);
}

bool TTimezoneConverter::WindowsToOlsonTz(const QString& AWindowsTimezone,
                                          QString& AOlsonTimezone) const {
  return Lookup(tzWinOlDic, AWindowsTimezone, AOlsonTimezone);
}
