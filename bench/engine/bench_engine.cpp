// Whole calendar runs of the engine against a real vandora-server (a child
// process on a free loopback port) and a temporary embedded store:
//  - FirstSync/N:  N server appointments into an empty Outlook calendar;
//  - NoChange/N:   the next run, in which nothing changed (one listing that
//                  sends N known entries, N unchanged items in Outlook).
// Each case runs once (the first sync can only happen once per set-up); the
// figure to watch is the time per item, which must not grow with N.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <memory>

#include "AppFolder.h"
#include "EngineHarness.h"
#include "EntryRules.h"
#include "FieldCodec.h"
#include "Redemption.h"
#include "ServerProcess.h"
#include "ServerStore.h"
#include "Settings.h"
#include "StoreFixture.h"
#include "SynchManagerCore.h"
#include "SynchTime.h"
#include "UserInterface.h"
#include "Vandora.h"

namespace {

// Questions would block a run; a benchmark never has any.
class TQuietBridge : public IUserInterfaceBridge {
 public:
  void ShowInfo(const QString& AText) override { std::fprintf(stderr, "%s\n", qPrintable(AText)); }
  void ShowMessage(const QString& AText) override { ShowInfo(AText); }
  int AskYesNoCancel(const QString&) override { return mrNo; }
  void OpenURL(const QString&) override {}
};

// One server with N appointments in the window, one empty store and one
// application folder with a calendar connection between them.
class TEngineSetup {
 public:
  explicit TEngineSetup(int ACount) : fCount(ACount) {
    // The server's database is filled in this process before the server starts.
    QString teamIdent, token;
    {
      TServerStore store(fServer.DatabaseFile());
      const TTeam team = store.AddTeam(QStringLiteral("bench"), QStringLiteral("Bench Team"));
      const TUser user =
          store.AddUser(team.Ident, QStringLiteral("bench"), QStringLiteral("pw-bench-4711"),
                        QStringLiteral("Bench User"), QStringLiteral("bench@example.com"));
      token = store.IssueToken(team.Id, user.Id);
      teamIdent = team.Ident;
      const TDateTime today = Today();
      for (int i = 0; i < ACount; ++i) {
        const TDateTime start = today - 20 + (i % 360) + (8 + i % 10) / 24.0;
        TNameValueList fields = AppointmentEntry(QStringLiteral("bench-%1@example.com").arg(i),
                                                 QStringLiteral("Appointment %1").arg(i), start);
        fields.SetValue(QStringLiteral("Location"), QStringLiteral("Room %1").arg(i % 17));
        fields.SetValue(QStringLiteral("Description"), QStringLiteral("Some words of text"));
        store.InsertEntry(team.Id, ekCalendar, user.Id,
                          PrepareFields(ekCalendar, BuildEntry(fields)), {});
      }
    }
    fServer.Start();

    Activate();
    IRDOSessionPtr session = fStore.NewSession();
    TCalendarConnection connection;
    connection.Server = fServer.Host();
    connection.TeamID = teamIdent;
    connection.TeamName = QStringLiteral("Bench Team");
    connection.AutoLogin = token;
    connection.UserName = QStringLiteral("bench");
    connection.Category = QStringLiteral("Bench");
    connection.Marker = QStringLiteral("B");
    fConfigID =
        SaveCalendarConnection(session->GetDefaultFolder(olFolderCalendar).get(), connection);
  }

  // Points the process-wide folders at this set-up.
  void Activate() {
    qputenv("CALVERO_APPFOLDER", fApp.path().toUtf8() + "/app");
    qputenv("CALVERO_STORE", fStore.ProfilePath().toUtf8());
    InitSettings();
    Settings().Duplicates = 1;
  }

  // One run through the manager core, as the client starts it.
  TRunOutcome Run() {
    Activate();
    return RunConnection(fConfigID, false);
  }

  int Count() const { return fCount; }
  bool FirstDone = false;

 private:
  int fCount;
  QTemporaryDir fApp;
  TTempStore fStore;
  TServerProcess fServer;
  QString fConfigID;
};

std::map<int, std::unique_ptr<TEngineSetup>>& Setups() {
  static std::map<int, std::unique_ptr<TEngineSetup>> setups;
  return setups;
}

TEngineSetup& SetupFor(int ACount) {
  auto& slot = Setups()[ACount];
  if (!slot) slot = std::make_unique<TEngineSetup>(ACount);
  return *slot;
}

void Report(benchmark::State& AState, double ASeconds, int ACount) {
  AState.SetIterationTime(ASeconds);
  AState.counters["items"] = ACount;
  AState.counters["us_per_item"] = ASeconds * 1e6 / ACount;
}

void BM_FirstSync(benchmark::State& AState) {
  const int n = static_cast<int>(AState.range(0));
  TEngineSetup& setup = SetupFor(n);
  for (auto _ : AState) {
    if (setup.FirstDone) {
      AState.SkipWithError("the first sync of this set-up already ran");
      break;
    }
    const TRunOutcome run = setup.Run();
    setup.FirstDone = true;
    if (run.Status != ssOk || run.Results.OLAdded != n) {
      AState.SkipWithError("the first sync did not create every appointment");
      break;
    }
    Report(AState, run.Seconds, n);
  }
}

void BM_NoChangeSync(benchmark::State& AState) {
  const int n = static_cast<int>(AState.range(0));
  TEngineSetup& setup = SetupFor(n);
  if (!setup.FirstDone) {
    setup.Run();
    setup.FirstDone = true;
  }
  for (auto _ : AState) {
    const TRunOutcome run = setup.Run();
    if (run.Status != ssOk || ChangeCount(run.Results, true) != 0) {
      AState.SkipWithError("the run found changes");
      break;
    }
    Report(AState, run.Seconds, n);
  }
}

BENCHMARK(BM_FirstSync)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoChangeSync)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  TTempStore::Loader();
  static TQuietBridge bridge;
  SetUserInterfaceBridge(&bridge);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Setups().clear();
  return 0;
}
