// Cost of the item records and the time-zone mapping per appointment: asking
// for the converter and looking a zone up (every appointment read or written
// does both), and building a record from a server entry and rendering it.
#include <benchmark/benchmark.h>

#include "FieldCodec.h"
#include "SynchAppointment.h"
#include "TZUtils.h"

namespace {

void BM_ConverterCreate(benchmark::State& AState) {
  TTimezoneConverter::Create();
  for (auto _ : AState) benchmark::DoNotOptimize(TTimezoneConverter::Create());
}
BENCHMARK(BM_ConverterCreate);

void BM_ConverterLookupBothWays(benchmark::State& AState) {
  const QString olson = QStringLiteral("America/Argentina/Buenos_Aires");
  const QString windows = QStringLiteral("W. Europe Standard Time");
  QString out;
  for (auto _ : AState) {
    TTimezoneConverter* converter = TTimezoneConverter::Create();
    benchmark::DoNotOptimize(converter->OlsonToWindowsTz(olson, out));
    benchmark::DoNotOptimize(converter->WindowsToOlsonTz(windows, out));
  }
}
BENCHMARK(BM_ConverterLookupBothWays);

void BM_SeriesFromServerAndBack(benchmark::State& AState) {
  TNameValueList changed;
  changed.SetValue(QStringLiteral("20120312"),
                   QStringLiteral("Title=moved|Availability=1|Sensitivity=0|"
                                  "StartDateTime=201203121600|EndDateTime=201203121730"));
  const auto entry = ParseEntry(
      QStringLiteral("UID=series-1|Title=Jour fixe|Description=Agenda[CR]1. a|Location=Room 5|"
                     "Availability=2|Sensitivity=0|Timezone=Europe/Berlin|"
                     "Participants=Ann Lee=ann@example.com|Bob=|Resources=Room 5=|"
                     "StartDateTime=201203051400|EndDateTime=201203051500|RecurrenceType=W|"
                     "RecurrenceStartDate=20120305|RecurrenceOccurrences=10|"
                     "RecurrenceInterval=1|RecurrenceDayOfWeekMask=10|"
                     "RecurrenceDeleted=20120307|RecurrenceChanged=") +
      EscapeField(BuildEntry(changed)));
  for (auto _ : AState) {
    TSynchAppointment record(*entry);
    benchmark::DoNotOptimize(record.GetVandoraData());
  }
}
BENCHMARK(BM_SeriesFromServerAndBack);

}  // namespace

BENCHMARK_MAIN();
