// Two profiles (each with its own store, application folder and connection)
// synchronise the calendar or the contacts of the same team, driven by random steps: items added,
// changed and deleted in either store or on the server, the same item made in a store and on the
// server, a profile started afresh (its state list deleted), runs of either profile, runs that are
// killed inside their exchange and runs against a server or a store that fails one of their
// requests or writes. A model derives from the decision rules what every run must leave behind;
// every run that reports success is checked against it, so that no run reports success after
// losing a change. A run that reports a failure is followed by the profile's next run, which must
// leave what one undisturbed run would have left. At the end both stores and the server agree.
//
// CALVERO_TEST_SEED repeats a sequence, CALVERO_MACHINE_STEPS runs a longer one;
// the steps are printed when the test fails (or CALVERO_MACHINE_LOG is set).
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QThread>
#include <array>
#include <cstdio>
#include <functional>
#include <random>

#include "E2EFixture.h"
#include "FieldCodec.h"
#include "SynchAppointment.h"
#include "TestSeed.h"

namespace {

int MachineSteps(int ADefault) {
  bool ok = false;
  const int steps = qEnvironmentVariable("CALVERO_MACHINE_STEPS").toInt(&ok);
  return ok && steps > 0 ? steps : ADefault;
}

// The counters of a run, as calvero-sync prints them.
struct TCounts {
  int OLAdded = 0, OLChanged = 0, OLDeleted = 0, VDAdded = 0, VDChanged = 0, VDDeleted = 0;
  bool operator==(const TCounts&) const = default;
  QString Text() const {
    return QStringLiteral("Outlook +%1 ~%2 -%3, server +%4 ~%5 -%6")
        .arg(OLAdded)
        .arg(OLChanged)
        .arg(OLDeleted)
        .arg(VDAdded)
        .arg(VDChanged)
        .arg(VDDeleted);
  }
};

// What must exist of one item (known by its name, the title, which the two
// halves of an item made on both sides share; its content being the location).
// The server counts its writes and the entries it made for the item; a
// profile remembers, while its state list links the item, which entry and
// which of its writes it last brought in line.
struct TModelItem {
  struct TLocal {
    bool Present = false;
    QString Content;
    bool Changed = false;  // changed in the store since the profile's last run
    bool Linked = false;   // a row of the state list pairs it with the server entry
    int Base = 0;          // the server's write the row holds
    int Entry = 0;         // the server entry the row holds
  };
  QString Name;
  bool OnServer = false;
  QString ServerContent;
  int ServerWrites = 0;
  int Entry = 0;  // counts the entries made for the item on the server
  std::array<TLocal, 2> Local;
  bool EverDeleted = false;
};

// The items by a key of their own (the name, or the name and a mark for the
// server's half of an item made on both sides).
using TModel = QMap<QString, TModelItem>;

// One run of profile AProfile by the decision rules. The server wins a
// conflict: its change brings back an item deleted in the store, and its
// deletion removes an item changed in the store.
void TakeServer(TModelItem& AItem, TModelItem::TLocal& ALocal) {
  ALocal.Content = AItem.ServerContent;
  ALocal.Changed = false;
  ALocal.Linked = true;
  ALocal.Base = AItem.ServerWrites;
  ALocal.Entry = AItem.Entry;
}

// The local item goes to the server as a new entry.
void SendNew(TModelItem& AItem, TModelItem::TLocal& ALocal) {
  AItem.OnServer = true;
  AItem.ServerContent = ALocal.Content;
  AItem.ServerWrites++;
  AItem.Entry++;
  TakeServer(AItem, ALocal);
}

// Items new on both sides are paired only by an identity key (a store's copy
// of an entry carries the entry's), except on a fresh start: so in an
// ordinary run the two halves of an item made on both sides stay two items.
TCounts ModelRun(TModel& AModel, int AProfile) {
  TCounts counts;
  for (TModelItem& item : AModel) {
    TModelItem::TLocal& local = item.Local[static_cast<size_t>(AProfile)];
    auto takeServer = [&] { TakeServer(item, local); };
    if (local.Linked && item.OnServer && local.Entry != item.Entry) {
      // Its entry was deleted and the item made anew on the server (by a
      // profile started afresh): the old copy goes, the new entry arrives.
      if (local.Present) counts.OLDeleted++;
      local.Present = true;
      takeServer();
      counts.OLAdded++;
    } else if (local.Linked) {
      if (!local.Present && !item.OnServer) {
        local.Linked = false;
      } else if (item.OnServer && item.ServerWrites != local.Base) {
        (local.Present ? counts.OLChanged : counts.OLAdded)++;
        local.Present = true;
        takeServer();
      } else if (!item.OnServer) {
        local.Present = false;
        local.Linked = false;
        counts.OLDeleted++;
      } else if (!local.Present) {
        item.OnServer = false;
        local.Linked = false;
        counts.VDDeleted++;
      } else if (local.Changed) {
        item.ServerContent = local.Content;
        item.ServerWrites++;
        takeServer();
        counts.VDChanged++;
      }
    } else if (item.OnServer && !local.Present) {
      local.Present = true;
      takeServer();
      counts.OLAdded++;
    } else if (local.Present && !item.OnServer) {
      SendNew(item, local);
      counts.VDAdded++;
    }
  }
  return counts;
}

// A run of profile AProfile after its state list was deleted: every item is
// new on both sides. The store's items that the server holds pair with their
// entries by their keys; an item that only the store holds pairs with one that
// only the server holds and has the same name (the halves of an item made on
// both sides) by its content; the duplicates are overwritten with the server's
// data (the question answered yes). The rest is copied to the other side.
// AMerged counts the pairs made by content.
TCounts ModelFreshRun(TModel& AModel, int AProfile, int& AMerged) {
  TCounts counts;
  const auto localOf = [AProfile](TModelItem& AItem) -> TModelItem::TLocal& {
    return AItem.Local[static_cast<size_t>(AProfile)];
  };
  QMap<QString, QList<TModelItem*>> serverOnly;
  for (TModelItem& item : AModel) {
    localOf(item).Linked = false;
    if (item.OnServer && !localOf(item).Present) serverOnly[item.Name].append(&item);
  }
  for (TModelItem& item : AModel) {
    if (localOf(item).Present && item.OnServer) {
      TakeServer(item, localOf(item));
      counts.OLChanged++;
    }
  }
  for (TModelItem& item : AModel) {
    TModelItem::TLocal& local = localOf(item);
    if (!local.Present || item.OnServer) continue;
    if (QList<TModelItem*>& partners = serverOnly[item.Name]; !partners.isEmpty()) {
      TModelItem* partner = partners.takeLast();
      localOf(*partner).Present = true;
      TakeServer(*partner, localOf(*partner));
      counts.OLChanged++;
      local = {};
      item.EverDeleted = true;  // merged into its partner
      ++AMerged;
    } else {
      SendNew(item, local);
      counts.VDAdded++;
    }
  }
  for (const QList<TModelItem*>& items : serverOnly)
    for (TModelItem* item : items) {
      localOf(*item).Present = true;
      TakeServer(*item, localOf(*item));
      counts.OLAdded++;
    }
  return counts;
}

// Every item of one side by title: its contents (more than one: doubled).
using TSide = QMap<QString, QStringList>;

// The kind of folder: what names an item and what the steps change.
struct TMachineKind {
  const char* Name;
  int FolderType;
  int DefaultFolder;
  QString Prefix;        // of the server's write actions
  QString NameField;     // the server field that names an entry
  QString ContentField;  // the server field that the steps change
  int Steps;             // by default
};
const TMachineKind kCalendar{"Calendar",
                             FolderTypeCalendar,
                             olFolderCalendar,
                             QStringLiteral("Cal"),
                             QStringLiteral("Title"),
                             QStringLiteral("Location"),
                             200};
const TMachineKind kContacts{"Contacts",
                             FolderTypeContacts,
                             olFolderContacts,
                             QStringLiteral("Con"),
                             QStringLiteral("LastName"),
                             QStringLiteral("Department"),
                             120};

// Test names and failure messages name the kind.
void PrintTo(const TMachineKind* AKind, std::ostream* AOut) {
  *AOut << AKind->Name;
}

class TwoProfiles : public CalendarE2E, public ::testing::WithParamInterface<const TMachineKind*> {
 protected:
  struct TProfile {
    QString Name, AppFolder, ConfigID, StorePath;
    IRDOSessionPtr Session;
    IRDOFolderPtr Folder;
  };

