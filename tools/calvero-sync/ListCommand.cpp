// calvero-sync list: the stored connections with the outcome of their last run.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CommandLine.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "HeadlessManager.h"
#include "LastResult.h"
#include "RunOutput.h"
#include "Settings.h"
#include "SyncHelpers.h"

namespace {
QString KindText(int AFolderType) {
  switch (AFolderType) {
    case FolderTypeCalendar:
      return T("calendar", "Kalender");
    case FolderTypeContacts:
      return T("contacts", "Kontakte");
    case FolderTypeTasks:
      return T("tasks", "Aufgaben");
  }
  // Any folder type other than the three known ones is shown as its number.
  return QString::number(AFolderType);
}

// "never run", or the time, the result and the error of the last run.
QString LastResultText(const TLastResult& ALast) {
  if (!ALast.Known) return T("never run", "nie gelaufen");
  const QString when = ALast.When.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  // The outcome is read from the stored status and results, and the final false passes the same
  // flag as RunCommand's dryRun argument. Only "ok", "partial" and "unanswered" get text of their
  // own.
  const QString outcome = OutcomeToken(ALast.Status, ALast.Results, false);
  if (outcome == QLatin1String("ok")) return when + QLatin1Char(' ') + ResultText(ALast.Results);
  if (outcome == QLatin1String("partial"))
    return when + QLatin1Char(' ') + ResultText(ALast.Results) + QStringLiteral("; ") +
           FailedText(ALast.Results);
  if (outcome == QLatin1String("unanswered"))
    return when + QLatin1Char(' ') +
           T("nothing exchanged (duplicates question unanswered)",
             "nichts ausgetauscht (Duplikat-Frage unbeantwortet)");
  // Every other outcome is shown as cancelled with the stored error, its line breaks turned into
  // spaces so that the connection stays on one tab-separated line.
  return when + QLatin1Char(' ') + T("Cancelled!", "Abgebrochen!") + QLatin1Char(' ') +
         QString(ALast.Error).replace(QLatin1Char('\n'), QLatin1Char(' '));
}
}  // namespace

int ListCommand(const QStringList& AArgs) {
  TCommandArgs a(QStringLiteral("list"),
                 T("Lists the stored connections, one line each below a header line, with the\n"
                   "outcome of their last run.",
                   "Listet die gespeicherten Verbindungen, eine Zeile je Verbindung unter einer\n"
                   "Kopfzeile, mit dem Ergebnis ihres letzten Laufs."));
  a.AddOption({QStringLiteral("json")}, T("The list as JSON.", "Die Liste als JSON."));
  if (!a.Parse(AArgs)) return ecOk;
  // The manager is built here only to read the stored connections through Folders(); nothing is
  // synchronised.
  THeadlessManager manager;
  const bool json = a.IsSet(QStringLiteral("json"));
  // The header goes only with the tab-separated text; the JSON output has no header.
  if (!json)
    Out() << T("CONFIGID\tKIND\tFOLDER\tTEAM\tSERVER\tDIRECTION\tCATEGORY\tLAST RESULT",
               "CONFIGID\tART\tORDNER\tTEAM\tSERVER\tRICHTUNG\tKATEGORIE\tLETZTES ERGEBNIS")
          << Qt::endl;
  QJsonArray list;
  for (const auto& info : manager.Folders()) {
    const TSynchFolder& f = *info->Folder;
    const TLastResult last = LoadLastResult(TSynchManagerCore::GetFilenameSynchList(f.ConfigID));
    // The folder is shown as "Store/Folder", or just the folder name when the store name is empty.
    const QString folder =
        (f.StoreName.isEmpty() ? QString() : f.StoreName + QLatin1Char('/')) + f.FolderName;
    if (json) {
      QJsonObject o{
          {QStringLiteral("configId"), f.ConfigID},
          {QStringLiteral("kind"), KindName(f.FolderType)},
          {QStringLiteral("folder"), folder},
          {QStringLiteral("teamName"), f.TeamName},
          {QStringLiteral("teamId"), f.TeamID},
          {QStringLiteral("server"), f.Server},
          {QStringLiteral("direction"),
           f.SynchType == SynchTypeOneWay ? QStringLiteral("one-way") : QStringLiteral("two-way")},
          {QStringLiteral("category"), f.Category}};
      // A connection that never ran has no "lastRun" key at all, rather than an empty object.
      if (last.Known) {
        QJsonObject l{{QStringLiteral("when"), last.When.toString(Qt::ISODate)},
                      {QStringLiteral("outcome"), OutcomeToken(last.Status, last.Results, false)},
                      {QStringLiteral("results"), ResultsJson(last.Results)}};
        // "error" is left out when the last run stored none.
        if (!last.Error.isEmpty()) l.insert(QStringLiteral("error"), last.Error);
        o.insert(QStringLiteral("lastRun"), l);
      }
      list.append(o);
      // In JSON mode each connection only adds to the array; nothing is printed inside the loop.
      continue;
    }
    Out() << f.ConfigID << '\t' << KindText(f.FolderType) << '\t' << folder << '\t' << f.TeamName
          << " (" << f.TeamID << ")\t" << f.Server << '\t'
          << (f.SynchType == SynchTypeOneWay ? T("one-way", "einseitig")
                                             : T("two-way", "beidseitig"))
          << '\t' << f.Category << '\t' << LastResultText(last) << Qt::endl;
  }
  // The array is written once after the loop, so an empty list still prints "[]".
  if (json) Out() << QJsonDocument(list).toJson(QJsonDocument::Indented);
  return ecOk;
}
