// The calvero-sync process killed (SIGKILL) at random moments of a large
// two-way exchange. After every kill the state file is either the one from
// before that run or a complete new one; afterwards a run that is left alone
// brings both sides in line, with no duplicate on either side and nothing lost.
#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <algorithm>
#include <cstdio>
#include <random>

#include "E2EFixture.h"
#include "FieldCodec.h"
#include "TestSeed.h"

namespace {

// The seed of the kills when CALVERO_TEST_SEED (TTestSeed) gives none: the
// older CALVERO_CRASH_SEED, else a fixed one.
quint32 CrashSeed() {
  bool ok = false;
  const quint32 seed = qEnvironmentVariable("CALVERO_CRASH_SEED").toUInt(&ok);
  return ok ? seed : 20261214u;
}

// The first line of a state file that is not a whole row (six fields, a server
// ID and checksum, ended by CR LF); empty when every line is whole.
QByteArray FirstBrokenLine(const QByteArray& AData) {
  if (AData.isEmpty()) return {};
  if (!AData.endsWith("\r\n")) return AData.right(120);
  const QList<QByteArray> lines = AData.left(AData.size() - 1).split('\n');
  for (QByteArray line : lines) {
    if (!line.endsWith('\r')) return line;
    line.chop(1);
    const QList<QByteArray> fields = line.split('|');
    if (fields.size() != 6 || fields[2].isEmpty() || fields[3].isEmpty()) return line;
  }
  return {};
}

bool IsCompleteStateFile(const QByteArray& AData) {
  return FirstBrokenLine(AData).isEmpty();
}

// A few names of a set, for failure messages.
std::string Sample(const QSet<QString>& ANames) {
  QStringList names(ANames.begin(), ANames.end());
  names.sort();
  return QStringLiteral("%1 (%2)")
      .arg(names.size())
      .arg(names.mid(0, 8).join(QStringLiteral(", ")))
      .toStdString();
}

// The rounds of a campaign; CALVERO_CRASH_ROUNDS asks for more (or fewer).
int CrashRounds(int ADefault) {
  bool ok = false;
  const int rounds = qEnvironmentVariable("CALVERO_CRASH_ROUNDS").toInt(&ok);
  return ok && rounds > 0 ? rounds : ADefault;
}

// A campaign of killed runs against one connection (fConfigID); the kind of
// item comes from the hooks.
class CrashSafety : public CalendarE2E {
 protected:
  // A new item on each side (the server's and Outlook's name).
  virtual void AddPair(const QString& AServer, const QString& ALocal, int ANumber) = 0;
  // The names of the items on each side (Outlook's without the marker).
  virtual QStringList ServerNames() = 0;
  virtual QStringList OutlookNames() = 0;

  // A run stops at a random moment: once the terminal shows "synchronizing...",
  // the run goes on until the progress line of a random tenth of its exchange
  // (100%: the last row, right before the list is saved) and then a random
  // number of milliseconds. Returns true when the process was killed inside
  // the exchange (false when it was killed later or ended first).
  bool RunAndKill(std::mt19937& ARandom, QString& AWhere) {
    const int tenth = std::uniform_int_distribution<int>(0, 10)(ARandom);
    const int extraMs = std::uniform_int_distribution<int>(0, 15)(ARandom);
    QProcess sync;
    sync.setReadChannel(QProcess::StandardError);
    sync.start(TServerProcess::Program(QStringLiteral("calvero-sync")),
               {QStringLiteral("run"), fConfigID, QStringLiteral("--progress")});
    if (!sync.waitForStarted(10000)) return false;
    QByteArray output;
    bool inExchange = false;
    QElapsedTimer clock;
    clock.start();
    while (sync.state() == QProcess::Running && clock.elapsed() < 60000) {
      sync.waitForReadyRead(10);
      output += sync.readAllStandardError();
      if (!inExchange) {
        const qsizetype at = output.indexOf("synchronizing...");
        if (at < 0) continue;
        inExchange = true;
        output = output.mid(at);
      }
      // The terminal shows the first percentage of every tenth ("] 37%").
      int shown = 0;
      static const QRegularExpression percent(QStringLiteral("\\] (\\d+)%"));
      for (const auto& m : percent.globalMatch(QString::fromLatin1(output)))
        shown = std::max(shown, m.captured(1).toInt());
      if (shown < tenth * 10) continue;
      if (sync.waitForFinished(extraMs)) break;
      ::kill(static_cast<pid_t>(sync.processId()), SIGKILL);
      sync.waitForFinished(10000);
      output += sync.readAllStandardError();
      // The last row of the exchange reports 100%; the list is saved after it.
      const bool exchangeDone = output.contains("] 100%");
      AWhere = QStringLiteral("killed at %1%+%2ms%3")
                   .arg(tenth * 10)
                   .arg(extraMs)
                   .arg(exchangeDone ? QStringLiteral(" (exchange done)") : QString());
      return !exchangeDone;
    }
    sync.waitForFinished(60000);
    AWhere = QStringLiteral("ended by itself before %1%+%2ms (exit %3)")
                 .arg(tenth * 10)
                 .arg(extraMs)
                 .arg(sync.exitCode());
    return false;
  }

