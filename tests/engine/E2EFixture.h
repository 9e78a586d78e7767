#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include "../common/TestAppFolder.h"
#include "EngineHarness.h"
#include "FieldCodec.h"
#include "ServerProcess.h"
#include "StoreFixture.h"
#include "SynchManagerCore.h"
#include "Vandora.h"

// One end-to-end scenario: a real vandora-server with the seeded demo team, a
// temporary embedded store, a temporary application folder and a calendar
// connection between them. Runs go through the manager core as the client's
// would, on worker threads that report to this (main) thread.
class CalendarE2E : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      static int argc = 1;
      static char name[] = "test_engine_e2e";
      static char* argv[] = {name, nullptr};
      new QCoreApplication(argc, argv);
    }
  }

  void SetUp() override {
    TTempStore::Loader();
    fTeamID = fServer.SeedDemo(QStringLiteral("Demo Team"), QStringLiteral("alice"), kPassword);
    fServer.Start({QStringLiteral("--request-log"), RequestLogPath()});
    fSession = fStore.NewSession();
    fCalendar = fSession->GetDefaultFolder(olFolderCalendar);
    InitAppFolder();
    fConfigID = AddConnection(SynchTypeTwoWay, QStringLiteral("Demo Team"), true);
  }

  // Starts the server again with other options (a new port, which the
  // connection is told).
  void RestartServer(const QStringList& AArgs = {}) {
    fServer.Stop();
    fServer.Start(QStringList{QStringLiteral("--request-log"), RequestLogPath()} + AArgs);
    EditConnection([this](TSynchFolder& f) { f.Server = fServer.Host(); });
  }

  // What a run could change: every item of the calendar (entry ID and
  // modification time) and every server entry (ID and checksum).
  QMap<QString, QString> Snapshot() {
    QMap<QString, QString> result;
    IRDOItemsPtr items = fCalendar->Items();
    for (int i = 1; i <= items->Count(); ++i) {
      IRDOMailPtr item = items->Item(i);
      result.insert(QStringLiteral("OL ") + item->EntryID(),
                    QString::number(item->LastModificationTime(), 'f', 9));
    }
    for (const auto& [id, fields] : ServerEntries().asKeyValueRange())
      result.insert(QStringLiteral("VD ") + id, fields.Value(QStringLiteral("MD5Checksum")));
    return result;
  }

  QString RequestLogPath() const { return fServer.TempPath(QStringLiteral("requests.log")); }

  // Logs in as the wizard does and stores a connection to the store's calendar
  // (or to the given folder of that type).
  QString AddConnection(int ASynchType, const QString& ACategory, bool AAllowDelete,
                        IRDOFolder* AFolder = nullptr, int AFolderType = FolderTypeCalendar,
                        const QString& AMarker = QStringLiteral("Demo")) {
    QString resServer, resTeamID, error, server, teamID, teamName, userName, autoLogin;
    int resType = 0;
    EXPECT_TRUE(ResolveTeam(fServer.Host(), ServerTypeVandora, false, fTeamID, resServer, resType,
                            resTeamID, error))
        << error.toStdString();
    EXPECT_TRUE(LoginTeam(resServer, resType, false, resTeamID, fUser, kPassword, server, teamID,
                          teamName, userName, autoLogin, error))
        << error.toStdString();
    fToken = autoLogin;
    TCalendarConnection connection;
    connection.Server = server;
    connection.ServerType = resType;
    connection.TeamID = teamID;
    connection.TeamName = teamName;
    connection.AutoLogin = autoLogin;
    connection.UserName = userName;
    connection.Category = ACategory;
    connection.Marker = AMarker;
    connection.SynchType = ASynchType;
    connection.AllowDelete = AAllowDelete;
    connection.FolderType = AFolderType;
    return SaveCalendarConnection(AFolder ? AFolder : fCalendar.get(), connection);
  }

  // Changes the stored connection.
  template <class F>
  void EditConnection(F AChange) {
    TSynchFolder f(fConfigID, ConfigFileName(AppFolder(), fConfigID));
    AChange(f);
    f.Save();
  }

  using TRun = TRunOutcome;

  TRun Run(bool IsDryRun = false) {
    TRun run = RunConnection(fConfigID, IsDryRun);
    EXPECT_TRUE(run.Ended) << "the run did not end";
    return run;
  }

  static int Total(const TSynchResults& r) { return ChangeCount(r, true); }

  // A new server appointment of one hour (UID, title, start).
  void InsertServerAppointment(const QString& AUID, const QString& ATitle, TDateTime AStart) {
    QString id, checksum;
    ASSERT_TRUE(InsertEntry(
        fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, QStringLiteral("CalInsert"),
        BuildEntry(AppointmentEntry(AUID, ATitle, AStart)), {}, 0, 0, id, checksum));
  }

  // Changes one field of a server entry as another client would.
  void SetServerField(const QString& AID, const QString& AName, const QString& AValue) {
    TNameValueList fields = ServerEntries().value(AID);
    fields.SetValue(AName, AValue);
    fields.Remove(QStringLiteral("ID"));
    fields.Remove(QStringLiteral("MD5Checksum"));
    QString checksum;
    ASSERT_TRUE(UpdateEntry(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken,
                            QStringLiteral("CalUpdate"), AID, BuildEntry(fields), {}, 0, 0,
                            checksum));
  }

  // Every entry of the team in the window, by ID (a listing without known entries).
  QMap<QString, TNameValueList> ServerEntries() {
    TVandoraEntryList entries;
    QString error;
    const QString from = TSynchTime::ToString(Today() - Settings().CalendarDaysBefore).left(8);
    const QString to = TSynchTime::ToString(Today() + Settings().CalendarDaysAfter).left(8);
    EXPECT_TRUE(GetCalendarEntries(fServer.Host(), ServerTypeVandora, false, fTeamID, fToken, false,
                                   from, to, entries, error))
        << error.toStdString();
    return EntriesByID(entries);
  }

  // The entries of a listing that carry data, by ID.
  static QMap<QString, TNameValueList> EntriesByID(const TVandoraEntryList& AEntries) {
    QMap<QString, TNameValueList> result;
    for (int i = 0; i < AEntries.Count(); ++i)
      if (AEntries.Get(i)->HasData())
        result.insert(AEntries.Get(i)->SynchID, *AEntries.Get(i)->SynchData());
    return result;
  }

  QString ServerIDByTitle(const QString& ATitle) {
    const auto entries = ServerEntries();
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->Value(QStringLiteral("Title")) == ATitle) return it.key();
    return {};
  }

  // The appointments of the calendar, by subject.
  QMap<QString, IRDOAppointmentItemPtr> OutlookItems() {
    QMap<QString, IRDOAppointmentItemPtr> result;
    IRDOItemsPtr items = fCalendar->Items();
    for (int i = 1; i <= items->Count(); ++i)
      if (auto a = QueryAs<IRDOAppointmentItem>(items->Item(i))) result.insert(a->Subject(), a);
    return result;
  }

  IRDOAppointmentItemPtr NewOutlookAppointment(const QString& ASubject, TDateTime AStart,
                                               const QString& ACategories) {
    IRDOAppointmentItemPtr a =
        QueryAs<IRDOAppointmentItem>(fCalendar->Items()->Add(olAppointmentItem));
    a->SetSubject(ASubject);
    a->SetStart(AStart);
    a->SetEnd(AStart + 1.0 / 24);
    a->SetCategories(ACategories);
    a->Save();
    return a;
  }

  QByteArray StateFile() const { return fApp.Read(fConfigID + QStringLiteral(".dat")); }

  QStringList RequestLog() const {
    QFile f(RequestLogPath());
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  }

  static inline const QString kPassword = QStringLiteral("pw-Demo-4711");
  TTestAppFolder fApp;
  TTempStore fStore;
  TServerProcess fServer;
  QString fTeamID, fToken, fConfigID;
  QString fUser = QStringLiteral("alice");
  IRDOSessionPtr fSession;
  IRDOFolderPtr fCalendar;
};
