// The reference server: a listing of 10,000 entries that the client knows
// unchanged, and 10,000 inserts, each in the process (the interface alone;
// the listing also into a spool, as the front end asks for it) and over HTTP
// (one connection per request); then the client's own transport
// on one kept connection, as a run posts: a request that touches no data (the
// floor of one request per item) and the inserts.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QTemporaryDir>
#include <memory>
#include <thread>
#include <vector>

#include "AnswerSpool.h"
#include "HttpFrontend.h"
#include "ServerStore.h"
#include "Settings.h"
#include "SyncService.h"
#include "Transport.h"

namespace {

// Tasks stored by Fill, and the count that CheckAllStored and CheckUnchanged expect.
constexpr int kEntries = 10000;

// Members are destroyed in reverse order: Http before Service before Store, and Dir last, so each
// part outlives the parts that hold references to it.
struct TBenchServer {
  QTemporaryDir Dir;
  std::unique_ptr<TServerStore> Store;
  std::unique_ptr<TSyncService> Service;
  std::unique_ptr<TVandoraHttpServer> Http;
  std::thread Thread;
  int Port = 0;
  QString Team, Token;

  // Order matters: the store, the service over it, a team and a user, a token, then the front end
  // bound to a port and run on its own thread.
  TBenchServer() {
    Store = std::make_unique<TServerStore>(Dir.filePath(QStringLiteral("bench.sqlite")));
    Service = std::make_unique<TSyncService>(*Store, TSyncOptions{});
    Team = Store->AddTeam({}, QStringLiteral("Bench")).Ident;
    const TUser user = Store->AddUser(Team, QStringLiteral("u"), QStringLiteral("pw"), {}, {});
    // The token needs the team's numeric Id, found again through the ident.
    Token = Store->IssueToken(Store->FindTeam(Team)->Id, user.Id);
    Http = std::make_unique<TVandoraHttpServer>(*Store, *Service, THttpOptions{});
    // Bind's result is the port that Post and the transport benchmarks address.
    Port = Http->Bind();
    Thread = std::thread([this] { Http->Run(); });
  }
  // The front end is stopped and its thread joined before any member is destroyed, so no server
  // thread runs while Http, Service and Store go away.
  ~TBenchServer() {
    Http->Stop();
    Thread.join();
  }

  // Builds the form fields of one request; DetailID and Data are sent only when they are not
  // empty.
  TFormFields Fields(const QString& AAction, const QString& AData,
                     const QString& ADetail = {}) const {
    TFormFields fields;
    fields.Add(QStringLiteral("VDID"), Team);
    fields.Add(QStringLiteral("AutoLogin"), Token);
    fields.Add(QStringLiteral("Action"), AAction);
    if (!ADetail.isEmpty()) fields.Add(QStringLiteral("DetailID"), ADetail);
    fields.Add(QStringLiteral("SyncVersion"), QStringLiteral("1.8"));
    fields.Add(QStringLiteral("SyncCapabilities"), QStringLiteral("1"));
    if (!AData.isEmpty()) fields.Add(QStringLiteral("Data"), AData);
    return fields;
  }

  // The body as the client encodes it.
  static std::string Body(const TFormFields& AFields) {
    // The pairs are copied in their order into a name-value list and encoded the way the client
    // encodes them.
    TNameValueList fields;
    for (const auto& [name, value] : AFields.Items()) fields.Append(name, value);
    return EncodeFormFields(fields).toStdString();
  }

  std::string Post(const TFormFields& AFields) const {
    // A new client for each call gives one connection per request.
    httplib::Client client("127.0.0.1", Port);
    auto result =
        client.Post("/cgi-bin/vd_sync.pl", Body(AFields), "application/x-www-form-urlencoded");
    // A failed request gives an empty body, which the checks then treat as a wrong answer.
    return result ? result->body : std::string();
  }

  // Stores kEntries tasks and returns the Data of a listing that knows them all.
  QString Fill() {
    QString data;
    for (int i = 0; i < kEntries; ++i) {
      const TSyncAnswer answer = Service->Handle(
          Fields(QStringLiteral("TaskInsert"),
                 QStringLiteral(
                     "Title=Task %1|Description=Some words of text|PercentComplete=20|Importance=1")
                     .arg(i)),
          {});
      data +=
          answer.Lines.value(1) + QLatin1Char('|') + answer.Lines.value(2) + QStringLiteral("\r\n");
    }
    return data;
  }

