// calvero-sync run: one connection or all of them, as the manager runs them.
#include <unistd.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <cstdio>

#include "CalveroError.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "HeadlessManager.h"
#include "Log.h"
#include "RunOutput.h"
#include "Settings.h"
#include "SyncHelpers.h"
#include "TerminalBridge.h"

namespace {

// The exit code of one connection's outcome.
int ExitCodeOf(const TSynchManagerCore::TFolderInfo& AInfo, bool AAskedDryRun) {
  // A connection that never started, for example one of a kind with no synchroniser, counts as
  // failed.
  if (!AInfo.Started) return ecFailed;
  switch (AInfo.Status) {
    case ssOk:
      // For example, OLFailed 0 with VDFailed 2 gives ecPartial; only when no single write failed
      // on either side is it ecOk.
      return AInfo.Results.OLFailed + AInfo.Results.VDFailed > 0 ? ecPartial : ecOk;
    case ssDryRun:
      // A real run ends as a dry run when the duplicates question was cancelled.
      return AAskedDryRun ? ecOk : ecUnanswered;
    case ssBusy:
      return ecBusy;
    case ssDamagedList:
      return ecDamagedList;
    case ssMassDeletion:
      return ecMassDeletionRefused;
    // Any other status, ssConnectFailed included, is a failure.
    default:
      return ecFailed;
  }
}

QString UnansweredText() {
  return T(
      "Nothing was exchanged: duplicates were found and the question what to do with "
      "them stayed unanswered (no terminal). Answer it with --answer yes|no, or run on a "
      "terminal.",
      "Es wurde nichts ausgetauscht: Dubletten wurden gefunden und die Frage, was mit ihnen "
      "geschehen soll, blieb unbeantwortet (kein Terminal). Beantworten Sie sie mit "
      "--answer yes|no oder starten Sie auf einem Terminal.");
}

}  // namespace

