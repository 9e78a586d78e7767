// Every failure point of a run: one realistic start (changes, new items and
// deletions on both sides, a series, a duplicate) is synchronised once without
// a failure, then again from the same start with its i-th server request, its
// i-th save or its i-th deletion in Outlook failing, for every i. The failed
// run says so (its status or its failed writes) or did all its work, and after
// clean runs both sides hold what the run without a failure gave them: nothing
// lost, nothing doubled, nothing deleted comes back.
//
// The server fails in three ways (an HTTP error before the request is carried
// out, a connection dropped after it, an answer cut in a line after it), the
// store before and after a write took effect. CALVERO_FAILPOINTS_LONG=1 adds
// every pair of failure points within one run.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>

#include "E2EFixture.h"
#include "FieldCodec.h"
#include "SynchAppointment.h"
#include "SynchContact.h"
#include "SynchTask.h"

namespace {

// The files of a folder (recursively) copied into another, which is emptied first.
void CopyFolder(const QString& AFrom, const QString& ATo) {
  QDir(ATo).removeRecursively();
  QDir().mkpath(ATo);
  QDirIterator it(AFrom, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString file = it.next();
    const QString target = ATo + file.mid(AFrom.size());
    QDir().mkpath(QFileInfo(target).absolutePath());
    ASSERT_TRUE(QFile::copy(file, target)) << file.toStdString();
  }
}

// A database file with its write-ahead log, as it lies on disk while nothing has it open.
void CopyDatabase(const QString& AFrom, const QString& ATo) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    QFile::remove(ATo + suffix);
    if (QFile::exists(AFrom + suffix)) {
      ASSERT_TRUE(QFile::copy(AFrom + suffix, ATo + suffix));
    }
  }
}

