#include "RunTexts.h"

#include "Settings.h"

int ChangeCount(const TSynchResults& r, bool AWithDuplicates) {
  return r.OLAdded + r.OLChanged + r.OLDeleted + r.VDAdded + r.VDChanged + r.VDDeleted +
         (AWithDuplicates ? r.OLDuplicated : 0);
}

QString ResultText(const TSynchResults& r) {
  const int total = ChangeCount(r);
  if (total == 0)
    return GetLangText(QStringLiteral("No changes"), QStringLiteral("Keine Änderungen"));
  if (total == 1) return GetLangText(QStringLiteral("1 change"), QStringLiteral("1 Änderung"));
  return QString::number(total) +
         GetLangText(QStringLiteral(" changes"), QStringLiteral(" Änderungen"));
}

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
  if (r.OLDuplicated != 0)
    text += CRLF + QStringLiteral("Duplikate übersprungen: ") + QString::number(r.OLDuplicated);
  return text;
}

QString StatusErrorText(TSynchStatus AStatus, const QString& AVandoraError,
                        const QString& AStoreName, const QString& AFolderName) {
  switch (AStatus) {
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
      if (!AVandoraError.isEmpty()) return AVandoraError;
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
      break;
  }
  return QString();
}

QString DryRunText() {
  return GetLangText(QStringLiteral("Dry run! Nothing changed."),
                     QStringLiteral("Testlauf! Nichts geändert."));
}
