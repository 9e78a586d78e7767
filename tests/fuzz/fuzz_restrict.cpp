// The query text of the embedded store's Restrict: any text either parses into
// a filter or is refused with the store's error, never otherwise; a filter
// decides every item without failing.
#include <QDateTime>

#include "ComBase.h"
#include "FuzzSupport.h"
#include "ItemFilter.h"

namespace {
// A few items of every kind, with and without dates.
const std::vector<TItemData>& Items() {
  static const std::vector<TItemData> items = [] {
    std::vector<TItemData> list(4);
    list[0].ItemType = 1;
    list[0].EntryID = QStringLiteral("00AB12");
    list[0].Subject = QStringLiteral("Meeting 'Q1' [Team]");
    list[0].Categories = QStringLiteral("Work; Team");
    list[0].StartUtc = 45658.375;
    list[0].EndUtc = 45658.4166;
    list[0].ClipStartUtc = 45658.375;
    list[0].ClipEndUtc = 45700.0;
    list[0].GlobalId = QStringLiteral("040000008200E00074C5B7101A82E008");
    list[1].ItemType = 1;
    list[1].AllDay = true;
    list[1].Subject = QStringLiteral("Holiday");
    list[1].StartUtc = 45700.0;
    list[1].EndUtc = 45701.0;
    list[2].ItemType = 2;
    list[2].Props.insert(QStringLiteral("FullName"), QStringLiteral("Ann Example"));
    list[2].Props.insert(QStringLiteral("Email1Address"), QStringLiteral("ann@example.com"));
    list[3].ItemType = 3;
    list[3].Subject = QString();
    list[3].Created = 1735689600000;
    list[3].LastMod = 1735689600123;
    return list;
  }();
  return items;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
  try {
    ParseColumnList(text);
  } catch (const EOutlookError&) {
  }
  std::unique_ptr<TItemFilter> filter;
  try {
    filter = std::make_unique<TItemFilter>(text);
  } catch (const EOutlookError&) {
    return 0;
  }
  for (const TItemData& item : Items()) filter->Matches(item);
  return 0;
}