  void SetUp() override {
    CalendarE2E::SetUp();
    const TMachineKind& kind = *GetParam();
    IRDOFolderPtr folder = fSession->GetDefaultFolder(kind.DefaultFolder);
    if (kind.FolderType != FolderTypeCalendar)
      fConfigID = AddConnection(SynchTypeTwoWay, QStringLiteral("Demo Team"), true, folder.get(),
                                kind.FolderType);
    fProfiles[0] = {QStringLiteral("A"),  AppFolder(), fConfigID,
                    fStore.ProfilePath(), fSession,    folder};
    // The second profile: its own store and application folder.
    TProfile& b = fProfiles[1];
    b.Name = QStringLiteral("B");
    b.AppFolder = fAppB.path() + QStringLiteral("/app/");
    b.StorePath = fStoreB.ProfilePath();
    b.Session = fStoreB.NewSession();
    b.Folder = b.Session->GetDefaultFolder(kind.DefaultFolder);
    const QByteArray appA = qgetenv("CALVERO_APPFOLDER");
    qputenv("CALVERO_APPFOLDER", b.AppFolder.toUtf8());
    b.ConfigID = AddConnection(SynchTypeTwoWay, QStringLiteral("Demo Team"), true, b.Folder.get(),
                               kind.FolderType);
    qputenv("CALVERO_APPFOLDER", appA);
  }

