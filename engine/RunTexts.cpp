/*
 * Builds the user-facing texts of a run: change counts, tool tips, failed writes, final status
 * messages, the run lock's busy message, progress titles and mass-deletion prompts. Most choose
 * between an English and a German form through GetLangText, while ResultToolTip stays German.
 * ResultText and ResultToolTip take their numbers from ChangeCount and FailedText, and
 * StatusErrorText passes on a detail that its callers build, such as a BusyText or a
 * MassDeletionDescription.
 */
#include "RunTexts.h"

#include <QFileInfo>

#include "Settings.h"

// Adds the six added, changed and deleted counters of both sides; failed writes never count, and
// duplicates count only with AWithDuplicates.
int ChangeCount(const TSynchResults& r, bool AWithDuplicates) {
  return r.OLAdded + r.OLChanged + r.OLDeleted + r.VDAdded + r.VDChanged + r.VDDeleted +
         (AWithDuplicates ? r.OLDuplicated : 0);
}

QString ResultText(const TSynchResults& r) {
  // Duplicates are left out here: OLAdded 2, VDChanged 1 and OLDuplicated 4 give a total of 3, so
  // "3 changes".
  const int total = ChangeCount(r);
  if (total == 0)
    return GetLangText(QStringLiteral("No changes"), QStringLiteral("Keine Änderungen"));
  if (total == 1) return GetLangText(QStringLiteral("1 change"), QStringLiteral("1 Änderung"));
  return QString::number(total) +
         GetLangText(QStringLiteral(" changes"), QStringLiteral(" Änderungen"));
}

// The first line counts the Outlook-side counters and the second the server-side ones, joined by
// CRLF.
QString ResultToolTip(const TSynchResults& r) {
  QString text = QStringLiteral("Server -> Client: %1 hinzugefügt, %2 aktualisiert, %3 gelöscht")
                     .arg(r.OLAdded)
                     .arg(r.OLChanged)
                     .arg(r.OLDeleted) +
                 CRLF +
                 QStringLiteral("Server <- Client: %1 hinzugefügt, %2 aktualisiert, %3 gelöscht")
                     .arg(r.VDAdded)
                     .arg(r.VDChanged)
                     .arg(r.VDDeleted);
  // The duplicates line and the failed line appear only when their counters are nonzero, so a
  // clean run has just two lines.
  if (r.OLDuplicated != 0)
    text += CRLF + QStringLiteral("Duplikate übersprungen: ") + QString::number(r.OLDuplicated);
  if (r.OLFailed + r.VDFailed != 0) text += CRLF + FailedText(r);
  return text;
}

// Returns an empty string when no write failed, so callers may append it without checking first.
QString FailedText(const TSynchResults& r) {
  if (r.OLFailed + r.VDFailed == 0) return QString();
  QString text = GetLangText(QStringLiteral("Failed: %1 in Outlook, %2 on the server (the next "
                                            "run tries again)"),
                             QStringLiteral("Gescheitert: %1 in Outlook, %2 auf dem Server (der "
                                            "nächste Lauf versucht es erneut)"))
                     .arg(r.OLFailed)
                     .arg(r.VDFailed);
  if (!r.Unreadable.isEmpty()) {
    // A long list is cut: the connection log names every entry.
    constexpr qsizetype kNamed = 10;
    // At most ten IDs are named: with 13 unreadable entries the first ten are listed, followed by
    // " and 3 more".
    QString ids = r.Unreadable.mid(0, kNamed).join(QStringLiteral(", "));
    if (r.Unreadable.size() > kNamed)
      ids += GetLangText(QStringLiteral(" and %1 more"), QStringLiteral(" und %1 weitere"))
                 .arg(r.Unreadable.size() - kNamed);
    text += GetLangText(QStringLiteral("; server entries that could not be read: "),
                        QStringLiteral("; Servereinträge, die nicht gelesen werden konnten: ")) +
            ids;
  }
  return text;
}

