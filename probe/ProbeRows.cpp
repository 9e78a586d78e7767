/*
 * Turns the checks' results into what each of the four rows shows: the edit texts in the user's
 * language, an Ok flag per edit and the row's verdict, plus the row's one-line text form. Each row
 * function maps one check's result to a TProbeRow through MakeRow. EditLabels gives the labels in
 * the same order as the edits, and FormatRowLine pairs them by index. A default TProbeRow (not
 * shown) is the only kind that formats as "Skipped".
 */
#include "ProbeRows.h"

#include "Settings.h"

namespace {

// Every row built here is marked Shown, so only a default-constructed TProbeRow counts as a check
// that did not run.
TProbeRow MakeRow(bool AOk, std::vector<TProbeEdit> AEdits) {
  TProbeRow row;
  row.Shown = true;
  row.Ok = AOk;
  row.Edits = std::move(AEdits);
  return row;
}

}  // namespace

// Checks are numbered 1 to 4; any other number gives an empty list, so FormatRowLine then prints
// the result with no edits.
QStringList EditLabels(int ACheck) {
  switch (ACheck) {
    case 1:
      // Declaration order: version, path, calculated, stored.
      return {
          QStringLiteral("Original Version"),
          GetLangText(QStringLiteral("Path"), QStringLiteral("Verzeichnis")),
          GetLangText(QStringLiteral("Calculated Checksum"),
                      QStringLiteral("Berechnete Prüfsumme")),
          GetLangText(QStringLiteral("Stored Checksum"), QStringLiteral("Gespeicherte Prüfsumme"))};
    case 2:
      return {QStringLiteral("Outlook Installation"),
              GetLangText(QStringLiteral("Testing Folder"), QStringLiteral("Test-Ordner"))};
    case 3:
      return {
          GetLangText(QStringLiteral("Creating new appointment"),
                      QStringLiteral("Neuen Termin erzeugen")),
          GetLangText(QStringLiteral("Changing appointment"), QStringLiteral("Termin verändern")),
          GetLangText(QStringLiteral("Reading back appointment"),
                      QStringLiteral("Termin wieder einlesen")),
          GetLangText(QStringLiteral("Deleting appointment"), QStringLiteral("Termin löschen"))};
    case 4:
      return {
          GetLangText(QStringLiteral("Internet Connection"), QStringLiteral("Internet Verbindung")),
          QStringLiteral("Server")};
  }
  return {};
}

QString ResultText(bool AOk) {
  return AOk ? QStringLiteral("Ok") : QStringLiteral("Problem");
}

// The verdict and every edit's flag follow mainExecValid alone. When the module is missing, the
// first edit says so and the other three stay empty, which keeps four edits to match the four
// labels.
TProbeRow InstallationRow(const TProbeChecks& AChecks) {
  const bool ok = AChecks.mainExecValid;
  if (!AChecks.mainExecFound) {
    return MakeRow(
        false,
        {{GetLangText(QStringLiteral("not available"), QStringLiteral("nicht verfügbar")), false},
         {QString(), false},
         {QString(), false},
         {QString(), false}});
  }
  return MakeRow(ok, {{AChecks.InstalledVersion, ok},
                      {AChecks.mainExecFilename, ok},
                      {AChecks.CalcChecksum, ok},
                      {AChecks.StoredChecksum, ok}});
}

// Only olcOk gives an ok row, and only that row shows the folder name. The default branch covers
// olcLogonFailed and any other code, so an unknown code such as 2 also reads "login failed".
TProbeRow OutlookLogonRow(int ACode, const QString& AFolderName) {
  switch (ACode) {
    case olcOk:
      return MakeRow(true, {{GetLangText(QStringLiteral("Outlook started and connected"),
                                         QStringLiteral("Outlook gestartet und verbunden")),
                             true},
                            {AFolderName, true}});
    case olcNoOutlook:
      return MakeRow(false, {{GetLangText(QStringLiteral("No Outlook installed"),
                                          QStringLiteral("Outlook ist nicht installiert")),
                              false},
                             {QString(), false}});
    case olcFolderFailed:
      return MakeRow(false, {{GetLangText(QStringLiteral("Outlook access is blocked"),
                                          QStringLiteral("Zugriff auf Outlook wird blockiert")),
                              false},
                             {QString(), false}});
    default:
      return MakeRow(false, {{GetLangText(QStringLiteral("Outlook login failed"),
                                          QStringLiteral("Outlook-Anmeldung gescheitert")),
                              false},
                             {QString(), false}});
  }
}