  // A finished run of the program; returns what it printed.
  QString RunToEnd() {
    QProcess sync;
    sync.start(TServerProcess::Program(QStringLiteral("calvero-sync")),
               {QStringLiteral("run"), fConfigID});
    EXPECT_TRUE(sync.waitForFinished(90000));
    EXPECT_EQ(sync.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sync.exitCode(), 0) << sync.readAllStandardError().toStdString();
    return QString::fromUtf8(sync.readAllStandardOutput());
  }

  void AddServerEntry(const QString& ATitle, TDateTime AStart) {
    InsertServerAppointment(ATitle.toLower().replace(QLatin1Char(' '), QLatin1Char('-')) +
                                QStringLiteral("@crash.example"),
                            ATitle, AStart);
  }

  // The expected items: on the server, and in Outlook (a one-way connection
  // keeps new Outlook items local).
  struct TExpected {
    QSet<QString> Server, Outlook;
  };

  // New items on both sides, so that every run has a large exchange both ways.
  void AddBatch(int ARound, int ACount, bool AOneWay, TExpected& AExpected) {
    for (int i = 0; i < ACount; ++i) {
      const QString server = QStringLiteral("Server %1-%2").arg(ARound).arg(i);
      const QString local = QStringLiteral("Outlook %1-%2").arg(ARound).arg(i);
      AddPair(server, local, ARound * ACount + i);
      AExpected.Server << server;
      AExpected.Outlook << server << local;
      if (!AOneWay) AExpected.Server << local;
    }
  }
  // Kills ARounds runs of an exchange that starts with AFirst new items on
  // each side and gains AEach more per round; then checks that the next run
  // converges with nothing lost and nothing doubled.
  void Campaign(bool AOneWay, int ARounds, int AFirst, int AEach) {
    if (AOneWay)
      EditConnection([](TSynchFolder& f) {
        f.SynchType = SynchTypeOneWay;
        f.AllowDelete = false;
      });
    const TTestSeed seed(CrashSeed());
    std::printf("[ crash    ] seed %u (set CALVERO_TEST_SEED to repeat another)\n", seed.Value());
    std::mt19937 random(seed);

    // The demo team's entries, plus a few hundred new items on each side.
    TExpected expected;
    for (const QString& name : ServerNames()) {
      expected.Server << name;
      expected.Outlook << name;
    }
    AddBatch(0, AFirst, AOneWay, expected);

    int killed = 0;
    for (int round = 1; round <= ARounds; ++round) {
      const QByteArray before = StateFile();
      QString where;
      killed += RunAndKill(random, where) ? 1 : 0;
      const QByteArray after = StateFile();
      std::printf("[ crash    ] run %2d: %s, state file %s\n", round, qPrintable(where),
                  after == before ? "unchanged" : "replaced");
      EXPECT_TRUE(after == before || IsCompleteStateFile(after))
          << "run " << round
          << ": a damaged state file at: " << FirstBrokenLine(after).toStdString();
      // Keep the next exchange large in both directions.
      AddBatch(round, AEach, AOneWay, expected);
    }
    EXPECT_GE(killed, ARounds * 6 / 10) << "most runs must have been stopped inside the exchange";
    std::printf("[ crash    ] %d of %d runs killed inside the exchange\n", killed, ARounds);

    // Left alone, the next run brings both sides in line; the one after has nothing to do.
    const QString settle = RunToEnd();
    std::printf("[ crash    ] settling run: %s",
                qPrintable(settle.section(QLatin1Char('\n'), 0, 0)));
    std::printf("\n");
    const QString idle = RunToEnd();
    EXPECT_TRUE(idle.contains(QStringLiteral("No changes"))) << idle.toStdString();
    EXPECT_FALSE(QFile::exists(AppFolder() + fConfigID + QStringLiteral(".dat.pending")))
        << "a saved list settles the inserts of the interrupted runs";
    EXPECT_TRUE(IsCompleteStateFile(StateFile())) << FirstBrokenLine(StateFile()).toStdString();

    QMap<QString, int> serverTitles;
    for (const QString& name : ServerNames()) ++serverTitles[name];
    QMap<QString, int> outlookSubjects;
    for (const QString& name : OutlookNames()) ++outlookSubjects[name];

    for (auto it = serverTitles.begin(); it != serverTitles.end(); ++it)
      EXPECT_EQ(it.value(), 1) << "server duplicate: " << it.key().toStdString();
    for (auto it = outlookSubjects.begin(); it != outlookSubjects.end(); ++it)
      EXPECT_EQ(it.value(), 1) << "Outlook duplicate: \"" << it.key().toStdString() << '"';
    const QSet<QString> onServer(serverTitles.keyBegin(), serverTitles.keyEnd());
    const QSet<QString> inOutlook(outlookSubjects.keyBegin(), outlookSubjects.keyEnd());
    EXPECT_TRUE(onServer == expected.Server)
        << "server: lost " << Sample(expected.Server - onServer) << "; extra "
        << Sample(onServer - expected.Server);
    EXPECT_TRUE(inOutlook == expected.Outlook)
        << "Outlook: lost " << Sample(expected.Outlook - inOutlook) << "; extra "
        << Sample(inOutlook - expected.Outlook);
    // One row per pair.
    EXPECT_EQ(StateFile().count("\r\n"), expected.Server.size());
  }
};

class CalendarCrashSafety : public CrashSafety, public ::testing::WithParamInterface<bool> {
 protected:
  void AddPair(const QString& AServer, const QString& ALocal, int ANumber) override {
    const TDateTime start = Today() + 1 + ANumber % 200 + (8 + ANumber % 9) / 24.0;
    AddServerEntry(AServer, start);
    NewOutlookAppointment(ALocal, start, QStringLiteral("Demo Team"));
  }
  QStringList ServerNames() override {
    QStringList names;
    for (const auto& entry : ServerEntries()) names << entry.Value(QStringLiteral("Title"));
    return names;
  }
  QStringList OutlookNames() override {
    QStringList names;
    IRDOItemsPtr items = fCalendar->Items();
    for (int i = 1; i <= items->Count(); ++i)
      if (auto a = QueryAs<IRDOAppointmentItem>(items->Item(i)))
        names << RemoveMarker(a->Subject(), QStringLiteral("Demo"));
    return names;
  }
};

TEST_P(CalendarCrashSafety, KilledRunsKeepTheStateFileWholeAndTheNextRunConverges) {
  // A one-way exchange only writes Outlook, whose writes go in batches: it
  // needs more items to last long enough for most kills to land inside it.
  const bool oneWay = GetParam();
  Campaign(oneWay, CrashRounds(20), oneWay ? 1500 : 300, oneWay ? 200 : 40);
}

// The same for a contact connection: pairs are found again by their identity keys.
class ContactCrashSafety : public CrashSafety {
 protected:
  void SetUp() override {
    CrashSafety::SetUp();
    fContacts = fSession->GetDefaultFolder(olFolderContacts);
    fConfigID = AddConnection(SynchTypeTwoWay, QStringLiteral("Demo Team"), true, fContacts.get(),
                              FolderTypeContacts);
  }
  void AddPair(const QString& AServer, const QString& ALocal, int ANumber) override {
    TNameValueList fields;
    fields.SetValue(QStringLiteral("FirstName"), QStringLiteral("Crash"));
    fields.SetValue(QStringLiteral("LastName"), AServer);
    fields.SetValue(QStringLiteral("PhoneOffice"), QString::number(ANumber));
    fields.SetValue(QStringLiteral("Sensitivity"), QStringLiteral("0"));
    QString id, checksum;
    ASSERT_TRUE(InsertEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                            QStringLiteral("ConInsert"), BuildEntry(fields), {}, 0, 0, id,
                            checksum));
    IRDOContactItemPtr c = QueryAs<IRDOContactItem>(fContacts->Items()->Add(olContactItem));
    c->SetFirstName(QStringLiteral("Crash"));
    c->SetLastName(ALocal);
    if (ANumber % 3 == 0) c->SetEmail1Address(ALocal.toLower().remove(' ') + "@crash.example");
    c->SetCategories(QStringLiteral("Demo Team"));
    c->Save();
  }
  QStringList ServerNames() override {
    TVandoraEntryList entries;
    QString error;
    EXPECT_TRUE(GetContactEntries(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                                  entries, error));
    QStringList names;
    for (int i = 0; i < entries.Count(); ++i)
      if (entries.Get(i)->HasData())
        names << entries.Get(i)->SynchData()->Value(QStringLiteral("LastName"));
    return names;
  }
  QStringList OutlookNames() override {
    QStringList names;
    IRDOItemsPtr items = fContacts->Items();
    for (int i = 1; i <= items->Count(); ++i)
      if (auto c = QueryAs<IRDOContactItem>(items->Item(i))) names << c->LastName();
    return names;
  }
  IRDOFolderPtr fContacts;
};