// The result depends only on AStatus; ADetail is used only by ssMassDeletion, ssBusy and
// ssConnectFailed.
QString StatusErrorText(TSynchStatus AStatus, const QString& ADetail, const QString& AStoreName,
                        const QString& AFolderName, const QString& AListFilename) {
  switch (AStatus) {
    case ssDamagedList: {
      const QString copy = AListFilename + QStringLiteral(".damaged");
      // The copy is mentioned only when a list name is given and "<list>.damaged" exists as a
      // regular file.
      const bool hasCopy = !AListFilename.isEmpty() && QFileInfo(copy).isFile();
      return GetLangText(QStringLiteral("The synchronization state \"%1\" is damaged; nothing was "
                                        "changed.%2 To start this connection afresh, delete "
                                        "\"%1\" and synchronize again."),
                         QStringLiteral("Der Synchronisationsstand \"%1\" ist beschädigt; es "
                                        "wurde nichts geändert.%2 Um diese Verbindung neu zu "
                                        "beginnen, löschen Sie \"%1\" und synchronisieren Sie "
                                        "erneut."))
          .arg(AListFilename, hasCopy ? GetLangText(QStringLiteral(" A copy was kept as \"%1\"."),
                                                    QStringLiteral(" Eine Kopie liegt in \"%1\"."))
                                            .arg(copy)
                                      : QString());
    }
    case ssMassDeletion:
      return ADetail + GetLangText(QStringLiteral(" Nothing was changed; synchronize again and "
                                                  "confirm to delete them."),
                                   QStringLiteral(" Es wurde nichts geändert; synchronisieren Sie "
                                                  "erneut und bestätigen Sie das Löschen."));
    case ssBusy:
      // A BusyText from the caller is preferred, since it names the holder; the generic sentence
      // is used only without one.
      if (!ADetail.isEmpty()) return ADetail;
      return GetLangText(QStringLiteral("This connection is being synchronized by another run; "
                                        "it was not started again."),
                         QStringLiteral("Diese Verbindung wird gerade von einem anderen Lauf "
                                        "synchronisiert; sie wurde nicht erneut gestartet."));
    case ssMissingOutlook:
      return GetLangText(QStringLiteral("No Outlook installed!"),
                         QStringLiteral("Kein Outlook installiert!"));
    case ssMissingFolder:
      return GetLangText(QStringLiteral("Invalid folder "), QStringLiteral("Ungültiger Ordner ")) +
             QLatin1Char('"') + AStoreName + QStringLiteral(": ") + AFolderName + QLatin1Char('"');
    case ssWrongOutlook:
      return GetLangText(QStringLiteral("Wrong Outlook Version!"),
                         QStringLiteral("Falsche Outlook Version!"));
    case ssConnectFailed:
      if (!ADetail.isEmpty()) return ADetail;
      return GetLangText(QStringLiteral("Internet connection failed"),
                         QStringLiteral("Internetverbindung gescheitert!"));
    case ssOutlookReadFailed:
      return GetLangText(QStringLiteral("Outlook read access failed."),
                         QStringLiteral("Outlook Lesezugriff gescheitert."));
    case ssOutlookWriteFailed:
      return GetLangText(QStringLiteral("Outlook write access failed."),
                         QStringLiteral("Outlook Schreibzugriff gescheitert."));
    case ssOutlookRedemptionFailed:
      return GetLangText(QStringLiteral("Outlook DLL access failed."),
                         QStringLiteral("Outlook DLL-Zugriff gescheitert."));
    case ssOutlookSearchFailed:
      return GetLangText(QStringLiteral("Outlook search failed."),
                         QStringLiteral("Outlook Suchanfrage gescheitert."));
    case ssOutlookDeleteFailed:
      return GetLangText(QStringLiteral("Outlook delete failed."),
                         QStringLiteral("Outlook Löschzugriff gescheitert."));
    case ssOk:
    case ssDryRun:
      // Successful and dry runs produce no error text, so an empty string means there is nothing
      // to report.
      break;
  }
  return QString();
}