  // Where a killed run is aimed: a server write of its exchange (the server
  // answers each request slowly), the first Outlook write of its exchange, or,
  // when it has nothing to exchange, its listing request.
  struct TKillAim {
    std::mt19937* Random = nullptr;
    int ServerWrites = 0;   // the server writes its exchange makes
    int OutlookWrites = 0;  // the Outlook writes
    int DelayMs = 0;        // how long the server takes for each request
  };
  // How a killed run ended.
  enum TKillOutcome { koMissed, koBeforeExchange, koInExchange };

  // A run of calvero-sync for the profile with AArgs after its configuration;
  // with AKill it is killed at the moment AKill aims at; AStoreFaults:
  // failures of its store. Returns the exit code (-1: killed); AKilled tells
  // where a kill landed.
  int SyncRun(const TProfile& AProfile, const TKillAim* AKill, QString& AOutput,
              const QString& AStoreFaults = {}, const QStringList& AArgs = {},
              TKillOutcome* AKilled = nullptr) {
    QProcess sync;
    sync.setReadChannel(QProcess::StandardError);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CALVERO_APPFOLDER"), AProfile.AppFolder);
    env.insert(QStringLiteral("CALVERO_STORE"), AProfile.StorePath);
    if (!AStoreFaults.isEmpty()) env.insert(QStringLiteral("CALVERO_STORE_FAIL"), AStoreFaults);
    // The store lists the run's saves and deletions: a kill can wait for one.
    const QString storeLog = fAppB.path() + QStringLiteral("/store-writes.log");
    QFile::remove(storeLog);
    if (AKill) env.insert(QStringLiteral("CALVERO_STORE_LOG"), storeLog);
    sync.setProcessEnvironment(env);
    sync.start(TServerProcess::Program(QStringLiteral("calvero-sync")),
               QStringList{QStringLiteral("run"), AProfile.ConfigID, QStringLiteral("--progress")} +
                   AArgs);
    QByteArray progress;
    if (AKill) {
      QElapsedTimer clock;
      clock.start();
      const auto readUntil = [&](const std::function<bool()>& ADone) {
        while (!ADone() && sync.state() != QProcess::NotRunning && clock.elapsed() < 60000) {
          sync.waitForReadyRead(1);
          progress += sync.readAllStandardError();
        }
      };
      const auto storeWrites = [&storeLog] {
        QFile log(storeLog);
        return log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
      };
      bool exchange = false;
      if (AKill->ServerWrites > 0 || AKill->OutlookWrites > 0) {
        readUntil([&] { return progress.contains("synchronizing..."); });
        exchange = progress.contains("synchronizing...");
      } else {
        // (After the access check and the request for the team's server.)
        readUntil([&] { return progress.contains("Outlook..."); });
      }
      if (exchange && AKill->ServerWrites > 0) {
        // Inside one of its server writes, each of which takes the server's delay.
        QThread::msleep(static_cast<unsigned long>(std::uniform_int_distribution<int>(
            0, AKill->ServerWrites * AKill->DelayMs - 1)(*AKill->Random)));
      } else if (exchange) {
        // Right after its first Outlook write (before the writes are committed).
        const qsizetype before = storeWrites();
        readUntil([&] { return storeWrites() > before; });
      } else {
        // Inside the analysis of the folder or the listing request.
        QThread::msleep(static_cast<unsigned long>(
            std::uniform_int_distribution<int>(0, AKill->DelayMs - 1)(*AKill->Random)));
      }
      const bool running = sync.state() != QProcess::NotRunning && sync.processId() > 0;
      if (running) ::kill(static_cast<pid_t>(sync.processId()), SIGKILL);
      if (AKilled) *AKilled = !running ? koMissed : exchange ? koInExchange : koBeforeExchange;
    }
    if (sync.state() != QProcess::NotRunning) {
      EXPECT_TRUE(sync.waitForFinished(90000));
    }
    AOutput =
        QString::fromUtf8(sync.readAllStandardOutput() + progress + sync.readAllStandardError());
    return sync.exitStatus() == QProcess::NormalExit ? sync.exitCode() : -1;
  }

  static TCounts ParseCounts(const QString& AOutput) {
    static const QRegularExpression line(
        QStringLiteral("(Server -> Outlook|Outlook -> Server): (\\d+) \\S+, (\\d+) \\S+, (\\d+) "));
    TCounts counts;
    for (const auto& m : line.globalMatch(AOutput)) {
      const bool toOutlook = m.captured(1) == QLatin1String("Server -> Outlook");
      (toOutlook ? counts.OLAdded : counts.VDAdded) = m.captured(2).toInt();
      (toOutlook ? counts.OLChanged : counts.VDChanged) = m.captured(3).toInt();
      (toOutlook ? counts.OLDeleted : counts.VDDeleted) = m.captured(4).toInt();
    }
    return counts;
  }