int RunCommand(const QStringList& AArgs) {
  TCommandArgs a(
      QStringLiteral("run"),
      T("Synchronises one connection, or all of them in two passes (contact connections\n"
        "first, then calendars and tasks). Prints each connection's result and counters;\n"
        "a dry run also lists every action it would take.",
        "Synchronisiert eine Verbindung oder alle in zwei Durchgängen (zuerst die\n"
        "Kontakt-Verbindungen, dann Kalender und Aufgaben). Gibt das Ergebnis und die\n"
        "Zähler jeder Verbindung aus; ein Testlauf listet auch jede geplante Aktion."));
  a.AddPositional(QStringLiteral("CONFIGID"),
                  T("The connection (calvero-sync list); without it every connection runs.",
                    "Die Verbindung (calvero-sync list); ohne sie laufen alle Verbindungen."),
                  true);
  a.AddOption({QStringLiteral("dry-run")},
              T("Changes nothing; lists what a run would do (needs CONFIGID).",
                "Ändert nichts; listet, was ein Lauf täte (braucht CONFIGID)."));
  a.AddOption({QStringLiteral("answer")},
              T("The answer to the duplicates question when nobody is at the terminal.",
                "Die Antwort auf die Duplikat-Frage, wenn niemand am Terminal ist."),
              QStringLiteral("yes|no|cancel"));
  a.AddOption({QStringLiteral("json")},
              T("The outcome as JSON on standard output, with every action taken or planned.",
                "Das Ergebnis als JSON auf der Standardausgabe, mit jeder ausgeführten oder "
                "geplanten Aktion."));
  a.AddOption({QStringLiteral("q"), QStringLiteral("quiet")}, T("Errors only.", "Nur Fehler."));
  a.AddOption({QStringLiteral("v"), QStringLiteral("verbose")},
              T("Copies the connection log to standard error.",
                "Kopiert das Verbindungsprotokoll auf die Standardfehlerausgabe."));
  a.AddOption({QStringLiteral("progress")},
              T("Progress lines on standard error even when it is no terminal.",
                "Fortschrittszeilen auf der Standardfehlerausgabe, auch wenn sie kein Terminal "
                "ist."));
  a.AddOption({QStringLiteral("allow-mass-delete")},
              T("Lets the run delete more than half of the items of one side (and more than\n"
                "ten); without it such a run changes nothing and ends with code 7.",
                "Erlaubt dem Lauf, mehr als die Hälfte der Einträge einer Seite (und mehr als\n"
                "zehn) zu löschen; ohne sie ändert ein solcher Lauf nichts und endet mit 7."));
  if (!a.Parse(AArgs)) return ecOk;
  // The answer is checked before anything is loaded, so a wrong value is a usage error.
  const QString answer =
      a.OneOf(QStringLiteral("answer"),
              {QStringLiteral("yes"), QStringLiteral("no"), QStringLiteral("cancel")});
  const QString id = a.Positional(0);
  const bool dryRun = a.IsSet(QStringLiteral("dry-run"));
  const bool json = a.IsSet(QStringLiteral("json"));
  const bool quiet = a.IsSet(QStringLiteral("quiet"));
  if (quiet && a.IsSet(QStringLiteral("verbose")))
    a.Fail(T("Give -q or -v, not both", "Geben Sie -q oder -v an, nicht beide"));
  // A dry run for every connection is refused, which is why --dry-run needs CONFIGID.
  if (id.isEmpty() && dryRun)
    a.Fail(T("A dry run is made for one connection: give its CONFIGID",
             "Ein Testlauf gilt einer Verbindung: geben Sie ihre CONFIGID an"));
  // The answer is mapped to a fixed result: yes to mrYes, no to mrNo, cancel to mrCancel, and no
  // answer to 0.
  const int fixed = answer == QLatin1String("yes")  ? mrYes
                    : answer == QLatin1String("no") ? mrNo
                    : answer.isEmpty()              ? 0
                                                    : mrCancel;
  // Static storage keeps the bridge alive until the program ends, beyond the return of this
  // function, while its address is registered.
  static TTerminalBridge bridge(fixed, a.IsSet(QStringLiteral("allow-mass-delete")));
  SetUserInterfaceBridge(&bridge);

  THeadlessManager manager;
  // The single-connection check comes first, so "run X" with no connections stored reports that X
  // is unknown rather than that there are none.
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
  // Progress mode is chosen as follows: -q shows none, --progress shows lines, and an interactive
  // standard error without -v shows the in-place line. Otherwise there is none, since -v already
  // echoes the log there.
  if (!quiet) {
    if (a.IsSet(QStringLiteral("progress")))
      manager.SetProgressMode(THeadlessManager::pmLines);
    else if (isatty(STDERR_FILENO) && !a.IsSet(QStringLiteral("verbose")))
      manager.SetProgressMode(THeadlessManager::pmInPlace);
  }
  if (a.IsSet(QStringLiteral("verbose")))
    // Workers log on their own threads while the main thread writes the
    // progress through Err(): a line goes out whole through stdio, whose
    // stream has a lock of its own, never through the main thread's stream.
    SetFolderLogEcho([](const QString& AConfigID, const QString& ALine) {
      const QByteArray line = (AConfigID + QLatin1Char(' ') + ALine + QLatin1Char('\n')).toUtf8();
      std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
      std::fflush(stderr);
    });
  // The actions are noted only when they are shown.
  manager.SetCollectPlan(dryRun || json);
  // Outlook is logged on once for every connection of this call and logged off at the end, after
  // the results have been printed.
  manager.LogOnOutlook();
  // The quit is queued, so it reaches the event loop even when RunFinished is emitted before exec
  // has started running events.
  QObject::connect(&manager, &TSynchManagerCore::RunFinished, QCoreApplication::instance(),
                   &QCoreApplication::quit, Qt::QueuedConnection);
  // The start waits until exec is running its event loop; the lambda captures locals by reference,
  // and they live until exec returns.
  QTimer::singleShot(0, &manager, [&] {
    if (id.isEmpty())
      manager.StartSynch(true);
    else
      manager.StartSynch(id, dryRun);
  });
  // This blocks until RunFinished has quit the loop, so every connection's outcome is final below.
  QCoreApplication::exec();
  // The log echo is removed before any result is written.
  SetFolderLogEcho({});

  // The exit code starts at ecOk and takes the worse one at each step. For example, ecPartial and
  // then ecBusy give ecBusy, since ecBusy ranks 5 against 2.
  int exitCode = ecOk;
  QJsonArray connections;
  for (const auto& info : manager.Folders()) {
    // With a CONFIGID given, only that connection is reported, even though the manager knows them
    // all.
    if (!id.isEmpty() && info->Folder->ConfigID != id) continue;
    const TSynchFolder& f = *info->Folder;
    const int code = ExitCodeOf(*info, dryRun);
    exitCode = WorseExitCode(exitCode, code);
    const QString head = f.ConfigID + QLatin1Char(' ') + f.FolderName + QStringLiteral(": ");
    QString error = info->Error;
    // A failed connection gets its cause appended, together with a hint that names the login
    // command for switching this connection to plain HTTP.
    if (info->Status == ssConnectFailed)
      error += ConnectionCause(info->ConnectionFailure,
                               T("switch the connection to it with: calvero-sync login %1 --http",
                                 "stellen Sie die Verbindung darauf um mit: calvero-sync login %1 "
                                 "--http")
                                   .arg(f.ConfigID));
    // A connection that never started replaces any error with the reason that no synchroniser
    // exists for its kind.
    if (!info->Started)
      error = T("not synchronised (no synchroniser for %1 connections)",
                "nicht synchronisiert (kein Synchronisierer für %1-Verbindungen)")
                  .arg(KindName(f.FolderType));
    // An unanswered duplicates question replaces the error and goes to standard error in every
    // mode, JSON and -q included.
    if (code == ecUnanswered) {
      error = UnansweredText();
      // Said on standard error whatever else is shown: cron mails it.
      Err() << head << error << Qt::endl;
    }
    if (json) {
      QJsonArray actions;
      for (const auto& action : info->Plan) actions.append(ActionJson(action));
      QJsonObject o{{QStringLiteral("configId"), f.ConfigID},
                    {QStringLiteral("folder"), f.FolderName},
                    {QStringLiteral("kind"), KindName(f.FolderType)},
                    {QStringLiteral("outcome"),
                     info->Started ? OutcomeToken(info->Status, info->Results, dryRun)
                                   : QStringLiteral("failed")},
                    {QStringLiteral("exitCode"), code},
                    {QStringLiteral("results"), ResultsJson(info->Results)},
                    {QStringLiteral("actions"), actions}};
      // "error" appears only for a code that is not ecOk, and only when there is text for it.
      if (!error.isEmpty() && code != ecOk) o.insert(QStringLiteral("error"), error);
      connections.append(o);
      continue;
    }
    // These outcomes print only the cancelled line, with no counters; with -q it goes to standard
    // error instead of standard output.
    const bool failed = code == ecFailed || code == ecBusy || code == ecDamagedList ||
                        code == ecMassDeletionRefused;
    if (failed) {
      const QString line = head + T("Cancelled!", "Abgebrochen!") + QLatin1Char(' ') + error;
      (quiet ? Err() : Out()) << line << Qt::endl;
      continue;
    }
    // With -q, only partial results are printed, and they go to standard error; ok, dry-run and
    // unanswered results are suppressed here.
    if (quiet && code != ecPartial) continue;
    QString line = head + ResultText(info->Results);
    if (info->Status == ssDryRun) line += QStringLiteral(" (") + DryRunText() + QLatin1Char(')');
    QTextStream& out = quiet ? Err() : Out();
    out << line << Qt::endl;
    // The planned actions are listed only for --dry-run; the plan collected for --json is not
    // printed in this text form.
    if (dryRun)
      for (const auto& action : info->Plan) out << ActionLine(action) << Qt::endl;
    // A dry run names the deletions about which a real run would ask first.
    if (!info->MassDeletion.isEmpty()) out << info->MassDeletion << Qt::endl;
    // The counters close each connection's block, after the optional action list and the
    // mass-deletion note.
    out << CounterLines(info->Results) << Qt::endl;
  }
  // The JSON is written once, after every connection, and carries the same overall exit code that
  // the function returns.
  if (json)
    Out() << QJsonDocument(QJsonObject{{QStringLiteral("connections"), connections},
                                       {QStringLiteral("exitCode"), exitCode}})
                 .toJson(QJsonDocument::Indented);
  manager.LogOffOutlook();
  return exitCode;
}
