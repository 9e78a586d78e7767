// Whole runs of the engine against a real vandora-server (a child process on
// a free loopback port) and a temporary embedded store, for calendars,
// contacts and tasks:
//  - FirstSync/N:  N server entries into an empty Outlook folder;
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

// The server entry of item I of a kind.
TNameValueList BenchEntry(TEntryKind AKind, int I) {
  TNameValueList fields;
  switch (AKind) {
    case ekCalendar:
      fields = AppointmentEntry(QStringLiteral("bench-%1@example.com").arg(I),
                                QStringLiteral("Appointment %1").arg(I),
                                Today() - 20 + (I % 360) + (8 + I % 10) / 24.0);
      fields.SetValue(QStringLiteral("Location"), QStringLiteral("Room %1").arg(I % 17));
      fields.SetValue(QStringLiteral("Description"), QStringLiteral("Some words of text"));
      break;
    case ekContacts:
      fields.SetValue(QStringLiteral("FirstName"), QStringLiteral("First%1").arg(I));
      fields.SetValue(QStringLiteral("LastName"), QStringLiteral("Last %1").arg(I));
      fields.SetValue(QStringLiteral("Company"), QStringLiteral("Company %1").arg(I % 97));
      fields.SetValue(QStringLiteral("EMail"), QStringLiteral("person%1@example.com").arg(I));
      fields.SetValue(QStringLiteral("PhoneOffice"), QStringLiteral("+49 30 %1").arg(100000 + I));
      fields.SetValue(QStringLiteral("BusinessAddressStreet"), QStringLiteral("Street %1").arg(I));
      fields.SetValue(QStringLiteral("BusinessAddressCity"), QStringLiteral("Berlin"));
      fields.SetValue(QStringLiteral("Remark"), QStringLiteral("Some words of text"));
      fields.SetValue(QStringLiteral("Sensitivity"), QStringLiteral("0"));
      break;
    case ekTasks:
      fields.SetValue(QStringLiteral("Title"), QStringLiteral("Task %1").arg(I));
      fields.SetValue(QStringLiteral("Description"), QStringLiteral("Some words of text"));
      fields.SetValue(QStringLiteral("DueDate"), TSynchTime::ToString(Today() + I % 90).left(8));
      fields.SetValue(QStringLiteral("PercentComplete"), QString::number(I % 5 * 20));
      fields.SetValue(QStringLiteral("Importance"), QString::number(I % 3));
      break;
  }
  return fields;
}

// One server with N entries of a kind (appointments in the window), one empty
// store and one application folder with a connection between them.
class TEngineSetup {
 public:
  TEngineSetup(TEntryKind AKind, int ACount) : fCount(ACount) {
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
      for (int i = 0; i < ACount; ++i)
        store.InsertEntry(team.Id, AKind, user.Id,
                          PrepareFields(AKind, BuildEntry(BenchEntry(AKind, i))), {});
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
    connection.FolderType = AKind;  // the folder types are the entry kinds
    const int folder = AKind == ekCalendar   ? olFolderCalendar
                       : AKind == ekContacts ? olFolderContacts
                                             : olFolderTasks;
    fConfigID = SaveCalendarConnection(session->GetDefaultFolder(folder).get(), connection);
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

std::map<std::pair<int, int>, std::unique_ptr<TEngineSetup>>& Setups() {
  static std::map<std::pair<int, int>, std::unique_ptr<TEngineSetup>> setups;
  return setups;
}

TEngineSetup& SetupFor(TEntryKind AKind, int ACount) {
  auto& slot = Setups()[{AKind, ACount}];
  if (!slot) {
    // One set-up at a time: a finished one frees its server and store.
    Setups().clear();
    auto& fresh = Setups()[{AKind, ACount}];
    fresh = std::make_unique<TEngineSetup>(AKind, ACount);
    return *fresh;
  }
  return *slot;
}

void Report(benchmark::State& AState, double ASeconds, int ACount) {
  AState.SetIterationTime(ASeconds);
  AState.counters["items"] = ACount;
  AState.counters["us_per_item"] = ASeconds * 1e6 / ACount;
}

template <TEntryKind AKind>
void BM_FirstSync(benchmark::State& AState) {
  const int n = static_cast<int>(AState.range(0));
  TEngineSetup& setup = SetupFor(AKind, n);
  for (auto _ : AState) {
    if (setup.FirstDone) {
      AState.SkipWithError("the first sync of this set-up already ran");
      break;
    }
    const TRunOutcome run = setup.Run();
    setup.FirstDone = true;
    if (run.Status != ssOk || run.Results.OLAdded != n) {
      AState.SkipWithError("the first sync did not create every item");
      break;
    }
    Report(AState, run.Seconds, n);
  }
}

template <TEntryKind AKind>
void BM_NoChangeSync(benchmark::State& AState) {
  const int n = static_cast<int>(AState.range(0));
  TEngineSetup& setup = SetupFor(AKind, n);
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

// Each kind's first sync and no-change run of one size follow each other, so
// that one set-up serves both.
#define CALVERO_ENGINE_BENCH(Kind, Size)    \
  BENCHMARK_TEMPLATE(BM_FirstSync, Kind)    \
      ->Arg(Size)                           \
      ->Iterations(1)                       \
      ->UseManualTime()                     \
      ->Unit(benchmark::kMillisecond);      \
  BENCHMARK_TEMPLATE(BM_NoChangeSync, Kind) \
      ->Arg(Size)                           \
      ->Iterations(1)                       \
      ->UseManualTime()                     \
      ->Unit(benchmark::kMillisecond)
CALVERO_ENGINE_BENCH(ekCalendar, 1000);
CALVERO_ENGINE_BENCH(ekCalendar, 10000);
CALVERO_ENGINE_BENCH(ekContacts, 1000);
CALVERO_ENGINE_BENCH(ekContacts, 10000);
CALVERO_ENGINE_BENCH(ekTasks, 1000);
CALVERO_ENGINE_BENCH(ekTasks, 10000);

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