  // The server now listens on another port: both connections follow it.
  void RestartServerFor(const QStringList& AArgs) {
    fServer.Stop();
    fServer.Start(AArgs);
    for (const TProfile& p : fProfiles) {
      TSynchFolder f(p.ConfigID, ConfigFileName(p.AppFolder, p.ConfigID));
      f.Server = fServer.Host();
      f.Save();
    }
  }

  // The name and the content of an item of the store.
  static QString ItemName(IRDOMail* AItem) {
    if (auto c = QueryAs<IRDOContactItem>(AItem)) return c->LastName();
    return RemoveMarker(AItem->Subject(), QStringLiteral("Demo"));
  }
  static QString ItemContent(IRDOMail* AItem) {
    if (auto c = QueryAs<IRDOContactItem>(AItem)) return c->Department();
    if (auto a = QueryAs<IRDOAppointmentItem>(AItem)) return a->Location();
    return {};
  }
  static void SetItemContent(IRDOMail* AItem, const QString& AContent) {
    if (auto c = QueryAs<IRDOContactItem>(AItem)) c->SetDepartment(AContent);
    if (auto a = QueryAs<IRDOAppointmentItem>(AItem)) a->SetLocation(AContent);
  }

  TSide StoreSide(const TProfile& AProfile) {
    TSide side;
    IRDOItemsPtr items = AProfile.Folder->Items();
    for (int i = 1; i <= items->Count(); ++i) {
      IRDOMailPtr item = items->Item(i);
      side[ItemName(item.get())] << ItemContent(item.get());
    }
    return side;
  }

