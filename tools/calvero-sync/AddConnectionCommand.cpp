// calvero-sync add-connection: a new connection, through the wizard's steps.
#include <memory>

#include "AppFolder.h"
#include "CalveroError.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ConnectionSetup.h"
#include "ExitCodes.h"
#include "HeadlessManager.h"
#include "Log.h"
#include "RedemptionLoader.h"
#include "Settings.h"
#include "SyncHelpers.h"
#include "SynchFolder.h"

// Returns ecOk after --help or after the connection is saved, and ecFailed when the login fails or
// the category is taken.
int AddConnectionCommand(const QStringList& AArgs) {
  TCommandArgs a(QStringLiteral("add-connection"),
                 T("Logs in to a team as the connection wizard does and stores a new connection\n"
                   "between it and an Outlook folder (never the password). Prints the new\n"
                   "connection's CONFIGID.",
                   "Meldet sich wie der Verbindungsassistent bei einem Team an und speichert eine\n"
                   "neue Verbindung zwischen ihm und einem Outlook Ordner (nie das Kennwort).\n"
                   "Gibt die CONFIGID der neuen Verbindung aus."));
  a.AddOption({QStringLiteral("server")},
              T("The server (host or host:port).", "Der Server (Host oder Host:Port)."),
              QStringLiteral("HOST[:PORT]"));
  a.AddOption({QStringLiteral("type")},
              T("1 classic Vandora server, 2 Vandora or Kestrana server.",
                "1 klassischer Vandora Server, 2 Vandora oder Kestrana Server."),
              QStringLiteral("1|2"));
  a.AddOption({QStringLiteral("http")},
              T("Plain HTTP instead of HTTPS.", "Einfaches HTTP statt HTTPS."));
  a.AddOption({QStringLiteral("team")},
              T("The team ID or customer.", "Die Team-ID oder der Mandant."),
              QStringLiteral("TEAM"));
  a.AddOption({QStringLiteral("user")}, T("The user name.", "Der Benutzername."),
              QStringLiteral("NAME"));
  AddPasswordOptions(a);
  a.AddOption({QStringLiteral("folder")},
              T("The Outlook folder: its path, name or entry ID.",
                "Der Outlook Ordner: sein Pfad, Name oder seine Entry-ID."),
              QStringLiteral("PATH-OR-ID"));
  a.AddOption(
      {QStringLiteral("kind")},
      T("What is synchronised (default calendar).", "Was synchronisiert wird (Vorgabe calendar)."),
      QStringLiteral("calendar|contacts|tasks"));
  a.AddOption({QStringLiteral("one-way")}, T("One-way to Outlook.", "Einseitig nach Outlook."));
  a.AddOption({QStringLiteral("no-delete")},
              T("Entries may not be deleted on the server.",
                "Einträge dürfen auf dem Server nicht gelöscht werden."));
  a.AddOption({QStringLiteral("category")},
              T("The Outlook category of the connection.", "Die Outlook Kategorie der Verbindung."),
              QStringLiteral("C"));
  a.AddOption(
      {QStringLiteral("marker")},
      T("The marker put before titles in Outlook.", "Die Markierung vor den Titeln in Outlook."),
      QStringLiteral("M"));
  a.AddOption({QStringLiteral("participant-only")},
              T("Only appointments I take part in (calendars).",
                "Nur Termine, an denen ich teilnehme (Kalender)."));
  a.AddOption({QStringLiteral("profile")},
              T("The sync profile (Kestrana servers; default: the first that fits).",
                "Das Sync-Profil (Kestrana Server; Vorgabe: das erste passende)."),
              QStringLiteral("ID-OR-NAME"));
  // Parse returns false only after it has printed the help, so --help ends here with ecOk; bad
  // arguments are reported inside Parse through Fail.
  if (!a.Parse(AArgs)) return ecOk;

  // The answers in the order the connection wizard asks for them, through the
  // same steps, so that both store the same connection.
  auto folder = std::make_unique<TSynchFolder>();
  // OneOf gives an empty string when --kind is absent, and the next line turns that into the
  // calendar default.
  const QString kind =
      a.OneOf(QStringLiteral("kind"),
              {QStringLiteral("calendar"), QStringLiteral("contacts"), QStringLiteral("tasks")});
  const int folderType = kind.isEmpty() ? FolderTypeCalendar : KindToFolderType(kind);
  // A missing --type gives an empty string, whose toInt is 0; Required then reports --type as
  // missing. Values other than 1 or 2 are already refused by OneOf.
  const int type =
      a.OneOf(QStringLiteral("type"), {QStringLiteral("1"), QStringLiteral("2")}).toInt();
  if (type == 0) a.Required(QStringLiteral("type"));
  // The classic server offers no task synchronisation.
  if (type == ServerTypeVandora && folderType == FolderTypeTasks)
    a.Fail(T("Tasks cannot be synchronised with a server of type 1",
             "Aufgaben können mit einem Server vom Typ 1 nicht synchronisiert werden"));
  // These checks run before the login, so a bad combination of options costs no round trip to the
  // server.
  if (folderType != FolderTypeCalendar && a.IsSet(QStringLiteral("participant-only")))
    a.Fail(T("--participant-only applies to calendar connections",
             "--participant-only gilt für Kalender-Verbindungen"));
  if (folderType == FolderTypeContacts && a.IsSet(QStringLiteral("marker")))
    a.Fail(T("Contacts carry no marker: --marker applies to calendar and task connections",
             "Kontakte tragen keine Markierung: --marker gilt für Kalender- und "
             "Aufgaben-Verbindungen"));
  folder->ServerType = type;

  TLoginInput login;
  login.Server = a.Required(QStringLiteral("server"));
  login.UseSSL = !a.IsSet(QStringLiteral("http"));
  ApplyServerScheme(login.Server, login.UseSSL);
  login.ServerType = type;
  login.Team = a.Required(QStringLiteral("team"));
  login.UserName = a.Required(QStringLiteral("user"));
  // --folder is read before the password login, so a missing folder option is reported before any
  // server contact.
  const QString folderArg = a.Required(QStringLiteral("folder"));
  TLoginResult result;
  // On a failed login, the command returns ecFailed without opening the Outlook store or writing
  // anything.
  if (!LoginWithPassword(login, a, result)) return ecFailed;
  ApplyLogin(*folder, result, login.UseSSL);
  ApplyFolderType(*folder, folderType);
  ApplySynchType(*folder, a.IsSet(QStringLiteral("one-way")) ? SynchTypeOneWay : SynchTypeTwoWay);

  IRDOSessionPtr session = RedemptionLoader().new_RDOSession();
  session->Logon();
  // FindFolder matches against folder->FolderType, which ApplyFolderType set above, so that step
  // must come before this lookup.
  const TFolderTreeEntry target = FindFolder(session.get(), folderArg, folder->FolderType);
  ApplyFolder(*folder, target.EntryID, target.StoreID, target.Name, target.StoreName);
  // Only Kestrana servers need a sync profile. Without --profile, the first profile that fits the
  // folder type is taken. With --profile, the first one whose ID or name equals the value is
  // taken, so "Team" picks the first profile that has either field equal to it.
  if (result.ServerType == ServerTypeKestrana) {
    const QString wanted = a.Value(QStringLiteral("profile"));
    bool found = false;
    for (const auto& p : ProfilesForFolderType(result.Profiles, folder->FolderType)) {
      if (!wanted.isEmpty() && p.ID != wanted && p.Name != wanted) continue;
      ApplyProfile(*folder, p);
      found = true;
      break;
    }
    if (!found)
      throw ECalveroError(T("No sync profile for %1 was found", "Kein Sync-Profil für %1 gefunden")
                              .arg(KindName(folder->FolderType)));
    RegisterLogSecret(folder->AutoLogin);
  }

  const QString category = a.Value(QStringLiteral("category"));
  {
    // Two connections on one folder must not share a category.
    THeadlessManager existing;
    // Each saved connection adds its config id, folder, store and category. The new connection
    // passes an empty config id to CategoryInUse, because it has none yet.
    std::vector<TSynchConfigUsage> usages;
    for (const auto& info : existing.Folders())
      usages.push_back({info->Folder->ConfigID, info->Folder->FolderID, info->Folder->StoreID,
                        info->Folder->Category});
    // The category is trimmed for the check, so " Team" and "Team" count as the same category.
    if (CategoryInUse(usages, QString(), folder->FolderID, category.trimmed())) {
      // The message's CRLF line ends become plain newlines for the console.
      Err() << CategoryInUseText(category.trimmed()).replace(CRLF, QStringLiteral("\n"))
            << Qt::endl;
      return ecFailed;
    }
  }
  // A one-way connection never deletes on the server, as its check box is off.
  ApplySettings(*folder, category, a.Value(QStringLiteral("marker")),
                a.IsSet(QStringLiteral("participant-only")),
                folder->SynchType == SynchTypeTwoWay && !a.IsSet(QStringLiteral("no-delete")));
  // The app folder is set up before it is used; ConfigID must be assigned before Filename, which
  // is derived from it, and Save writes to that Filename.
  InitAppFolder();
  folder->ConfigID = NewConfigID(AppFolder());
  folder->Filename = ConfigFileName(AppFolder(), folder->ConfigID);
  folder->Save();
  // Only the ConfigID goes to standard output; the summary line goes to standard error, so the
  // output holds nothing but the id.
  Out() << folder->ConfigID << Qt::endl;
  Err() << T("Connection %1: %2 <-> team %3 (%4) on %5",
             "Verbindung %1: %2 <-> Team %3 (%4) auf %5")
               .arg(folder->ConfigID, target.StoreName + QLatin1Char('/') + target.Path,
                    folder->TeamName, folder->TeamID, folder->Server)
        << Qt::endl;
  return ecOk;
}
