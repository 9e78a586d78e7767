// The embedded store with 10,000 appointments: inserting them, reading every
// one with the properties the appointment record reads, and restricting the
// folder with the calendar filter.

#include <benchmark/benchmark.h>

#include "StoreFixture.h"

namespace {

// Size of every benchmark here: the read and restrict benchmarks report items processed as
// iterations times this count, so it must equal what the filled store holds.
constexpr int ItemCount = 10000;

// Spreads items over one year from 1 January 2026: index 0 and index 365 both give 1 January,
// index 400 gives 5 February, so 10,000 items come to about 27 per day.
TDateTime Day(int AIndex) {
  return EncodeDate(2026, 1, 1) + AIndex % 365;
}

// Each appointment is saved as soon as it is filled, with Berlin start and end zones, one resolved
// recipient and a one-hour slot.
void Insert(IRDOSession* ASession, int ACount) {
  IRDOItemsPtr items = ASession->GetDefaultFolder(olFolderCalendar)->Items();
  IRDOTimezonePtr berlin =
      ASession->Timezones()->ItemByName(QStringLiteral("W. Europe Standard Time"));
  for (int i = 0; i < ACount; ++i) {
    auto item = QueryAs<IRDOAppointmentItem>(items->Add(olAppointmentItem));
    item->SetFlagStatus(0);
    item->SetSubject(QStringLiteral("Appointment %1").arg(i));
    item->SetBody(QStringLiteral("Body of appointment %1").arg(i));
    item->SetLocation(QStringLiteral("Room %1").arg(i % 20));
    item->SetCategories(QStringLiteral("Work; Sync"));
    item->SetStartTimeZone(berlin.get());
    item->SetEndTimeZone(berlin.get());
    // Start hours run from 9 to 16 o'clock: i = 10 starts at 11:00 on 11 January and, by the next
    // line, ends at 12:00.
    item->SetStartInStartTimeZone(Day(i) + (9 + i % 8) / 24.0);
    item->SetEndInEndTimeZone(Day(i) + (10 + i % 8) / 24.0);
    IRDORecipientPtr ann = item->Recipients()->Add(QStringLiteral("Ann Lee (ann@example.com)"));
    ann->SetAddress(QStringLiteral("ann@example.com"));
    ann->Resolve();
    item->Save();
  }
}

// Filled once for the read and restrict benchmarks; removed at exit.
struct TFilledStore {
  // The store is filled in the constructor, so the first benchmark that asks for it pays the
  // insert before its timing loop starts.
  TFilledStore() { Insert(Store.NewSession().get(), ItemCount); }
  TTempStore Store;
};

// Function-local static: built on the first call, shared by the read and restrict benchmarks, and
// destroyed at program exit.
TTempStore& FilledStore() {
  static TFilledStore filled;
  return filled.Store;
}

// Every iteration gets a fresh empty store; creating it and its session is paused, so only the
// inserts are timed.
void BM_Insert10000(benchmark::State& AState) {
  for (auto _ : AState) {
    AState.PauseTiming();
    TTempStore store;
    IRDOSessionPtr session = store.NewSession();
    AState.ResumeTiming();
    Insert(session.get(), ItemCount);
  }
  AState.SetItemsProcessed(AState.iterations() * ItemCount);
}

// A new session on the shared store reads every item by index, each value passed through
// DoNotOptimize so that no read can be dropped.
void BM_ReadAllWithProperties(benchmark::State& AState) {
  IRDOSessionPtr session = FilledStore().NewSession();
  for (auto _ : AState) {
    IRDOItemsPtr items = session->GetDefaultFolder(olFolderCalendar)->Items();
    const int count = items->Count();
    // Item indexes are 1-based and run from 1 to Count.
    for (int i = 1; i <= count; ++i) {
      auto item = QueryAs<IRDOAppointmentItem>(items->Item(i));
      benchmark::DoNotOptimize(item->EntryID());
      benchmark::DoNotOptimize(item->GlobalAppointmentID());
      benchmark::DoNotOptimize(item->LastModificationTime());
      benchmark::DoNotOptimize(item->Subject());
      benchmark::DoNotOptimize(item->Body());
      benchmark::DoNotOptimize(item->Location());
      benchmark::DoNotOptimize(item->Categories());
      benchmark::DoNotOptimize(item->BusyStatus());
      benchmark::DoNotOptimize(item->AllDayEvent());
      benchmark::DoNotOptimize(item->StartInStartTimeZone());
      benchmark::DoNotOptimize(item->EndInEndTimeZone());
      benchmark::DoNotOptimize(item->StartTimeZone()->Name());
      benchmark::DoNotOptimize(item->Fields(DaslClipStart));
      IRDORecipientsPtr recipients = item->Recipients();
      for (int r = 1; r <= recipients->Count(); ++r) {
        IRDORecipientPtr recipient = recipients->Item(r);
        benchmark::DoNotOptimize(recipient->Fields(PR_RECIPIENT_FLAGS));
        benchmark::DoNotOptimize(recipient->Fields(DaslSmtpAddress));
        benchmark::DoNotOptimize(recipient->Name());
      }
      benchmark::DoNotOptimize(item->IsRecurring());
    }
  }
  AState.SetItemsProcessed(AState.iterations() * ItemCount);
}

// The filter text is built once, outside the loop, so only Restrict and Count are timed.
void BM_RestrictCalendarWindow(benchmark::State& AState) {
  IRDOSessionPtr session = FilledStore().NewSession();
  // The DASL property names are quoted so that they can stand as column names in the SQL-like
  // filter.
  const QString s = QLatin1Char('"') + DaslClipStart + QLatin1Char('"');
  const QString e = QLatin1Char('"') + DaslClipEnd + QLatin1Char('"');
  // An item matches if either its clip range or its UTC range overlaps the window from 1 February
  // 23:59 to 1 April 2026.
  const QString filter =
      QStringLiteral("SELECT ") + s + QStringLiteral(", ") + e +
      QStringLiteral(", EntryID, Subject, Categories, LastModificationTime FROM Folder WHERE (") +
      s + QStringLiteral(" <= '2026-04-01 00:00:00' AND ") + e +
      QStringLiteral(
          " >  '2026-02-01 23:59:00') OR (StartUTC <= '2026-04-01 00:00:00' AND EndUTC > "
          "'2026-02-01 23:59:00')");
  int selected = 0;
  for (auto _ : AState) {
    IRDOItemsPtr items = session->GetDefaultFolder(olFolderCalendar)->Items()->Restrict(filter);
    selected = items->Count();
  }
  // Shows the number of matches of the last iteration.
  AState.counters["selected"] = selected;
  // Counts the whole folder per restriction, not just the matched items.
  AState.SetItemsProcessed(AState.iterations() * ItemCount);
}

BENCHMARK(BM_Insert10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReadAllWithProperties)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestrictCalendarWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