  // Every entry of the team on the server, by ID.
  QMap<QString, TNameValueList> ServerList() {
    if (GetParam()->FolderType == FolderTypeCalendar) return ServerEntries();
    TVandoraEntryList entries;
    QString error;
    EXPECT_TRUE(GetContactEntries(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                                  entries, error))
        << error.toStdString();
    return EntriesByID(entries);
  }
  TSide ServerSide() {
    TSide side;
    for (const auto& fields : ServerList())
      side[fields.Value(GetParam()->NameField)] << fields.Value(GetParam()->ContentField);
    return side;
  }
  bool ServerWrite(const QString& AAction, const QString& AID, TNameValueList AFields) {
    AFields.Remove(QStringLiteral("ID"));
    AFields.Remove(QStringLiteral("MD5Checksum"));
    AFields.Remove(QStringLiteral("Capabilities"));
    QString id, checksum;
    const QString action = GetParam()->Prefix + AAction;
    if (AAction == QLatin1String("Insert"))
      return InsertEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, action,
                         BuildEntry(AFields), {}, 0, 0, id, checksum);
    if (AAction == QLatin1String("Update"))
      return UpdateEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, action, AID,
                         BuildEntry(AFields), {}, 0, 0, checksum);
    return DeleteEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, action, AID);
  }

  // The item of the store by its name and, where two share it, its content.
  IRDOMailPtr StoreItem(const TProfile& AProfile, const QString& AName, const QString& AContent) {
    IRDOItemsPtr items = AProfile.Folder->Items();
    IRDOMailPtr named;
    for (int i = 1; i <= items->Count(); ++i) {
      IRDOMailPtr item = items->Item(i);
      if (ItemName(item.get()) != AName) continue;
      if (ItemContent(item.get()) == AContent) return item;
      named = item;
    }
    return named;
  }

  // Differences between a side and what the model expects of it: every name
  // with its contents (an item made on both sides and kept twice has two).
  static QStringList Compare(const char* ASide, TSide AActual, TSide AExpected) {
    QStringList problems;
    for (auto [title, contents] : AActual.asKeyValueRange()) {
      QStringList expected = AExpected.value(title);
      contents.sort();
      expected.sort();
      if (expected.isEmpty())
        problems << QStringLiteral("%1: \"%2\" should not exist").arg(ASide, title);
      else if (contents.size() != expected.size())
        problems << QStringLiteral("%1: \"%2\" exists %3 times instead of %4")
                        .arg(ASide, title)
                        .arg(contents.size())
                        .arg(expected.size());
      else if (contents != expected)
        problems << QStringLiteral("%1: \"%2\" holds \"%3\" instead of \"%4\"")
                        .arg(ASide, title, contents.join(QStringLiteral("\", \"")),
                             expected.join(QStringLiteral("\", \"")));
    }
    for (const auto& [title, contents] : AExpected.asKeyValueRange())
      if (!AActual.contains(title))
        problems << QStringLiteral("%1: \"%2\" (\"%3\") is missing")
                        .arg(ASide, title, contents.join(QStringLiteral("\", \"")));
    return problems;
  }

  // Compares the server and the store of the profile (of both: -1) with the model.
  QStringList CheckModel(int AProfile) {
    TSide server;
    std::array<TSide, 2> local;
    for (const TModelItem& item : fModel) {
      if (item.OnServer) server[item.Name] << item.ServerContent;
      for (size_t p = 0; p < 2; ++p)
        if (item.Local[p].Present) local[p][item.Name] << item.Local[p].Content;
    }
    QStringList problems = Compare("server", ServerSide(), server);
    for (int p = 0; p < 2; ++p)
      if (AProfile < 0 || AProfile == p)
        problems += Compare(p == 0 ? "store A" : "store B", StoreSide(fProfiles[size_t(p)]),
                            local[size_t(p)]);
    return problems;
  }

  void Log(const QString& AText) { fLog << QStringLiteral("%1: %2").arg(fStep).arg(AText); }

  // Stops the machine with the step log when the sides differ from the model.
  bool Verify(int AProfile) {
    const QStringList problems = CheckModel(AProfile);
    if (problems.isEmpty()) return true;
    ADD_FAILURE() << "after step " << fStep << " (run of " << (AProfile == 0 ? 'A' : 'B')
                  << "):\n  " << problems.join(QStringLiteral("\n  ")).toStdString();
    return false;
  }

  // A run of the profile that must succeed; AExpected: counters it must show.
  bool CleanRun(int AProfile, const std::optional<TCounts>& AExpected, QString* AOutput = nullptr,
                const QStringList& AArgs = {}) {
    const TProfile& p = fProfiles[static_cast<size_t>(AProfile)];
    QString output;
    const int exit = SyncRun(p, nullptr, output, {}, AArgs);
    ++fRuns;
    const TCounts counts = ParseCounts(output);
    Log(QStringLiteral("run %1: exit %2, %3").arg(p.Name).arg(exit).arg(counts.Text()));
    if (AOutput) *AOutput = output;
    if (exit != 0) {
      ADD_FAILURE() << "run of " << p.Name.toStdString() << " ended with " << exit << ":\n"
                    << output.toStdString();
      return false;
    }
    if (AExpected && !(counts == *AExpected)) {
      ADD_FAILURE() << "run of " << p.Name.toStdString() << " counted "
                    << counts.Text().toStdString() << ", the model "
                    << AExpected->Text().toStdString() << ":\n"
                    << output.toStdString();
      return false;
    }
    return Verify(AProfile);
  }

  enum TDisturbance { tdKill, tdServer, tdStore };

  // A run that is killed, or that meets a failing server or store. When it
  // reports success it is held to the model like any other; when it does not,
  // the profile's next run (right after it) must bring its work to an end.
  bool DisturbedRun(int AProfile, TDisturbance AKind, std::mt19937& ARandom) {
    const TProfile& p = fProfiles[static_cast<size_t>(AProfile)];
    QString rule;
    const TCounts expected = ModelRun(fModel, AProfile);
    if (AKind == tdServer) {
      // Mostly one of the writes that the run has to make, else any of its
      // first requests (the resolve and the listing among them).
      static const char* kinds[] = {"http500", "drop", "drop,when=after", "truncate", "cut"};
      QList<QPair<QString, int>> writes;
      const QString& prefix = GetParam()->Prefix;
      if (expected.VDAdded) writes.append({prefix + QStringLiteral("Insert"), expected.VDAdded});
      if (expected.VDChanged)
        writes.append({prefix + QStringLiteral("Update"), expected.VDChanged});
      if (expected.VDDeleted)
        writes.append({prefix + QStringLiteral("Delete"), expected.VDDeleted});
      rule = QLatin1String(kinds[std::uniform_int_distribution<int>(0, 4)(ARandom)]);
      if (!writes.isEmpty() && std::uniform_int_distribution<int>(0, 3)(ARandom) > 0) {
        const auto& [action, count] =
            writes[std::uniform_int_distribution<qsizetype>(0, writes.size() - 1)(ARandom)];
        rule += QStringLiteral(",action=%1,nth=%2")
                    .arg(action)
                    .arg(std::uniform_int_distribution<int>(1, count)(ARandom));
      } else {
        rule += QStringLiteral(",nth=%1").arg(std::uniform_int_distribution<int>(1, 4)(ARandom));
      }
      RestartServerFor({QStringLiteral("--fail"), rule});
    } else if (AKind == tdKill) {
      // The killed run's server answers slowly, so that the kill meets the
      // run inside one of its requests.
      RestartServerFor({QStringLiteral("--delay-ms"), QString::number(kKillDelayMs)});
    } else if (AKind == tdStore) {
      // The n-th save or deletion (the access check saves and deletes too).
      static const char* kinds[] = {"save", "delete"};
      rule = QStringLiteral("%1:%2%3")
                 .arg(QLatin1String(kinds[std::uniform_int_distribution<int>(0, 1)(ARandom)]))
                 .arg(std::uniform_int_distribution<int>(1, 8)(ARandom))
                 .arg(std::uniform_int_distribution<int>(0, 1)(ARandom) ? QStringLiteral(":after")
                                                                        : QString());
    }
    QString output;
    const TKillAim aim{&ARandom, expected.VDAdded + expected.VDChanged + expected.VDDeleted,
                       expected.OLAdded + expected.OLChanged + expected.OLDeleted, kKillDelayMs};
    TKillOutcome killed = koMissed;
    const int exit = SyncRun(p, AKind == tdKill ? &aim : nullptr, output,
                             AKind == tdStore ? rule : QString(), {}, &killed);
    const TCounts counts = ParseCounts(output);
    static const char* const kKillTexts[] = {"the run ended before its kill",
                                             "killed before its exchange",
                                             "killed inside its exchange"};
    Log(QStringLiteral("run %1 %2: exit %3, %4")
            .arg(p.Name, AKind == tdKill    ? QLatin1String(kKillTexts[killed])
                         : AKind == tdStore ? QStringLiteral("with store failure ") + rule
                                            : QStringLiteral("with server failure ") + rule)
            .arg(exit)
            .arg(counts.Text()));
    if (AKind == tdKill) ++fKills[killed];
    if (AKind == tdServer || AKind == tdKill) RestartServerFor({});
    ++fDisturbed[exit == 0 ? 0 : exit == -1 ? 1 : 2];
    // Its counters may miss a write that failed after it took effect; what
    // both sides hold must be right.
    if (exit == 0) return Verify(AProfile);
    if (exit != -1 && exit != 1 && exit != 3) {
      ADD_FAILURE() << "disturbed run of " << p.Name.toStdString() << " ended with " << exit
                    << ":\n"
                    << output.toStdString();
      return false;
    }
    return CleanRun(AProfile, std::nullopt);
  }

  // The key of an item that the model knows and that satisfies APred, or empty.
  template <class F>
  QString PickItem(std::mt19937& ARandom, F APred) {
    QStringList keys;
    for (const auto& [key, item] : fModel.asKeyValueRange())
      if (APred(item)) keys << key;
    if (keys.isEmpty()) return {};
    return keys[std::uniform_int_distribution<qsizetype>(0, keys.size() - 1)(ARandom)];
  }

  bool Calendar() const { return GetParam()->FolderType == FolderTypeCalendar; }

  // A new item in the profile's store: an appointment of an hour from AStart,
  // or a contact (with AEMail as its address when given).
  IRDOMailPtr AddToStore(const TProfile& AProfile, const QString& AName, const QString& AContent,
                         TDateTime AStart, const QString& AEMail = {}) {
    IRDOMailPtr item;
    if (Calendar()) {
      IRDOAppointmentItemPtr a =
          QueryAs<IRDOAppointmentItem>(AProfile.Folder->Items()->Add(olAppointmentItem));
      a->SetSubject(AName);
      a->SetStart(AStart);
      a->SetEnd(AStart + 1.0 / 24);
      item = a;
    } else {
      IRDOContactItemPtr c = QueryAs<IRDOContactItem>(AProfile.Folder->Items()->Add(olContactItem));
      c->SetFirstName(QStringLiteral("Machine"));
      c->SetLastName(AName);
      c->SetEmail1Address(AEMail);
      item = c;
    }
    SetItemContent(item.get(), AContent);
    item->SetCategories(QStringLiteral("Demo Team"));
    item->Save();
    return item;
  }

  // The server's entry of a model item: by its name and, where two share it, its content.
  QString ServerIDOf(const TModelItem& AItem) {
    const QMap<QString, TNameValueList> entries = ServerList();
    QString id;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->Value(GetParam()->NameField) != AItem.Name) continue;
      id = it.key();
      if (it->Value(GetParam()->ContentField) == AItem.ServerContent) break;
    }
    return id;
  }

  // One random step; false once the machine has to stop.
  bool Step(std::mt19937& ARandom) {
    enum { kAdd, kChange, kDelete, kRun, kKill, kServerFault, kStoreFault, kTwin, kFresh };
    static const std::array<int, 9> weights{6, 9, 3, 7, 2, 3, 1, 1, 1};
    int kind = std::discrete_distribution<int>(weights.begin(), weights.end())(ARandom);
    // 0: the server, 1 and 2: the stores of A and B.
    const int where = std::uniform_int_distribution<int>(0, 2)(ARandom);
    const int profile = std::uniform_int_distribution<int>(0, 1)(ARandom);
    const QString content = QStringLiteral("Room %1").arg(fStep);
    switch (kind) {
      case kAdd: {
        const QString title = QStringLiteral("Item %1").arg(fStep);
        const TDateTime start =
            Today() + 1 + std::uniform_int_distribution<int>(0, 150)(ARandom) + 9.0 / 24;
        TModelItem& item = fModel[title];
        item.Name = title;
        if (where == 0) {
          TNameValueList fields;
          if (Calendar()) {
            fields =
                AppointmentEntry(QStringLiteral("machine-%1@example.com").arg(fStep), title, start);
          } else {
            fields.SetValue(QStringLiteral("FirstName"), QStringLiteral("Machine"));
            fields.SetValue(QStringLiteral("LastName"), title);
            fields.SetValue(QStringLiteral("Sensitivity"), QStringLiteral("0"));
          }
          fields.SetValue(GetParam()->ContentField, content);
          EXPECT_TRUE(ServerWrite(QStringLiteral("Insert"), {}, fields));
          item.OnServer = true;
          item.ServerContent = content;
          item.ServerWrites++;
          item.Entry++;
        } else {
          AddToStore(fProfiles[static_cast<size_t>(where - 1)], title, content, start);
          item.Local[static_cast<size_t>(where - 1)] = {true, content, true, false, 0, 0};
        }
        Log(QStringLiteral("add \"%1\" (%2) %3").arg(title, content, WhereName(where)));
        return true;
      }
      case kTwin: {
        // The same item made in the profile's store and, by someone else, on
        // the server: the same name (and time), another identity (UID, address).
        const QString title = QStringLiteral("Item %1").arg(fStep);
        const TDateTime start =
            Today() + 1 + std::uniform_int_distribution<int>(0, 150)(ARandom) + 9.0 / 24;
        const TProfile& p = fProfiles[static_cast<size_t>(profile)];
        const IRDOMailPtr made =
            AddToStore(p, title, content, start, QStringLiteral("item-%1@home.example").arg(fStep));
        TNameValueList fields;
        if (Calendar()) {
          const TSynchAppointment record(QueryAs<IRDOAppointmentItem>(made).get(),
                                         QStringLiteral("Demo Team"), QStringLiteral("Demo"));
          fields = *ParseEntry(record.GetVandoraData());
          fields.SetValue(QStringLiteral("UID"), QStringLiteral("team-%1@example.com").arg(fStep));
        } else {
          fields.SetValue(QStringLiteral("FirstName"), QStringLiteral("Machine"));
          fields.SetValue(QStringLiteral("LastName"), title);
          fields.SetValue(QStringLiteral("EMail"),
                          QStringLiteral("item-%1@team.example").arg(fStep));
          fields.SetValue(QStringLiteral("Sensitivity"), QStringLiteral("0"));
        }
        const QString teamContent = content + QStringLiteral(" (team)");
        fields.SetValue(GetParam()->ContentField, teamContent);
        EXPECT_TRUE(ServerWrite(QStringLiteral("Insert"), {}, fields));
        TModelItem& local = fModel[title];
        local.Name = title;
        local.Local[static_cast<size_t>(profile)] = {true, content, true, false, 0, 0};
        TModelItem& team = fModel[title + QStringLiteral(" (team)")];
        team.Name = title;
        team.OnServer = true;
        team.ServerContent = teamContent;
        team.ServerWrites = 1;
        team.Entry = 1;
        Log(QStringLiteral("add \"%1\" (%2) in store %3 and (%4) on the server")
                .arg(title, content, p.Name, teamContent));
        return true;
      }
      case kChange:
      case kDelete: {
        const bool change = kind == kChange;
        const QString key = PickItem(ARandom, [&](const TModelItem& AItem) {
          return where == 0 ? AItem.OnServer : AItem.Local[static_cast<size_t>(where - 1)].Present;
        });
        if (key.isEmpty()) return true;
        TModelItem& item = fModel[key];
        if (where == 0) {
          const QString id = ServerIDOf(item);
          EXPECT_FALSE(id.isEmpty()) << key.toStdString();
          if (change) {
            TNameValueList fields = ServerList().value(id);
            fields.SetValue(GetParam()->ContentField, content);
            EXPECT_TRUE(ServerWrite(QStringLiteral("Update"), id, fields));
            item.ServerContent = content;
            item.ServerWrites++;
          } else {
            EXPECT_TRUE(ServerWrite(QStringLiteral("Delete"), id, {}));
            item.OnServer = false;
            item.EverDeleted = true;
          }
        } else {
          TModelItem::TLocal& local = item.Local[static_cast<size_t>(where - 1)];
          IRDOMailPtr a =
              StoreItem(fProfiles[static_cast<size_t>(where - 1)], item.Name, local.Content);
          if (!a) {
            ADD_FAILURE() << "\"" << key.toStdString() << "\" is not in the store";
            return false;
          }
          if (change) {
            SetItemContent(a.get(), content);
            a->Save();
            local.Content = content;
            local.Changed = true;
          } else {
            a->Delete(dfMoveToDeletedItems);
            local.Present = false;
            item.EverDeleted = true;
          }
        }
        Log(QStringLiteral("%1 \"%2\"%3 %4")
                .arg(change ? QStringLiteral("change") : QStringLiteral("delete"), key,
                     change ? QStringLiteral(" to \"%1\"").arg(content) : QString(),
                     WhereName(where)));
        return true;
      }
      case kFresh: {
        // The profile starts afresh, as a user does whose state list was
        // refused as damaged: the list is deleted, and the run that follows
        // finds every item new on both sides (the duplicates question answered
        // yes: the server's data wins).
        const TProfile& p = fProfiles[static_cast<size_t>(profile)];
        EXPECT_TRUE(QFile::remove(p.AppFolder + p.ConfigID + QStringLiteral(".dat")));
        Log(QStringLiteral("start %1 afresh").arg(p.Name));
        return CleanRun(profile, ModelFreshRun(fModel, profile, fMergedByContent), nullptr,
                        {QStringLiteral("--answer"), QStringLiteral("yes")});
      }
      case kRun:
        return CleanRun(profile, ModelRun(fModel, profile));
      default:
        return DisturbedRun(profile,
                            kind == kKill          ? tdKill
                            : kind == kServerFault ? tdServer
                                                   : tdStore,
                            ARandom);
    }
  }

  static QString WhereName(int AWhere) {
    return AWhere == 0 ? QStringLiteral("on the server")
                       : QStringLiteral("in store ") + QLatin1Char(AWhere == 1 ? 'A' : 'B');
  }

  // Runs of both profiles until neither has anything to do; then both stores
  // and the server hold the same items, each once.
  void Settle() {
    for (int round = 0; round < 4; ++round) {
      int idle = 0;
      for (int p = 0; p < 2; ++p) {
        QString output;
        if (!CleanRun(p, ModelRun(fModel, p), &output)) return;
        if (output.contains(QStringLiteral("No changes"))) ++idle;
      }
      if (idle == 2) break;
    }
    // The model agrees with all three sides (CleanRun); here the three agree
    // with each other, and what was never deleted is there (an item made on
    // both sides and kept twice: twice).
    const TSide server = ServerSide();
    QStringList problems = Compare("store A", StoreSide(fProfiles[0]), server);
    problems += Compare("store B", StoreSide(fProfiles[1]), server);
    QMap<QString, int> kept;
    for (const TModelItem& item : fModel)
      if (!item.EverDeleted) ++kept[item.Name];
    for (const auto& [name, count] : kept.asKeyValueRange())
      if (server.value(name).size() < count)
        problems << QStringLiteral("never deleted, but \"%1\" is on the server %2 times, not %3")
                        .arg(name)
                        .arg(server.value(name).size())
                        .arg(count);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
  }

  // How long the server of a killed run takes for each request.
  static constexpr int kKillDelayMs = 40;

  TTempStore fStoreB;
  QTemporaryDir fAppB;
  std::array<TProfile, 2> fProfiles;
  TModel fModel;
  QStringList fLog;
  int fStep = 0;
  int fRuns = 0;
  // Disturbed runs that ended well, were killed, reported a failure.
  std::array<int, 3> fDisturbed{};
  // Kills that missed their run, landed before its exchange, inside it.
  std::array<int, 3> fKills{};
  // Items made on both sides that a fresh start paired by their content.
  int fMergedByContent = 0;
};