TProbeRow OutlookAccessRow(int ACode) {
  const QString ok = QStringLiteral("Ok");
  const QString blocked =
      GetLangText(QStringLiteral("Gets blocked!"), QStringLiteral("Wird blockiert!"));
  // Texts of insert, update, read and delete per code.
  QStringList texts;
  // Every branch sets four texts, so texts[i] below stays in range for i from 0 to 3. The default
  // branch covers oacDelete and any unknown code.
  switch (ACode) {
    case oacOk:
      texts = {ok, ok, ok, ok};
      break;
    case oacCreate:
      texts = {blocked, QString(), QString(), QString()};
      break;
    case oacDirect:
      texts = {ok,
               GetLangText(QStringLiteral("Direkt access gets blocked!"),
                           QStringLiteral("Direkter Zugriff wird blockiert!")),
               QString(), QString()};
      break;
    case oacRecord:
      texts = {
          ok,
          GetLangText(QStringLiteral("DLL gets blocked!"), QStringLiteral("DLL wird blockiert!")),
          QString(), QString()};
      break;
    case oacSearch:
      texts = {ok, ok, blocked, QString()};
      break;
    default:
      texts = {ok, ok, ok, blocked};
      break;
  }
  // The edit of the failing stage and every one after it show the problem.
  int firstProblem = 4;
  switch (ACode) {
    case oacOk:
      break;
    case oacCreate:
      firstProblem = 0;
      break;
    case oacDirect:
    case oacRecord:
      firstProblem = 1;
      break;
    case oacSearch:
      firstProblem = 2;
      break;
    default:
      firstProblem = 3;
      break;
  }
  std::vector<TProbeEdit> edits;
  for (int i = 0; i < 4; ++i) edits.push_back({texts[i], i < firstProblem});
  return MakeRow(ACode == oacOk, std::move(edits));
}

// AServer appears only in the text for a server that could not be reached. The row is ok only when
// both the internet and the server edits are.
TProbeRow InternetRow(bool AInternetOk, int AServerCode, const QString& AServer) {
  const QString internet = AInternetOk
                               ? GetLangText(QStringLiteral("Internet connection ok"),
                                             QStringLiteral("Internetverbindung ok"))
                               : GetLangText(QStringLiteral("Internet connection failed!"),
                                             QStringLiteral("Internetverbindung gescheitert!"));
  QString server;
  // Code 0 means reachable and 1 means another version; 2 and any unknown code fall to the
  // connect-failed text.
  switch (AServerCode) {
    case 0:
      server =
          GetLangText(QStringLiteral("Server connected"), QStringLiteral("Server ist erreichbar"));
      break;
    case 1:
      server = GetLangText(QStringLiteral("Unsupported Calvero version!"),
                           QStringLiteral("Nicht unterstützte Calvero Version!"));
      break;
    default:
      server =
          GetLangText(QStringLiteral("Connect to ") + AServer + QStringLiteral(" failed!"),
                      QStringLiteral("Verbindung zu ") + AServer + QStringLiteral(" gescheitert!"));
      break;
  }
  const bool serverOk = AServerCode == 0;
  return MakeRow(AInternetOk && serverOk, {{internet, AInternetOk}, {server, serverOk}});
}

// An empty AResult marks a skipped check. Otherwise the labels set how many parts follow, and
// ATexts.value(i) gives an empty text when there are fewer texts than labels.
QString FormatRowLine(int ACheck, const QString& AResult, const QStringList& ALabels,
                      const QStringList& ATexts) {
  if (AResult.isEmpty()) {
    return QString::number(ACheck) + QLatin1Char(' ') +
           GetLangText(QStringLiteral("Skipped"), QStringLiteral("Übersprungen"));
  }
  QString line = QString::number(ACheck) + QLatin1Char(' ') + AResult;
  for (int i = 0; i < ALabels.size(); ++i) {
    line += QStringLiteral(" | ") + ALabels[i] + QStringLiteral(": ") + ATexts.value(i);
  }
  return line;
}

QString FormatRowLine(int ACheck, const TProbeRow& ARow) {
  QStringList texts;
  for (const TProbeEdit& edit : ARow.Edits) texts << edit.Text;
  // A row that is not shown passes an empty result, which produces the "Skipped" line.
  return FormatRowLine(ACheck, ARow.Shown ? ResultText(ARow.Ok) : QString(), EditLabels(ACheck),
                       texts);
}
