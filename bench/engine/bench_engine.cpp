// Whole calendar runs of the engine against a real vandora-server (a child
// process on a free loopback port) and a temporary embedded store:
//  - FirstSync/N:  N server appointments into an empty Outlook calendar;
//  - NoChange/N:   the next run, in which nothing changed (one listing that
//                  sends N known entries, N unchanged items in Outlook).
// Each case runs once (the first sync can only happen once per set-up); the
// figure to watch is the time per item, which must not grow with N.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <map>
#include <memory>

#include "AppFolder.h"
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
        TNameValueList fields;
        fields.SetValue(QStringLiteral("UID"), QStringLiteral("bench-%1@example.com").arg(i));
        fields.SetValue(QStringLiteral("Sensitivity"), QStringLiteral("0"));
        fields.SetValue(QStringLiteral("Availability"), QStringLiteral("2"));
        fields.SetValue(QStringLiteral("Title"), QStringLiteral("Appointment %1").arg(i));
        fields.SetValue(QStringLiteral("Location"), QStringLiteral("Room %1").arg(i % 17));
        fields.SetValue(QStringLiteral("Description"), QStringLiteral("Some words of text"));
        fields.SetValue(QStringLiteral("StartDateTime"), TSynchTime::ToString(start));
        fields.SetValue(QStringLiteral("EndDateTime"), TSynchTime::ToString(start + 1.0 / 24));
        fields.SetValue(QStringLiteral("Timezone"), QStringLiteral("Europe/Berlin"));
        store.InsertEntry(team.Id, ekCalendar, user.Id,
                          PrepareFields(ekCalendar, BuildEntry(fields)), {});
      }
    }
    fServer.Start();

    Activate();
    InitAppFolder();
    IRDOSessionPtr session = fStore.NewSession();
    IRDOFolderPtr calendar = session->GetDefaultFolder(olFolderCalendar);
    TSynchFolder f;
    f.ConfigID = NewConfigID(AppFolder());
    f.Filename = ConfigFileName(AppFolder(), f.ConfigID);
    f.SynchType = SynchTypeTwoWay;
    f.FolderType = FolderTypeCalendar;
    f.FolderID = calendar->EntryID();
    f.StoreID = calendar->StoreID();
    f.FolderName = calendar->Name();
    f.UseSSL = false;
    f.Server = fServer.Host();
    f.ServerType = ServerTypeVandora;
    f.TeamID = teamIdent;
    f.TeamName = QStringLiteral("Bench Team");
    f.AutoLogin = token;
    f.UserName = QStringLiteral("bench");
    f.Category = QStringLiteral("Bench");
    f.AllowDelete = true;
    f.OutlookMarker = QStringLiteral("B");
    f.Save();
    fConfigID = f.ConfigID;
  }

  // Points the process-wide folders at this set-up.
  void Activate() {
    qputenv("CALVERO_APPFOLDER", fApp.path().toUtf8() + "/app");
    qputenv("CALVERO_STORE", fStore.ProfilePath().toUtf8());
    InitSettings();
    Settings().Duplicates = 1;
  }

  // One run through the manager core, as the client starts it; returns the seconds it took.
  double Run(TSynchResults& AResults, TSynchStatus& AStatus) {
    Activate();
    TSynchManagerCore manager;
    manager.LogOnOutlook();
    QEventLoop loop;
    QObject::connect(&manager, &TSynchManagerCore::RunFinished, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    QElapsedTimer clock;
    QTimer::singleShot(0, &manager, [&] {
      clock.start();
      manager.StartSynch(fConfigID, false);
    });
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    for (const auto& info : manager.Folders()) {
      if (info->Folder->ConfigID != fConfigID) continue;
      AResults = info->Results;
      AStatus = info->Status;
    }
    manager.LogOffOutlook();
    return seconds;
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
    TSynchResults results;
    TSynchStatus status = ssOk;
    const double seconds = setup.Run(results, status);
    setup.FirstDone = true;
    if (status != ssOk || results.OLAdded != n) {
      AState.SkipWithError("the first sync did not create every appointment");
      break;
    }
    Report(AState, seconds, n);
  }
}

void BM_NoChangeSync(benchmark::State& AState) {
  const int n = static_cast<int>(AState.range(0));
  TEngineSetup& setup = SetupFor(n);
  TSynchResults results;
  TSynchStatus status = ssOk;
  if (!setup.FirstDone) {
    setup.Run(results, status);
    setup.FirstDone = true;
  }
  for (auto _ : AState) {
    const double seconds = setup.Run(results, status);
    const int total = results.OLAdded + results.OLChanged + results.OLDeleted +
                      results.OLDuplicated + results.VDAdded + results.VDChanged +
                      results.VDDeleted;
    if (status != ssOk || total != 0) {
      AState.SkipWithError("the run found changes");
      break;
    }
    Report(AState, seconds, n);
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
  // The programs and "CalveroEx.dll" of this build.
  if (!qEnvironmentVariableIsSet("CALVERO_BIN_DIR"))
    qputenv("CALVERO_BIN_DIR", CALVERO_BENCH_BIN_DIR);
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
