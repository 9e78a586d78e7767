#include "TZUtils.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "CalveroError.h"
#include "TimezoneTable.h"

namespace {

std::mutex gCreateLock;
std::unique_ptr<TTimezoneConverter> gInstance;  // freed at program end
std::atomic<TTimezoneConverter*> gPublished{nullptr};
std::atomic<int> gBuildCount{0};

void Fill(QHash<QString, QString>& ADic, const TTimezoneTableEntry* ATable, int ACount) {
  ADic.reserve(ACount);
  for (int i = 0; i < ACount; ++i) {
    const QString key = QString::fromLatin1(ATable[i].Key);
    if (ADic.contains(key))
      throw ECalveroError(QStringLiteral("Duplicate time zone key \"%1\"").arg(key));
    ADic.insert(key, QString::fromLatin1(ATable[i].Value));
  }
}

bool Lookup(const QHash<QString, QString>& ADic, const QString& AKey, QString& AValue) {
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
  if (TTimezoneConverter* existing = gPublished.load(std::memory_order_acquire)) return existing;
  std::lock_guard<std::mutex> guard(gCreateLock);
  if (!gInstance) {
    gInstance.reset(new TTimezoneConverter());
    gPublished.store(gInstance.get(), std::memory_order_release);
  }
  return gInstance.get();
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
