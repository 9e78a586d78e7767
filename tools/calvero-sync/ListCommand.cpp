// calvero-sync list: the stored connections.
#include "CommandLine.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "HeadlessManager.h"
#include "Settings.h"
#include "SyncHelpers.h"

int ListCommand(const QStringList& AArgs) {
  TCommandArgs a(QStringLiteral("list"),
                 T("Lists the stored connections, one line each, below a header line.",
                   "Listet die gespeicherten Verbindungen, eine Zeile je Verbindung, unter einer "
                   "Kopfzeile."));
  if (!a.Parse(AArgs)) return ecOk;
  THeadlessManager manager;
  Out() << T("CONFIGID\tKIND\tFOLDER\tTEAM\tSERVER\tDIRECTION\tCATEGORY",
             "CONFIGID\tART\tORDNER\tTEAM\tSERVER\tRICHTUNG\tKATEGORIE")
        << Qt::endl;
  for (const auto& info : manager.Folders()) {
    const TSynchFolder& f = *info->Folder;
    Out() << f.ConfigID << '\t' << KindName(f.FolderType) << '\t'
          << (f.StoreName.isEmpty() ? QString() : f.StoreName + QLatin1Char('/')) << f.FolderName
          << '\t' << f.TeamName << " (" << f.TeamID << ")\t" << f.Server << '\t'
          << (f.SynchType == SynchTypeOneWay ? T("one-way", "einseitig")
                                             : T("two-way", "beidseitig"))
          << '\t' << f.Category << Qt::endl;
  }
  return ecOk;
}
