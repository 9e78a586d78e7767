/*
 * Turns synchronisation results and planned actions into terminal text and JSON. Texts maps each
 * action code to one record that holds both the fixed English tokens for JSON and the English and
 * German words for text, so ActionLine and ActionJson describe an action the same way.
 * CounterLines and ResultsJson read the same TSynchResults counters, one for people and one for
 * machines. OutcomeToken reduces a run's status and failure counts to a single word.
 */
#include "RunOutput.h"

#include <QJsonArray>

#include "DateTimeValue.h"

#include "CommandLine.h"
#include "SynchList.h"

// Both direction lines always appear, even when every counter is zero. The OL counters belong to
// the Server -> Outlook line and the VD counters to the Outlook -> Server line. For example,
// OLAdded 2 and OLChanged 1 print "Server -> Outlook: 2 added, 1 changed, 0 deleted".
QString CounterLines(const TSynchResults& r) {
  QString text = T("Server -> Outlook: %1 added, %2 changed, %3 deleted\n"
                   "Outlook -> Server: %4 added, %5 changed, %6 deleted",
                   "Server -> Outlook: %1 hinzugefügt, %2 aktualisiert, %3 gelöscht\n"
                   "Outlook -> Server: %4 hinzugefügt, %5 aktualisiert, %6 gelöscht")
                     .arg(r.OLAdded)
                     .arg(r.OLChanged)
                     .arg(r.OLDeleted)
                     .arg(r.VDAdded)
                     .arg(r.VDChanged)
                     .arg(r.VDDeleted);
  // The duplicates line is left out when nothing was skipped. FailedText is appended only when a
  // write failed in either direction, so a run without duplicates or failures prints just two
  // lines.
  if (r.OLDuplicated != 0)
    text += T("\nDuplicates skipped: %1", "\nDuplikate übersprungen: %1").arg(r.OLDuplicated);
  if (r.OLFailed + r.VDFailed != 0) text += QLatin1Char('\n') + FailedText(r);
  return text;
}

namespace {
// Direction, Change and Reason are the language-independent tokens written to JSON; the En/De
// pairs are the words shown in text lines.
struct TActionTexts {
  const char* Direction;
  const char* Change;
  const char* Reason;
  const char* ChangeEn;
  const char* ChangeDe;
  const char* ReasonEn;
  const char* ReasonDe;
};

TActionTexts Texts(int AAction) {
  switch (AAction) {
    case siaOLInsert:
      return {"to-outlook",        "add", "new-on-server", "add", "hinzufügen", "new on the server",
              "neu auf dem Server"};
    case siaOLUpdate:
      return {"to-outlook",
              "update",
              "changed-on-server",
              "update",
              "aktualisieren",
              "changed on the server",
              "auf dem Server geändert"};
    case siaOLDelete:
      return {"to-outlook",
              "delete",
              "deleted-on-server",
              "delete",
              "löschen",
              "deleted on the server",
              "auf dem Server gelöscht"};
    case siaVDInsert:
      return {"to-server",      "add",           "new-in-outlook", "add", "hinzufügen",
              "new in Outlook", "neu in Outlook"};
    case siaVDUpdate:
      return {"to-server",          "update",
              "changed-in-outlook", "update",
              "aktualisieren",      "changed in Outlook",
              "in Outlook geändert"};
    case siaVDDelete:
      return {"to-server",
              "delete",
              "deleted-in-outlook",
              "delete",
              "löschen",
              "deleted in Outlook",
              "in Outlook gelöscht"};
    // Every action code other than the six inserts, updates and deletes lands here and is
    // described as linking an item already present on both sides.
    default:
      return {"both",
              "link",
              "duplicate",
              "link",
              "verknüpfen",
              "on both sides already",
              "auf beiden Seiten vorhanden"};
  }
}
}  // namespace

QString ActionLine(const TPlannedAction& AAction) {
  const TActionTexts t = Texts(AAction.Action);
  // The third label ends in a space so that all three labels are 17 characters wide and the
  // columns after them line up.
  const QString direction = QLatin1String(t.Direction) == QLatin1String("to-outlook")
                                ? QStringLiteral("Server -> Outlook")
                            : QLatin1String(t.Direction) == QLatin1String("to-server")
                                ? QStringLiteral("Outlook -> Server")
                                : QStringLiteral("Server = Outlook ");
  // The change word is padded to 13 columns, the length of the longest word, "aktualisieren", so
  // the quoted names start in one column in either language.
  QString line = QStringLiteral("  ") + direction + QStringLiteral("  ") +
                 T(t.ChangeEn, t.ChangeDe).leftJustified(13) + QLatin1Char('"') + AAction.Name +
                 QLatin1Char('"');
  // A Start of 0 is treated as no start time and adds nothing to the line.
  if (AAction.Start != 0)
    line += QLatin1Char(' ') +
            DateTimeToQDateTime(AAction.Start).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  return line + QStringLiteral(" (") + T(t.ReasonEn, t.ReasonDe) + QLatin1Char(')');
}

QJsonObject ActionJson(const TPlannedAction& AAction) {
  const TActionTexts t = Texts(AAction.Action);
  QJsonObject o{{QStringLiteral("direction"), QLatin1String(t.Direction)},
                {QStringLiteral("change"), QLatin1String(t.Change)},
                {QStringLiteral("name"), AAction.Name},
                {QStringLiteral("reason"), QLatin1String(t.Reason)}};
  // As in ActionLine, a zero Start leaves the key out entirely; here the time also carries
  // seconds.
  if (AAction.Start != 0)
    o.insert(QStringLiteral("start"),
             DateTimeToQDateTime(AAction.Start).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
  return o;
}

// Both directions carry the same four keys, and the failed counters are written even when zero,
// unlike in CounterLines.
QJsonObject ResultsJson(const TSynchResults& r) {
  return {{QStringLiteral("toOutlook"), QJsonObject{{QStringLiteral("added"), r.OLAdded},
                                                    {QStringLiteral("changed"), r.OLChanged},
                                                    {QStringLiteral("deleted"), r.OLDeleted},
                                                    {QStringLiteral("failed"), r.OLFailed}}},
          {QStringLiteral("toServer"), QJsonObject{{QStringLiteral("added"), r.VDAdded},
                                                   {QStringLiteral("changed"), r.VDChanged},
                                                   {QStringLiteral("deleted"), r.VDDeleted},
                                                   {QStringLiteral("failed"), r.VDFailed}}},
          {QStringLiteral("unreadable"), QJsonArray::fromStringList(r.Unreadable)},
          {QStringLiteral("duplicatesSkipped"), r.OLDuplicated},
          {QStringLiteral("changes"), ChangeCount(r)}};
}

// ssOk is split by failures: a single failed write in either direction makes it "partial".
// ssDryRun counts as "dry-run" only when AAskedDryRun is set, otherwise as "unanswered". Any
// status not listed yields "failed".
QString OutcomeToken(TSynchStatus AStatus, const TSynchResults& AResults, bool AAskedDryRun) {
  switch (AStatus) {
    case ssOk:
      return AResults.OLFailed + AResults.VDFailed > 0 ? QStringLiteral("partial")
                                                       : QStringLiteral("ok");
    case ssDryRun:
      return AAskedDryRun ? QStringLiteral("dry-run") : QStringLiteral("unanswered");
    case ssBusy:
      return QStringLiteral("busy");
    case ssDamagedList:
      return QStringLiteral("damaged-list");
    case ssMassDeletion:
      return QStringLiteral("mass-deletion-refused");
    default:
      return QStringLiteral("failed");
  }
}
