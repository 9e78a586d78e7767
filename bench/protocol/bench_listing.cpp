// Listing cost for large folders: building the request (known entries into the
// Data field and the form body) and parsing an answer of the same size.
#include <benchmark/benchmark.h>

#include "Vandora.h"

namespace {
// IDs start at 10,000,000, so every index below 90,000,000 gives an eight-digit ID.
QString EntryID(int AIndex) {
  return QStringLiteral("%1").arg(AIndex + 10000000);
}
// The product is taken in 64 bits and printed in hex, left-padded with zeros to 32 characters;
// index 0 gives 32 zeros.
QString Checksum(int AIndex) {
  return QStringLiteral("%1").arg(static_cast<quint64>(AIndex) * 2654435761u, 32, 16,
                                  QLatin1Char('0'));
}

// Registers ACount known entries, with the same IDs and checksums that ListingAnswer uses.
void FillKnown(TVandoraEntryList& AList, int ACount) {
  for (int i = 0; i < ACount; ++i) AList.AddForCheck(EntryID(i), Checksum(i));
}

// One answer line per known entry: three of four unchanged, every fourth
// changed with a full set of item fields.
QByteArray ListingAnswer(int ACount) {
  // The first line is the status; one line per entry follows.
  QString answer = QStringLiteral("OK\r\n");
  for (int i = 0; i < ACount; ++i) {
    // Entries with i % 4 == 0 are changed (250 of 1,000). The unchanged lines carry the checksum
    // of index i + 1, not the one FillKnown registered for i.
    if (i % 4 == 0)
      answer += QStringLiteral(
                    "ID=%1|SynchStatus=C|Subject=Meeting %2 [EQ] review|Location=Room 4|"
                    "Start=20240301090000000|End=20240301100000000|AllDay=0|Busy=2|"
                    "Body=Agenda[CR]1. status[CR]2. plans|Categories=Work; Team\r\n")
                    .arg(EntryID(i))
                    .arg(i);
    else
      answer +=
          QStringLiteral("ID=%1|SynchStatus=U|MD5Checksum=%2\r\n").arg(EntryID(i), Checksum(i + 1));
  }
  return answer.toUtf8();
}

// The list, its Data and the form encoding are all built inside the timed loop.
void BM_BuildListingRequest(benchmark::State& AState) {
  const int count = static_cast<int>(AState.range(0));
  qsizetype bytes = 0;
  for (auto _ : AState) {
    TVandoraEntryList list(count + 10);
    FillKnown(list, count);
    TNameValueList fields;
    fields.SetValue(QStringLiteral("VDID"), QStringLiteral("T1"));
    fields.SetValue(QStringLiteral("AutoLogin"), QStringLiteral("token"));
    fields.SetValue(QStringLiteral("Action"), QStringLiteral("Calendar"));
    fields.SetValue(QStringLiteral("Data"), list.BuildCheckData());
    const QByteArray body = EncodeFormFields(fields);
    // Keeps the body size of the last iteration for the counter.
    bytes = body.size();
    benchmark::DoNotOptimize(body.constData());
  }
  AState.counters["entries"] = count;
  AState.counters["body_bytes"] = static_cast<double>(bytes);
  // An iteration-invariant rate, inverted, turns the count into time per entry: total time divided
  // by iterations times count.
  AState.counters["per_entry"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// The answer is built once. Each iteration fills a fresh known list with timing paused, so only
// decoding and applying the answer is timed.
void BM_ParseListingAnswer(benchmark::State& AState) {
  const int count = static_cast<int>(AState.range(0));
  const QByteArray body = ListingAnswer(count);
  for (auto _ : AState) {
    AState.PauseTiming();
    auto list = std::make_unique<TVandoraEntryList>(count + 10);
    FillKnown(*list, count);
    AState.ResumeTiming();
    QString error;
    // Decoded as UTF-8, matching the toUtf8 in ListingAnswer.
    const bool ok = ApplyListingAnswer(DecodeAnswer(body, "utf-8"), *list, error);
    benchmark::DoNotOptimize(ok);
    AState.PauseTiming();
    // The check and the freeing of the list are also paused; a count that differs from the known
    // entries stops the figure.
    if (!ok || list->Count() != count) AState.SkipWithError("listing not applied");
    list.reset();
    AState.ResumeTiming();
  }
  AState.counters["entries"] = count;
  AState.counters["answer_bytes"] = static_cast<double>(body.size());
  AState.counters["per_entry"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
}  // namespace

BENCHMARK(BM_BuildListingRequest)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseListingAnswer)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
