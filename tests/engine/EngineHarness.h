#pragma once

// Pieces that the engine's end-to-end tests and its benchmark share: a server
// appointment, a stored calendar connection and one run through the manager
// core, as the client starts it.

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

#include "AppFolder.h"
#include "Redemption.h"
#include "SynchFolder.h"
#include "SynchManagerCore.h"
#include "SynchTime.h"

// The fields of a plain server appointment of one hour in Berlin time.
inline TNameValueList AppointmentEntry(const QString& AUID, const QString& ATitle,
                                       TDateTime AStart) {
  TNameValueList fields;
  fields.SetValue(QStringLiteral("UID"), AUID);
  fields.SetValue(QStringLiteral("Sensitivity"), QStringLiteral("0"));
  fields.SetValue(QStringLiteral("Availability"), QStringLiteral("2"));
  fields.SetValue(QStringLiteral("Title"), ATitle);
  fields.SetValue(QStringLiteral("StartDateTime"), TSynchTime::ToString(AStart));
  fields.SetValue(QStringLiteral("EndDateTime"), TSynchTime::ToString(AStart + 1.0 / 24));
  fields.SetValue(QStringLiteral("Timezone"), QStringLiteral("Europe/Berlin"));
  return fields;
}

// What a connection to a calendar needs beyond the folder.
struct TCalendarConnection {
  QString Server;
  int ServerType = ServerTypeVandora;
  QString TeamID, TeamName, AutoLogin, UserName;
  QString Category, Marker;
  int SynchType = SynchTypeTwoWay;
  bool AllowDelete = true;
  int FolderType = FolderTypeCalendar;
};

// Stores the connection (of any folder type) in the application folder;
// returns its identifier.
inline QString SaveCalendarConnection(IRDOFolder* ACalendar, const TCalendarConnection& AConn) {
  InitAppFolder();
  TSynchFolder f;
  f.ConfigID = NewConfigID(AppFolder());
  f.Filename = ConfigFileName(AppFolder(), f.ConfigID);
  f.SynchType = AConn.SynchType;
  f.FolderType = AConn.FolderType;
  f.FolderID = ACalendar->EntryID();
  f.StoreID = ACalendar->StoreID();
  f.FolderName = ACalendar->Name();
  f.UseSSL = false;
  f.Server = AConn.Server;
  f.ServerType = AConn.ServerType;
  f.TeamID = AConn.TeamID;
  f.TeamName = AConn.TeamName;
  f.AutoLogin = AConn.AutoLogin;
  f.UserName = AConn.UserName;
  f.Category = AConn.Category;
  f.AllowDelete = AConn.AllowDelete;
  f.OutlookMarker = AConn.Marker;
  f.Save();
  return f.ConfigID;
}

struct TRunOutcome {
  TSynchStatus Status = ssOk;
  QString Error;
  QString MassDeletion;
  TSynchResults Results;
  bool HasResult = false;
  bool Ended = false;
  double Seconds = 0;
};

// One run of the connection on a worker thread that reports to this (main)
// thread; gives up after two minutes. AOpenOutlook replaces the manager's
// logon to Outlook when given.
inline TRunOutcome RunConnection(
    const QString& AConfigID, bool IsDryRun,
    const std::function<void(TSynchManagerCore&)>& AOpenOutlook = nullptr) {
  TSynchManagerCore manager;
  if (AOpenOutlook)
    AOpenOutlook(manager);
  else
    manager.LogOnOutlook();
  QEventLoop loop;
  QObject::connect(&manager, &TSynchManagerCore::RunFinished, &loop, &QEventLoop::quit,
                   Qt::QueuedConnection);
  QElapsedTimer clock;
  QTimer::singleShot(0, &manager, [&] {
    clock.start();
    manager.StartSynch(AConfigID, IsDryRun);
  });
  QTimer::singleShot(120000, &loop, &QEventLoop::quit);
  loop.exec();
  TRunOutcome run;
  run.Seconds = clock.nsecsElapsed() / 1e9;
  run.Ended = manager.RunningThreads() == 0;
  for (const auto& info : manager.Folders()) {
    if (info->Folder->ConfigID != AConfigID) continue;
    run.Status = info->Status;
    run.Error = info->Error;
    run.MassDeletion = info->MassDeletion;
    run.Results = info->Results;
    run.HasResult = info->HasResult;
  }
  return run;
}
