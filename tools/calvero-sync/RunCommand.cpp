// calvero-sync run: one connection or all of them, as the manager runs them.
#include <QCoreApplication>
#include <QTimer>

#include "CalveroError.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "HeadlessManager.h"
#include "Settings.h"
#include "SyncHelpers.h"
#include "TerminalBridge.h"

int RunCommand(const QStringList& AArgs) {
  TCommandArgs a(
      QStringLiteral("run"),
      T("Synchronises one connection, or all of them in two passes (contact connections\n"
        "first, then calendars and tasks). Prints each connection's result and counters.",
        "Synchronisiert eine Verbindung oder alle in zwei Durchgängen (zuerst die\n"
        "Kontakt-Verbindungen, dann Kalender und Aufgaben). Gibt das Ergebnis und die\n"
        "Zähler jeder Verbindung aus."));
  a.AddPositional(QStringLiteral("CONFIGID"),
                  T("The connection (calvero-sync list); without it every connection runs.",
                    "Die Verbindung (calvero-sync list); ohne sie laufen alle Verbindungen."),
                  true);
  a.AddOption({QStringLiteral("dry-run")},
              T("Changes nothing; shows what a run would do (needs CONFIGID).",
                "Ändert nichts; zeigt, was ein Lauf täte (braucht CONFIGID)."));
  a.AddOption({QStringLiteral("answer")},
              T("The answer to the duplicates question when nobody is at the terminal.",
                "Die Antwort auf die Duplikat-Frage, wenn niemand am Terminal ist."),
              QStringLiteral("yes|no|cancel"));
  if (!a.Parse(AArgs)) return ecOk;
  const QString answer =
      a.OneOf(QStringLiteral("answer"),
              {QStringLiteral("yes"), QStringLiteral("no"), QStringLiteral("cancel")});
  const QString id = a.Positional(0);
  const bool dryRun = a.IsSet(QStringLiteral("dry-run"));
  if (id.isEmpty() && dryRun)
    a.Fail(T("A dry run is made for one connection: give its CONFIGID",
             "Ein Testlauf gilt einer Verbindung: geben Sie ihre CONFIGID an"));
  const int fixed = answer == QLatin1String("yes")  ? mrYes
                    : answer == QLatin1String("no") ? mrNo
                    : answer.isEmpty()              ? 0
                                                    : mrCancel;
  static TTerminalBridge bridge(fixed);
  SetUserInterfaceBridge(&bridge);

  THeadlessManager manager;
  if (!id.isEmpty() && !manager.HasFolder(id))
    throw ECalveroError(T("No connection %1 (calvero-sync list shows them)",
                          "Keine Verbindung %1 (calvero-sync list zeigt sie)")
                            .arg(id));
  if (!manager.HasFolders()) {
    Err() << T("No connections. Add one with: calvero-sync add-connection ...",
               "Keine Verbindungen. Legen Sie eine an mit: calvero-sync add-connection ...")
          << Qt::endl;
    return ecFailed;
  }
  manager.LogOnOutlook();
  QObject::connect(&manager, &TSynchManagerCore::RunFinished, QCoreApplication::instance(),
                   &QCoreApplication::quit, Qt::QueuedConnection);
  QTimer::singleShot(0, &manager, [&] {
    if (id.isEmpty())
      manager.StartSynch(true);
    else
      manager.StartSynch(id, dryRun);
  });
  QCoreApplication::exec();

  int exitCode = ecOk;
  for (const auto& info : manager.Folders()) {
    if (!id.isEmpty() && info->Folder->ConfigID != id) continue;
    const TSynchFolder& f = *info->Folder;
    QString line = f.ConfigID + QLatin1Char(' ') + f.FolderName + QStringLiteral(": ");
    if (!info->Started) {
      exitCode = WorseExitCode(exitCode, ecFailed);
      Out() << line
            << T("not synchronised (no synchroniser for %1 connections)",
                 "nicht synchronisiert (kein Synchronisierer für %1-Verbindungen)")
                   .arg(KindName(f.FolderType))
            << Qt::endl;
      continue;
    }
    const bool failed = info->Status != ssOk && info->Status != ssDryRun;
    if (failed) {
      exitCode = WorseExitCode(exitCode, info->Status == ssBusy          ? ecBusy
                                         : info->Status == ssDamagedList ? ecDamagedList
                                                                         : ecFailed);
      line += T("Cancelled!", "Abgebrochen!") + QLatin1Char(' ') + info->Error;
    } else {
      line += ResultText(info->Results);
      if (info->Status == ssDryRun) line += QStringLiteral(" (") + DryRunText() + QLatin1Char(')');
      // A run that was no dry run ends as one when the duplicates question was cancelled.
      if (info->Status == ssDryRun && !dryRun)
        exitCode = WorseExitCode(exitCode, ecUnanswered);
      else if (info->Results.OLFailed + info->Results.VDFailed > 0)
        exitCode = WorseExitCode(exitCode, ecPartial);
    }
    Out() << line << Qt::endl;
    if (!failed)
      Out() << ResultToolTip(info->Results).replace(CRLF, QStringLiteral("\n")) << Qt::endl;
  }
  manager.LogOffOutlook();
  return exitCode;
}