QString BusyText(const TRunLockHolder& AHolder) {
  // An Error on the holder means the lock file could not be made at all, which is reported instead
  // of another run.
  if (!AHolder.Error.isEmpty())
    return GetLangText(QStringLiteral("The lock file \"%1\" of this connection cannot be made "
                                      "(%2); it was not started."),
                       QStringLiteral("Die Sperrdatei \"%1\" dieser Verbindung kann nicht "
                                      "angelegt werden (%2); sie wurde nicht gestartet."))
        .arg(AHolder.LockFile, AHolder.Error);
  QString holder;
  // The process part appears only for a holder that names a process, for example "process 4711 on
  // "pc" since 2024-01-01 10:00:00, ". Without one, only the lock file is named.
  if (AHolder.Pid > 0) {
    holder =
        GetLangText(QStringLiteral("process %1 on \"%2\""), QStringLiteral("Prozess %1 auf \"%2\""))
            .arg(AHolder.Pid)
            .arg(AHolder.Host);
    // Since is printed in local time and only when it is valid.
    if (AHolder.Since.isValid())
      holder += GetLangText(QStringLiteral(" since "), QStringLiteral(" seit ")) +
                AHolder.Since.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    holder += QStringLiteral(", ");
  }
  holder += GetLangText(QStringLiteral("lock file \"%1\""), QStringLiteral("Sperrdatei \"%1\""))
                .arg(AHolder.LockFile);
  return GetLangText(QStringLiteral("This connection is being synchronized by another run (%1); "
                                    "it was not started again."),
                     QStringLiteral("Diese Verbindung wird gerade von einem anderen Lauf "
                                    "synchronisiert (%1); sie wurde nicht erneut gestartet."))
      .arg(holder);
}

QString DryRunText() {
  return GetLangText(QStringLiteral("Dry run! Nothing changed."),
                     QStringLiteral("Testlauf! Nichts geändert."));
}

// Only these two titles are translated; any other title, such as one naming the side being read,
// is returned unchanged.
QString ProgressTitleText(const QString& ATitle) {
  // "Outlook..." and "vandora..." name the side being read and stay as they are.
  if (ATitle == QLatin1String("Starting..."))
    return GetLangText(ATitle, QStringLiteral("Wird gestartet..."));
  if (ATitle == QLatin1String("synchronizing..."))
    return GetLangText(ATitle, QStringLiteral("synchronisiere..."));
  return ATitle;
}

QString MassDeletionDescription(const TMassDeletion& ADeletions, int AFolderType) {
  // The kinds in the forms that follow "of": "von 20 Terminen".
  QString english, german;
  // Any folder type other than calendar or contacts gets the task words.
  switch (AFolderType) {
    case FolderTypeCalendar:
      english = QStringLiteral("appointments");
      german = QStringLiteral("Terminen");
      break;
    case FolderTypeContacts:
      english = QStringLiteral("contacts");
      german = QStringLiteral("Kontakten");
      break;
    default:
      english = QStringLiteral("tasks");
      german = QStringLiteral("Aufgaben");
      break;
  }
  QStringList parts;
  // Only sides whose deletions exceed the limit are named. With 20 of 25 appointments deleted in
  // Outlook alone, the text reads "This synchronization would delete 20 of 25 appointments in
  // Outlook."
  if (ADeletions.OLExceeds())
    parts << GetLangText(QStringLiteral("%1 of %2 %3 in Outlook"),
                         QStringLiteral("%1 von %2 %3 in Outlook"))
                 .arg(ADeletions.OLDeleted)
                 .arg(ADeletions.OLItems)
                 .arg(GetLangText(english, german));
  if (ADeletions.VDExceeds())
    parts << GetLangText(QStringLiteral("%1 of %2 %3 on the server"),
                         QStringLiteral("%1 von %2 %3 auf dem Server"))
                 .arg(ADeletions.VDDeleted)
                 .arg(ADeletions.VDItems)
                 .arg(GetLangText(english, german));
  // When both sides exceed the limit, their parts are joined by " and " into one sentence.
  const QString joined = parts.join(GetLangText(QStringLiteral(" and "), QStringLiteral(" und ")));
  return GetLangText(QStringLiteral("This synchronization would delete %1."),
                     QStringLiteral("Diese Synchronisation würde %1 löschen."))
      .arg(joined);
}

QString MassDeletionQuestion(const QString& ADescription) {
  // The description is followed by the usual causes of such deletions and the yes-or-no question
  // for the user.
  return ADescription +
         GetLangText(QStringLiteral(" This happens when the team was emptied on the server, the "
                                    "folder was cleared or the synchronization state was lost. "
                                    "Delete them?"),
                     QStringLiteral(" Das geschieht, wenn das Team auf dem Server geleert, der "
                                    "Ordner geleert oder der Synchronisationsstand verloren "
                                    "wurde. Sollen sie gelöscht werden?"));
}