TEST_P(TwoProfiles, RandomStepsOnBothSidesLoseNothingAndEndInLine) {
  // Nobody answers a question: a run that asks one fails.
  const TTestSeed seed(7);
  std::mt19937 random(seed);
  const int steps = MachineSteps(GetParam()->Steps);
  std::printf("[ machine  ] seed %u, %d steps (CALVERO_TEST_SEED, CALVERO_MACHINE_STEPS)\n",
              seed.Value(), steps);
  for (const auto& [title, content] : ServerSide().asKeyValueRange()) {
    TModelItem& item = fModel[title];
    item.Name = title;
    item.OnServer = true;
    item.ServerContent = content.first();
    item.Entry = 1;
  }
  bool going = CleanRun(0, ModelRun(fModel, 0)) && CleanRun(1, ModelRun(fModel, 1));
  QElapsedTimer clock;
  clock.start();
  for (fStep = 1; going && fStep <= steps; ++fStep) going = Step(random);
  if (going) {
    Log(QStringLiteral("settle"));
    Settle();
  }
  std::printf(
      "[ machine  ] %d steps in %.1f s, %lld items, %d runs; disturbed: %d ended well, %d killed, "
      "%d reported a failure; %d paired by content on a fresh start\n",
      fStep - 1, clock.elapsed() / 1000.0, static_cast<long long>(fModel.size()), fRuns,
      fDisturbed[0], fDisturbed[1], fDisturbed[2], fMergedByContent);
  const int kills = fKills[koMissed] + fKills[koBeforeExchange] + fKills[koInExchange];
  std::printf(
      "[ machine  ] kills: %d, landed %d (%d inside the exchange, %d before it), %d missed\n",
      kills, kills - fKills[koMissed], fKills[koInExchange], fKills[koBeforeExchange],
      fKills[koMissed]);
  EXPECT_TRUE(kills == 0 || fKills[koMissed] < kills)
      << "none of the " << kills << " kills met its run";
  if (HasFailure() || qEnvironmentVariableIsSet("CALVERO_MACHINE_LOG"))
    std::printf("[ machine  ] steps:\n%s\n", qPrintable(fLog.join('\n')));
}

INSTANTIATE_TEST_SUITE_P(Kinds, TwoProfiles, ::testing::Values(&kCalendar, &kContacts),
                         [](const ::testing::TestParamInfo<const TMachineKind*>& AInfo) {
                           return std::string(AInfo.param->Name);
                         });

}  // namespace