QStringList Lines(const QString& AFile) {
  QFile f(AFile);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool LongMode() {
  return qEnvironmentVariableIntValue("CALVERO_FAILPOINTS_LONG") != 0;
}

class FailurePoints : public CalendarE2E {
 protected:
  // What both sides hold, item by item: the fields that a user sees, each
  // item with the number of its copies.
  struct TContent {
    QMap<QString, int> Outlook, Server;
    bool operator==(const TContent& AOther) const {
      return Outlook == AOther.Outlook && Server == AOther.Server;
    }
  };

  // Fields that name a copy rather than what it holds.
  static QString ContentLine(TNameValueList AFields) {
    for (const char* name : {"ID", "MD5Checksum", "OLGOID", "Owner", "Created", "Modified"})
      AFields.Remove(QLatin1String(name));
    return BuildEntry(AFields);
  }

  // The server's entries of the connection's kind.
  QList<TNameValueList> ServerList() {
    if (fFolderType == FolderTypeCalendar) return ServerEntries().values();
    TVandoraEntryList entries;
    QString error;
    const bool ok = fFolderType == FolderTypeContacts
                        ? GetContactEntries(fServer.Host(), ServerTypeVandora, false, fTeamID,
                                            fToken, entries, error)
                        : GetTaskEntries(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                                         entries, error);
    EXPECT_TRUE(ok) << error.toStdString();
    QList<TNameValueList> result;
    for (int i = 0; i < entries.Count(); ++i)
      if (entries.Get(i)->HasData()) result.append(*entries.Get(i)->SynchData());
    return result;
  }

  // The item as the server would receive it.
  std::unique_ptr<TSynchData> Record(IRDOMail* AItem) {
    const QString category = QStringLiteral("Demo Team"), marker = QStringLiteral("Demo");
    if (auto a = QueryAs<IRDOAppointmentItem>(AItem))
      return std::make_unique<TSynchAppointment>(a.get(), category, marker);
    if (auto c = QueryAs<IRDOContactItem>(AItem))
      return std::make_unique<TSynchContact>(c.get(), category, marker);
    if (auto t = QueryAs<IRDOTaskItem>(AItem))
      return std::make_unique<TSynchTask>(t.get(), category, marker);
    return nullptr;
  }

  TContent Content() {
    TContent content;
    IRDOItemsPtr items = fFolder->Items();
    for (int i = 1; i <= items->Count(); ++i)
      if (auto record = Record(items->Item(i).get()))
        ++content.Outlook[ContentLine(*ParseEntry(record->GetVandoraData()))];
    for (const TNameValueList& fields : ServerList()) ++content.Server[ContentLine(fields)];
    return content;
  }

  // How often each name is there: an item's title or a contact's last name.
  QMap<QString, int> OutlookNames() {
    QMap<QString, int> names;
    IRDOItemsPtr items = fFolder->Items();
    for (int i = 1; i <= items->Count(); ++i) {
      IRDOMailPtr item = items->Item(i);
      const auto contact = QueryAs<IRDOContactItem>(item);
      ++names[contact ? contact->LastName() : RemoveMarker(item->Subject(), "Demo")];
    }
    return names;
  }
  QMap<QString, int> ServerNames() {
    QMap<QString, int> names;
    const char* field = fFolderType == FolderTypeContacts ? "LastName" : "Title";
    for (const TNameValueList& fields : ServerList()) ++names[fields.Value(field)];
    return names;
  }

  static std::string Show(const TContent& AContent) {
    QStringList lines;
    for (const auto& [line, count] : AContent.Outlook.asKeyValueRange())
      lines << QStringLiteral("OL %1x %2").arg(count).arg(line);
    for (const auto& [line, count] : AContent.Server.asKeyValueRange())
      lines << QStringLiteral("VD %1x %2").arg(count).arg(line);
    return lines.join(QLatin1Char('\n')).toStdString();
  }

  QString SnapshotPath(const QString& AName) const {
    return fServer.TempPath(QStringLiteral("start/") + AName);
  }
  QString StoreLogPath() const { return fServer.TempPath(QStringLiteral("store.log")); }

  // A weekly series of Outlook from ADay on.
  IRDOAppointmentItemPtr NewOutlookSeries(const QString& ASubject, TDateTime ADay, double AHour,
                                          int AOccurrences) {
    IRDOAppointmentItemPtr series = NewOutlookAppointment(ASubject, ADay + AHour / 24, "Demo Team");
    IRDORecurrencePatternPtr pattern = series->GetRecurrencePattern();
    pattern->SetRecurrenceType(olRecursWeekly);
    pattern->SetPatternStartDate(ADay);
    pattern->SetInterval(1);
    pattern->SetDayOfWeekMask(1 << ((static_cast<int>(ADay) + 6) % 7));  // day 0 a Saturday
    pattern->SetOccurrences(AOccurrences);
    series->Save();
    return series;
  }

  // The start: synchronised once, then changed on both sides; kept as the
  // files of the server, the store and the application folder.
  void MakeStart() {
    Settings().Duplicates = 2;  // a duplicate takes the server's data, no question asked
    fFolder = fCalendar;
    const TDateTime day = Today();
    NewOutlookSeries("Standup", day + 1, 9, 6);
    NewOutlookAppointment("Old local", day + 3 + 15.0 / 24, "Demo Team");
    ASSERT_EQ(Run().Status, ssOk);
    // Outlook: new items (one a series), changes (one of an occurrence) and a deletion.
    NewOutlookAppointment("Local new", day + 2 + 9.0 / 24, "Demo Team");
    NewOutlookSeries("Local series", day + 1, 8, 4);
    IRDOAppointmentItemPtr review = Item("Project review");
    ASSERT_TRUE(review);
    review->SetLocation("Room 3");
    review->Save();
    IRDOAppointmentItemPtr moved = Item("Standup")->GetRecurrencePattern()->GetOccurrence(day + 8);
    moved->SetStart(day + 8 + 11.0 / 24);
    moved->SetEnd(day + 8 + 12.0 / 24);
    moved->Save();
    Item("Dentist")->Delete(dfMoveToDeletedItems);
    // The server: a new entry, a change, and two deletions (one of a series).
    InsertServerAppointment("remote@example.com", "Remote new", day + 4 + 10.0 / 24);
    SetServerField(ServerIDByTitle("Company holiday"), "Location", "Everywhere");
    for (const char* title : {"Team meeting", "Old local"})
      ASSERT_TRUE(DeleteEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                              "CalDelete", ServerIDByTitle(title)));
    // The same appointment made on both sides.
    IRDOAppointmentItemPtr twin =
        NewOutlookAppointment("Planning (Outlook)", day + 5 + 0.5, "Demo Team");
    twin->SetGlobalAppointmentID(TSynchAppointment::UIDToGlobalObjectID("twin@example.com"));
    twin->Save();
    InsertServerAppointment("twin@example.com", "Planning (server)", day + 5 + 0.5);
    SaveStart();
  }

  // The start as files, taken while nothing has the databases open.
  void SaveStart() {
    fFolderID = fFolder->EntryID();
    QDir().mkpath(SnapshotPath({}));
    fServer.Stop();
    fSession->Logoff();
    CopyDatabase(fServer.DatabaseFile(), SnapshotPath("server.sqlite"));
    CopyDatabase(fStore.ProfilePath(), SnapshotPath("profile.sqlite"));
    ASSERT_NO_FATAL_FAILURE(CopyFolder(AppFolder().chopped(1), SnapshotPath("app")));
    fSession->Logon(fStore.ProfilePath());
  }

  // Back to the start, with the server started with AArgs.
  void Restore(const QStringList& AArgs) {
    fServer.Stop();
    fSession->Logoff();
    ASSERT_NO_FATAL_FAILURE(CopyDatabase(SnapshotPath("server.sqlite"), fServer.DatabaseFile()));
    ASSERT_NO_FATAL_FAILURE(CopyDatabase(SnapshotPath("profile.sqlite"), fStore.ProfilePath()));
    const QString app = AppFolder();
    ASSERT_NO_FATAL_FAILURE(CopyFolder(SnapshotPath("app"), app.chopped(1)));
    fSession->Logon(fStore.ProfilePath());
    fFolder = fSession->GetFolderFromID(fFolderID);
    if (fFolderType == FolderTypeCalendar) fCalendar = fFolder;
    fServer.Start(QStringList{QStringLiteral("--request-log"), RequestLogPath()} + AArgs);
    EditConnection([this](TSynchFolder& f) { f.Server = fServer.Host(); });
  }

  IRDOAppointmentItemPtr Item(const QString& ATitle) {
    return OutlookItems().value(QStringLiteral("[Demo] ") + ATitle);
  }

  // One run from the start: the server started with AServerArgs and the store
  // failing by AStoreRule. AFailed names what failed (empty when nothing did).
  TRun RunFromStart(const QStringList& AServerArgs, const QByteArray& AStoreRule,
                    QString* AFailed = nullptr) {
    Restore(AServerArgs);
    const int requests = RequestLog().size();
    QFile::remove(StoreLogPath());
    qputenv("CALVERO_STORE_LOG", StoreLogPath().toUtf8());
    if (!AStoreRule.isEmpty()) qputenv("CALVERO_STORE_FAIL", AStoreRule);
    TRun run = Run();
    qunsetenv("CALVERO_STORE_FAIL");
    qunsetenv("CALVERO_STORE_LOG");
    fRequests = RequestLog().mid(requests);
    fWrites = Lines(StoreLogPath());
    if (AFailed) {
      for (const QString& line : fRequests) {
        const QJsonObject entry = QJsonDocument::fromJson(line.toUtf8()).object();
        if (entry.contains("fault"))
          *AFailed = entry.value("fields").toObject().value("Action").toString();
      }
      for (const QString& line : fWrites)
        if (!line.section(' ', 2, 2).startsWith("ok")) *AFailed = line.section(' ', 3);
    }
    // A rule fails only its N-th request: the clean runs use the same server
    // unless a rule is still to fire (the run ended before its request).
    const qsizetype faults =
        std::count_if(fRequests.begin(), fRequests.end(),
                      [](const QString& ALine) { return ALine.contains("\"fault\""); });
    if (faults < AServerArgs.count("--fail")) RestartServer();
    return run;
  }

  // Clean runs until one finds nothing to do; returns how many changed something.
  int Settle() {
    for (int runs = 0; runs < 4; ++runs) {
      TRun run = Run();
      EXPECT_EQ(run.Status, ssOk) << run.Error.toStdString();
      if (run.Status == ssOk && Total(run.Results) == 0 &&
          run.Results.OLFailed + run.Results.VDFailed == 0)
        return runs;
    }
    ADD_FAILURE() << "still changing after four clean runs";
    return 4;
  }

  // The run from the start with one failure, then clean runs: what the failed
  // run reported, and where both sides end.
  void Check(const QString& ALabel, const QStringList& AServerArgs, const QByteArray& AStoreRule) {
    SCOPED_TRACE(ALabel.toStdString());
    QString failed;
    TRun run = RunFromStart(AServerArgs, AStoreRule, &failed);
    const int failures = run.Results.OLFailed + run.Results.VDFailed;
    const bool reported = run.Status != ssOk || failures > 0;
    // A failure that the run could go past: it did all its work, and the next
    // run finds nothing left to do.
    const TContent after = reported ? TContent() : Content();
    const int runs = Settle();
    std::printf("[ points   ] %-28s %-24s -> status %d, %d failed, settled by %d run(s)\n",
                qPrintable(ALabel), qPrintable(failed.left(24)), run.Status, failures, runs);
    if (!reported) {
      EXPECT_TRUE(after == fAfterReference) << "a run that lost work reported success\n"
                                            << Show(after);
      EXPECT_EQ(runs, 0) << "a run that left work for the next reported success";
    }
    EXPECT_TRUE(fApp.Bridge.Questions.isEmpty()) << "no question may stop a run";
    const TContent end = Content();
    EXPECT_TRUE(end == fExpected) << Show(end) << "\n---- expected:\n" << Show(fExpected);
  }

  // A contact or task connection to the team's folder of that kind, synchronised once.
  void Connect(int AFolderType, int ADefaultFolder) {
    Settings().Duplicates = 2;
    fFolderType = AFolderType;
    fFolder = fSession->GetDefaultFolder(ADefaultFolder);
    fConfigID = AddConnection(SynchTypeTwoWay, "Demo Team", true, fFolder.get(), AFolderType);
    ASSERT_EQ(Run().Status, ssOk);
  }
  IRDOMailPtr NamedItem(const QString& AName) {
    IRDOItemsPtr items = fFolder->Items();
    for (int i = 1; i <= items->Count(); ++i) {
      IRDOMailPtr item = items->Item(i);
      const auto contact = QueryAs<IRDOContactItem>(item);
      if ((contact ? contact->LastName() : RemoveMarker(item->Subject(), "Demo")) == AName)
        return item;
    }
    return {};
  }
  QString ServerIDOf(const QString& AName) {
    TVandoraEntryList entries;
    QString error;
    if (fFolderType == FolderTypeContacts)
      GetContactEntries(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, entries, error);
    else
      GetTaskEntries(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, entries, error);
    const char* field = fFolderType == FolderTypeContacts ? "LastName" : "Title";
    for (int i = 0; i < entries.Count(); ++i)
      if (entries.Get(i)->HasData() && entries.Get(i)->SynchData()->Value(field) == AName)
        return entries.Get(i)->SynchID;
    return {};
  }
  // The server's side of a contact or task connection, as another client writes it.
  void ServerWrite(const char* AAction, const QString& AID, TNameValueList AFields) {
    const QString action = (fFolderType == FolderTypeContacts ? "Con" : "Task") + QString(AAction);
    AFields.Remove("ID");
    AFields.Remove("MD5Checksum");
    AFields.Remove("Capabilities");
    AFields.Remove("SynchStatus");
    QString id, checksum;
    bool ok = false;
    if (action.endsWith("Insert"))
      ok = InsertEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, action,
                       BuildEntry(AFields), {}, 0, 0, id, checksum);
    else if (action.endsWith("Update"))
      ok = UpdateEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, action, AID,
                       BuildEntry(AFields), {}, 0, 0, checksum);
    else
      ok = DeleteEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, action, AID);
    ASSERT_TRUE(ok) << action.toStdString();
  }
  TNameValueList ServerFields(const QString& AName) {
    for (const TNameValueList& fields : ServerList())
      if (fields.Value(fFolderType == FolderTypeContacts ? "LastName" : "Title") == AName)
        return fields;
    return {};
  }

  void MakeContactStart() {
    ASSERT_NO_FATAL_FAILURE(Connect(FolderTypeContacts, olFolderContacts));
    auto add = [&](const QString& AFirst, const QString& ALast, const QString& AMail) {
      auto c = QueryAs<IRDOContactItem>(fFolder->Items()->Add(olContactItem));
      c->SetFirstName(AFirst);
      c->SetLastName(ALast);
      c->SetEmail1Address(AMail);
      c->SetCategories("Demo Team");
      c->Save();
    };
    // Outlook: a new contact, a change, a deletion.
    add("Nina", "Neumann", "nina@example.com");
    auto lee = QueryAs<IRDOContactItem>(NamedItem("Lee"));
    ASSERT_TRUE(lee);
    lee->SetCompanyName("Acme Ltd");
    lee->Save();
    NamedItem("Miller")->Delete(dfMoveToDeletedItems);
    // The server: a new contact, a change, a deletion.
    TNameValueList remote;
    remote.SetValue("FirstName", "Rita");
    remote.SetValue("LastName", "Remote");
    remote.SetValue("Sensitivity", "0");
    ASSERT_NO_FATAL_FAILURE(ServerWrite("Insert", {}, remote));
    TNameValueList schmidt = ServerFields("Schmidt");
    schmidt.SetValue("Company", "Schmidt GmbH");
    ASSERT_NO_FATAL_FAILURE(ServerWrite("Update", ServerIDOf("Schmidt"), schmidt));
    ASSERT_NO_FATAL_FAILURE(ServerWrite("Delete", ServerIDOf("Weiss"), {}));
    // The same person added on both sides (same name and address).
    add("Tom", "Twin", "tom@example.com");
    TNameValueList twin;
    twin.SetValue("FirstName", "Tom");
    twin.SetValue("LastName", "Twin");
    twin.SetValue("EMail", "tom@example.com");
    twin.SetValue("Company", "Twin Corp");
    twin.SetValue("Sensitivity", "0");
    ASSERT_NO_FATAL_FAILURE(ServerWrite("Insert", {}, twin));
    SaveStart();
  }

  void MakeTaskStart() {
    ASSERT_NO_FATAL_FAILURE(Connect(FolderTypeTasks, olFolderTasks));
    auto add = [&](const QString& ASubject) {
      IRDOMailPtr t = fFolder->Items()->Add(olTaskItem);
      t->SetSubject(ASubject);
      t->SetCategories("Demo Team");
      t->Save();
    };
    // Outlook: a new task, a change, a deletion.
    add("Local task");
    IRDOMailPtr travel = NamedItem("Book travel");
    ASSERT_TRUE(travel);
    travel->SetBody("Train, not plane");
    travel->Save();
    NamedItem("Order office supplies")->Delete(dfMoveToDeletedItems);
    // The server: a new task, a change, a deletion.
    TNameValueList remote;
    remote.SetValue("Title", "Remote task");
    ASSERT_NO_FATAL_FAILURE(ServerWrite("Insert", {}, remote));
    TNameValueList renew = ServerFields("Renew certificates");
    renew.SetValue("Description", "Before the end of the month");
    ASSERT_NO_FATAL_FAILURE(ServerWrite("Update", ServerIDOf("Renew certificates"), renew));
    ASSERT_NO_FATAL_FAILURE(ServerWrite("Delete", ServerIDOf("Prepare quarterly report"), {}));
    // The same task made on both sides: tasks have no key, so they stay two.
    add("Call Anna");
    TNameValueList twin;
    twin.SetValue("Title", "Call Anna");
    twin.SetValue("PercentComplete", "0");
    twin.SetValue("Importance", "1");
    ASSERT_NO_FATAL_FAILURE(ServerWrite("Insert", {}, twin));
    SaveStart();
  }

  // The run from the start without a failure, then with each failure point;
  // AArrived must be there once on both sides after it, ATwice twice, AGone on
  // neither.
  void Campaign(const QStringList& AArrived, const QStringList& AGone,
                const QStringList& ATwice = {}) {
    fReference = RunFromStart({}, {});
    ASSERT_EQ(fReference.Status, ssOk) << fReference.Error.toStdString();
    ASSERT_EQ(fReference.Results.OLFailed + fReference.Results.VDFailed, 0);
    const QStringList requests = fRequests;
    int saves = 0, deletions = 0;
    for (const QString& line : fWrites) (line.startsWith("save ") ? saves : deletions)++;
    fAfterReference = Content();
    EXPECT_EQ(Settle(), 0) << "the run without a failure leaves nothing for the next";
    fExpected = Content();
    // The start's changes all arrived once on both sides.
    const QMap<QString, int> outlook = OutlookNames(), server = ServerNames();
    for (const QString& name : AArrived) {
      EXPECT_EQ(outlook.value(name), 1) << name.toStdString();
      EXPECT_EQ(server.value(name), 1) << name.toStdString();
    }
    for (const QString& name : ATwice) {
      EXPECT_EQ(outlook.value(name), 2) << name.toStdString();
      EXPECT_EQ(server.value(name), 2) << name.toStdString();
    }
    for (const QString& name : AGone) {
      EXPECT_FALSE(outlook.contains(name)) << name.toStdString();
      EXPECT_FALSE(server.contains(name)) << name.toStdString();
    }
    EXPECT_EQ(fExpected.Outlook.size(), fExpected.Server.size()) << Show(fExpected);
    std::printf("[ points   ] a run of %lld requests, %d saves and %d deletions in Outlook\n",
                static_cast<long long>(requests.size()), saves, deletions);
    ASSERT_GE(requests.size(), 5);
    ASSERT_GE(saves, 5);
    ASSERT_GE(deletions, 2);

    const QStringList serverKinds = {"http500", "drop,when=after", "truncate"};
    QList<QStringList> serverPoints;  // the --fail options of one run
    for (int i = 1; i <= requests.size(); ++i)
      for (const QString& kind : serverKinds)
        serverPoints.append({"--fail", QStringLiteral("%1,nth=%2").arg(kind).arg(i)});
    QStringList storePoints;
    for (const auto& [operation, count] : {std::pair{"save", saves}, {"delete", deletions}})
      for (int i = 1; i <= count; ++i)
        for (const char* moment : {"", ":after"})
          storePoints.append(QStringLiteral("%1:%2%3").arg(operation).arg(i).arg(moment));
    const qsizetype single = serverPoints.size();
    if (LongMode()) {
      for (qsizetype a = 0; a < single; ++a)
        for (qsizetype b = a + 3 - a % 3; b < single; ++b)  // b fails a later request
          serverPoints.append(serverPoints[a] + serverPoints[b]);
      const QStringList singles = storePoints;
      for (qsizetype a = 0; a < singles.size(); ++a)
        for (qsizetype b = a + 2 - a % 2; b < singles.size(); ++b)
          storePoints.append(singles[a] + QLatin1Char(',') + singles[b]);
    }
    for (const QStringList& args : serverPoints) {
      QStringList rules;
      for (qsizetype i = 1; i < args.size(); i += 2) rules << args[i];
      Check(rules.join(QLatin1Char(' ')), args, {});
    }
    for (const QString& rule : storePoints) Check(rule, {}, rule.toUtf8());
  }

  // The connection's folder: the calendar, the contacts or the tasks.
  IRDOFolderPtr fFolder;
  int fFolderType = FolderTypeCalendar;
  QString fFolderID;
  QStringList fRequests, fWrites;
  TRun fReference;
  TContent fAfterReference, fExpected;
};

TEST_F(FailurePoints, EveryRequestSaveAndDeletionOfACalendarRunMayFail) {
  ASSERT_NO_FATAL_FAILURE(MakeStart());
  Campaign({"Local new", "Local series", "Remote new", "Planning (server)", "Project review"},
           {"Dentist", "Team meeting", "Old local", "Planning (Outlook)"});
}

TEST_F(FailurePoints, EveryRequestSaveAndDeletionOfAContactRunMayFail) {
  ASSERT_NO_FATAL_FAILURE(MakeContactStart());
  Campaign({"Neumann", "Remote", "Twin", "Lee", "Schmidt"}, {"Miller", "Weiss"});
}

TEST_F(FailurePoints, EveryRequestSaveAndDeletionOfATaskRunMayFail) {
  ASSERT_NO_FATAL_FAILURE(MakeTaskStart());
  Campaign({"Local task", "Remote task", "Book travel", "Renew certificates"},
           {"Order office supplies", "Prepare quarterly report"}, {"Call Anna"});
}

}  // namespace