// A few kills here; CALVERO_CRASH_ROUNDS runs a longer campaign.
TEST_F(ContactCrashSafety, KilledRunsKeepTheStateFileWholeAndTheNextRunConverges) {
  Campaign(false, CrashRounds(5), 200, 40);
}

// The same for a task connection: tasks carry no key, so the copies that a
// killed run made are found again by their content, which the run recorded.
class TaskCrashSafety : public CrashSafety {
 protected:
  void SetUp() override {
    CrashSafety::SetUp();
    fTasks = fSession->GetDefaultFolder(olFolderTasks);
    fConfigID = AddConnection(SynchTypeTwoWay, QStringLiteral("Demo Team"), true, fTasks.get(),
                              FolderTypeTasks);
  }
  void AddPair(const QString& AServer, const QString& ALocal, int ANumber) override {
    TNameValueList fields;
    fields.SetValue(QStringLiteral("Title"), AServer);
    fields.SetValue(QStringLiteral("DueDate"),
                    TSynchTime::ToString(Today() + ANumber % 60).left(8));
    QString id, checksum;
    ASSERT_TRUE(InsertEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                            QStringLiteral("TaskInsert"), BuildEntry(fields), {}, 0, 0, id,
                            checksum));
    IRDOTaskItemPtr t = QueryAs<IRDOTaskItem>(fTasks->Items()->Add(olTaskItem));
    t->SetSubject(ALocal);
    if (ANumber % 2 == 0) t->SetDueDate(Today() + ANumber % 60);
    t->SetCategories(QStringLiteral("Demo Team"));
    t->Save();
  }
  QStringList ServerNames() override {
    TVandoraEntryList entries;
    QString error;
    EXPECT_TRUE(
        GetTaskEntries(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, entries, error));
    QStringList names;
    for (int i = 0; i < entries.Count(); ++i)
      if (entries.Get(i)->HasData())
        names << entries.Get(i)->SynchData()->Value(QStringLiteral("Title"));
    return names;
  }
  QStringList OutlookNames() override {
    QStringList names;
    IRDOItemsPtr items = fTasks->Items();
    for (int i = 1; i <= items->Count(); ++i)
      if (auto t = QueryAs<IRDOTaskItem>(items->Item(i)))
        names << RemoveMarker(t->Subject(), QStringLiteral("Demo"));
    return names;
  }
  IRDOFolderPtr fTasks;
};

TEST_F(TaskCrashSafety, KilledRunsKeepTheStateFileWholeAndTheNextRunConverges) {
  Campaign(false, CrashRounds(5), 200, 40);
}

INSTANTIATE_TEST_SUITE_P(Directions, CalendarCrashSafety, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& AInfo) {
                           return std::string(AInfo.param ? "OneWay" : "TwoWay");
                         });

}  // namespace
