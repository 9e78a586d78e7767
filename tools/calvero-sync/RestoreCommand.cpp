// calvero-sync restore: the Outlook items that a run deleted or overwrote, put
// back from the connection's journal.
#include <QDateTime>

#include "CalveroError.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "Journal.h"
#include "RedemptionLoader.h"
#include "RunLock.h"
#include "RunTexts.h"
#include "SyncHelpers.h"
#include "SynchFolder.h"
#include "SynchManagerCore.h"

namespace {

// AOne for a count of one, else AMany with the count.
QString Counted(int ACount, const QString& AOne, const QString& AMany) {
  // For example, a count of 1 gives "1 item made anew", and 3 gives "3 items made anew" through
  // %1.
  return ACount == 1 ? AOne : AMany.arg(ACount);
}

QString When(const QDateTime& ATime) {
  // Times are shown in local time to the second.
  return ATime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

int RestoreCommand(const QStringList& AArgs) {
  TCommandArgs a(
      QStringLiteral("restore"),
      T("Puts back into the connection's Outlook folder the items that one run deleted or\n"
        "overwrote: an overwritten item that is still there gets its earlier content, every\n"
        "other one is made anew unless it is there again (the same entry ID, the same\n"
        "appointment, a contact with the same e-mail address and name). A run is restored\n"
        "once. The journal keeps the last ten runs that changed any.",
        "Legt die Einträge, die ein Lauf gelöscht oder überschrieben hat, wieder in den\n"
        "Outlook Ordner der Verbindung: ein überschriebener Eintrag, der noch dort ist,\n"
        "erhält seinen früheren Inhalt, jeder andere wird neu angelegt, außer er ist wieder\n"
        "da (dieselbe Eintrags-ID, derselbe Termin, ein Kontakt mit derselben E-Mail-Adresse\n"
        "und demselben Namen). Ein Lauf wird einmal wiederhergestellt. Das Journal behält\n"
        "die letzten zehn Läufe, die etwas geändert haben."));
  a.AddPositional(QStringLiteral("CONFIGID"),
                  T("The connection (calvero-sync list).", "Die Verbindung (calvero-sync list)."));
  a.AddPositional(QStringLiteral("RUN"),
                  T("The run (restore CONFIGID --list); without it the newest one.",
                    "Der Lauf (restore CONFIGID --list); ohne ihn der neueste."),
                  true);
  a.AddOption({QStringLiteral("list")},
              T("Lists the runs of the journal with their counts; restores nothing.",
                "Listet die Läufe des Journals mit ihren Zahlen; stellt nichts wieder her."));
  if (!a.Parse(AArgs)) return ecOk;
  const QString id = a.Positional(0);
  // CONFIGID is declared as not optional, but an empty value is still checked here, so a missing
  // one gets this message.
  if (id.isEmpty()) a.Fail(T("Give the connection's CONFIGID", "Geben Sie die CONFIGID an"));
  const TSynchFolder folder = LoadConnection(id);
  const QString list = TSynchManagerCore::GetFilenameSynchList(id);
  // The run names come from the journal in list order; without RUN, the last one is used.
  const QStringList runs = TJournal::Runs(list);
  if (a.IsSet(QStringLiteral("list"))) {
    for (const QString& run : runs) {
      int deleted = 0, overwritten = 0;
      for (const TJournal::TEntry& entry : TJournal::Read(list, run))
        ++(entry.Action == QLatin1String("deleted") ? deleted : overwritten);
      Out() << run << '\t'
            << T("%1 deleted, %2 overwritten", "%1 gelöscht, %2 überschrieben")
                   .arg(deleted)
                   .arg(overwritten);
      // Runs that were already restored get their restore time appended; the rest end after the
      // counts.
      const QDateTime restored = JournalRestored(list, run);
      if (restored.isValid())
        Out() << T(", restored %1", ", wiederhergestellt %1").arg(When(restored));
      Out() << Qt::endl;
    }
    // --list on an empty journal prints nothing and still returns ecOk; the empty-journal error
    // below applies only to an actual restore.
    return ecOk;
  }
  if (runs.isEmpty())
    throw ECalveroError(T("The journal of connection %1 is empty: no run deleted or overwrote "
                          "an Outlook item",
                          "Das Journal der Verbindung %1 ist leer: kein Lauf hat einen Outlook "
                          "Eintrag gelöscht oder überschrieben")
                            .arg(id));
  const QString run = a.Positional(1).isEmpty() ? runs.last() : a.Positional(1);
  // A RUN given on the command line must be one of the journal's names, or nothing is touched.
  if (!runs.contains(run))
    throw ECalveroError(T("No run \"%1\" in the journal of connection %2 (restore %2 --list "
                          "shows them)",
                          "Kein Lauf \"%1\" im Journal der Verbindung %2 (restore %2 --list "
                          "zeigt sie)")
                            .arg(run, id));
  // No run of the connection may work on the folder meanwhile.
  TRunLock lock(list);
  // As in the connection commands, the lock keeps any run of this connection off the folder while
  // items are put back.
  if (!lock.TryLock()) {
    Err() << BusyText(lock.Holder()) << Qt::endl;
    return ecBusy;
  }
  IRDOSessionPtr session = RedemptionLoader().new_RDOSession();
  session->Logon();
  const TRestoreResult result = RestoreJournal(session.get(), folder, list, run);
  session->Logoff();
  // A run that was restored earlier changes nothing and is not counted as a failure.
  if (result.RestoredBefore.isValid()) {
    Out() << T("Run %1 was restored already on %2; nothing was changed.",
               "Lauf %1 wurde bereits am %2 wiederhergestellt; es wurde nichts geändert.")
                 .arg(run, When(result.RestoredBefore))
          << Qt::endl;
    return ecOk;
  }
  QString said =
      T("Run %1: ", "Lauf %1: ").arg(run) +
      Counted(result.Created, T("1 item made anew", "1 Eintrag neu angelegt"),
              T("%1 items made anew", "%1 Einträge neu angelegt")) +
      QStringLiteral(", ") +
      Counted(result.Rewritten,
              T("1 item given its earlier content", "1 Eintrag mit seinem früheren Inhalt"),
              T("%1 items given their earlier content", "%1 Einträge mit ihrem früheren Inhalt"));
  // The "already there" part is added only when its count is not zero; the other two counts are
  // always shown, even when they are zero.
  if (result.Present)
    said += QStringLiteral(", ") +
            Counted(result.Present, T("1 item there already", "1 Eintrag schon vorhanden"),
                    T("%1 items there already", "%1 Einträge schon vorhanden"));
  Out() << said << Qt::endl;
  for (const QString& failure : result.Failed)
    Err() << T("Not restored: ", "Nicht wiederhergestellt: ") << failure << Qt::endl;
  // A single item that failed is enough to make the exit code ecFailed, even though the others
  // were restored.
  return result.Failed.isEmpty() ? ecOk : ecFailed;
}