  // Stops the benchmark's figure from counting when not all kEntries tasks
  // were stored.
  void CheckAllStored(benchmark::State& AState) const {
    if (Store->CountLiveEntries(Store->FindTeam(Team)->Id, ekTasks) != kEntries)
      AState.SkipWithError("entries lost");
  }
};

// Expects a header line plus one line per entry, and every entry unchanged.
void CheckUnchanged(benchmark::State& AState, int ALines, int AUnchanged) {
  if (ALines != kEntries + 1 || AUnchanged != kEntries)
    AState.SkipWithError("wrong listing answer");
}

void BM_ListingKnownUnchanged_Service(benchmark::State& AState) {
  TBenchServer server;
  // Filling happens once, before the loop, so only Handle is timed.
  const TFormFields fields = server.Fields(QStringLiteral("Tasks"), server.Fill());
  for (auto _ : AState) {
    const TSyncAnswer answer = server.Service->Handle(fields, {});
    int unchanged = 0;
    // Each bool adds 0 or 1.
    for (const QString& line : answer.Lines)
      unchanged += line.contains(QLatin1String("SynchStatus=U"));
    CheckUnchanged(AState, static_cast<int>(answer.Lines.size()), unchanged);
  }
  AState.SetItemsProcessed(AState.iterations() * kEntries);
}

// As the HTTP front end asks: the lines after the first go to a spool.
void BM_ListingKnownUnchanged_Spooled(benchmark::State& AState) {
  TBenchServer server;
  const TFormFields fields = server.Fields(QStringLiteral("Tasks"), server.Fill());
  for (auto _ : AState) {
    TAnswerSpool spool;
    const TSyncAnswer answer = server.Service->Handle(fields, {}, &spool);
    // The answer lines plus the CRLFs in the spool give the line count that CheckUnchanged
    // expects.
    const QByteArray body = spool.Read(0, spool.Size());
    CheckUnchanged(AState, static_cast<int>(answer.Lines.size() + body.count("\r\n")),
                   static_cast<int>(body.count("SynchStatus=U")));
  }
  AState.SetItemsProcessed(AState.iterations() * kEntries);
}

void BM_ListingKnownUnchanged_Http(benchmark::State& AState) {
  TBenchServer server;
  const TFormFields fields = server.Fields(QStringLiteral("Tasks"), server.Fill());
  for (auto _ : AState) {
    const QString body = QString::fromStdString(server.Post(fields));
    CheckUnchanged(AState, static_cast<int>(body.count(QStringLiteral("\r\n"))),
                   static_cast<int>(body.count(QStringLiteral("SynchStatus=U"))));
  }
  AState.SetItemsProcessed(AState.iterations() * kEntries);
}

// A fresh server for each iteration, built and checked with timing paused, so only the kEntries
// inserts through the service are timed.
void BM_Inserts_Service(benchmark::State& AState) {
  for (auto _ : AState) {
    AState.PauseTiming();
    TBenchServer server;
    AState.ResumeTiming();
    server.Fill();
    AState.PauseTiming();
    server.CheckAllStored(AState);
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * kEntries);
}

void BM_Inserts_Http(benchmark::State& AState) {
  for (auto _ : AState) {
    AState.PauseTiming();
    TBenchServer server;
    AState.ResumeTiming();
    // Each insert goes over its own HTTP connection.
    for (int i = 0; i < kEntries; ++i)
      server.Post(server.Fields(
          QStringLiteral("TaskInsert"),
          QStringLiteral(
              "Title=Task %1|Description=Some words of text|PercentComplete=20|Importance=1")
              .arg(i)));
    AState.PauseTiming();
    server.CheckAllStored(AState);
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * kEntries);
}

QString InsertData(int AIndex) {
  return QStringLiteral(
             "Title=Task %1|Description=Some words of text|PercentComplete=20|Importance=1")
      .arg(AIndex);
}

TNameValueList ClientFields(const TFormFields& AFields) {
  TNameValueList fields;
  for (const auto& [name, value] : AFields.Items()) fields.Append(name, value);
  return fields;
}

// Repeats a request that touches no data for at least two seconds, giving the cost of one round
// trip.
void BM_RoundTripCheck_Transport(benchmark::State& AState) {
  TBenchServer server;
  const QString host = QStringLiteral("127.0.0.1:%1").arg(server.Port);
  TNameValueList fields;
  fields.Append(QStringLiteral("Check"), QStringLiteral("check"));
  // The session lives for the whole loop, so every PostRequest runs inside it.
  TTransportSession session;
  for (auto _ : AState)
    if (!PostRequest(host, ServerTypeVandora, false, fields).startsWith(QLatin1String("OK"))) {
      AState.SkipWithError("no answer");
      break;
    }
  // One item per request.
  AState.SetItemsProcessed(AState.iterations());
}

void BM_Inserts_Transport(benchmark::State& AState) {
  for (auto _ : AState) {
    AState.PauseTiming();
    TBenchServer server;
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.Port);
    // All requests are built with timing paused, so only posting them is timed.
    std::vector<TNameValueList> requests;
    requests.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i)
      requests.push_back(ClientFields(server.Fields(QStringLiteral("TaskInsert"), InsertData(i))));
    AState.ResumeTiming();
    {
      TTransportSession session;
      for (const TNameValueList& fields : requests)
        PostRequest(host, ServerTypeVandora, false, fields);
    }
    AState.PauseTiming();
    server.CheckAllStored(AState);
    AState.ResumeTiming();
  }
  AState.SetItemsProcessed(AState.iterations() * kEntries);
}

}  // namespace

BENCHMARK(BM_ListingKnownUnchanged_Service)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingKnownUnchanged_Spooled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListingKnownUnchanged_Http)->Unit(benchmark::kMillisecond);
// The insert benchmarks run once each, since each one fills a fresh server.
BENCHMARK(BM_Inserts_Service)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Inserts_Http)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_RoundTripCheck_Transport)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_Inserts_Transport)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
