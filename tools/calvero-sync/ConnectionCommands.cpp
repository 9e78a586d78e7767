// calvero-sync remove-connection, login and edit-connection: what the client
// does with a connection's row, from a terminal.
#include <QFile>
#include <QRegularExpression>

#include "CalveroError.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ConnectionSetup.h"
#include "ExitCodes.h"
#include "Log.h"
#include "RedemptionLoader.h"
#include "RunLock.h"
#include "RunTexts.h"
#include "Settings.h"
#include "SyncHelpers.h"
#include "SynchList.h"
#include "SynchManagerCore.h"
#include "Synchronizer.h"

namespace {

// The run lock of the connection, so that no run of it (from here or from the
// client) is cut short or overwrites the change. False, and said why, when
// another run holds it.
bool LockConnection(TRunLock& ALock) {
  // TryLock either takes the lock or leaves it with its holder; the lock is held until the
  // TRunLock object goes out of scope, so callers keep it alive across the file writes that
  // follow.
  if (ALock.TryLock()) return true;
  Err() << "calvero-sync: " << BusyText(ALock.Holder()) << Qt::endl;
  return false;
}

QString YesNo(bool AValue) {
  return AValue ? T("yes", "ja") : T("no", "nein");
}

// Prints the connection's settings as a single line on standard output, with the direction,
// ParticipantOnly and AllowDelete in the language of the settings; the marker and category are
// quoted so that an empty one shows as "".
void PrintConnection(const TSynchFolder& AFolder) {
  Out() << AFolder.ConfigID << ": "
        << (AFolder.SynchType == SynchTypeOneWay ? T("one-way", "einseitig")
                                                 : T("two-way", "beidseitig"))
        << T(", marker \"%1\", category \"%2\"", ", Markierung \"%1\", Kategorie \"%2\"")
               .arg(AFolder.OutlookMarker, AFolder.Category)
        << T(", participant only: ", ", nur Teilnahme: ") << YesNo(AFolder.ParticipantOnly)
        << T(", may delete on the server: ", ", darf auf dem Server löschen: ")
        << YesNo(AFolder.AllowDelete)
        << T(", access \"%1\"", ", Berechtigungen \"%1\"").arg(AFolder.AccessString) << Qt::endl;
}

}  // namespace

int RemoveConnectionCommand(const QStringList& AArgs) {
  TCommandArgs a(
      QStringLiteral("remove-connection"),
      T("Removes a connection with its state files. Its items in the Outlook folder\n"
        "are kept or deleted, as chosen; the server is not touched.",
        "Entfernt eine Verbindung mit ihren Zustandsdateien. Ihre Einträge im Outlook\n"
        "Ordner bleiben oder werden gelöscht, wie gewählt; der Server bleibt unberührt."));
  a.AddPositional(QStringLiteral("CONFIGID"),
                  T("The connection (calvero-sync list).", "Die Verbindung (calvero-sync list)."));
  a.AddOption({QStringLiteral("keep-items")}, T("Keeps the connection's items in Outlook.",
                                                "Behält die Einträge der Verbindung in Outlook."));
  a.AddOption({QStringLiteral("delete-items")},
              T("Deletes the connection's items from Outlook.",
                "Löscht die Einträge der Verbindung aus Outlook."));
  // Parse returns false only after it has printed the help, and asking for help is not an error,
  // so the command ends with ecOk.
  if (!a.Parse(AArgs)) return ecOk;
  const bool keep = a.IsSet(QStringLiteral("keep-items"));
  const bool remove = a.IsSet(QStringLiteral("delete-items"));
  // A single equality check rejects both wrong cases: neither option given (false == false) and
  // both given (true == true).
  if (keep == remove)
    a.Fail(T("Give either --keep-items or --delete-items",
             "Geben Sie entweder --keep-items oder --delete-items an"));
  const TSynchFolder folder = LoadConnection(a.Positional(0));
  // The state list's filename does two jobs here: it is the path the run lock is keyed on, and it
  // names the state files removed further down.
  const QString listFile = TSynchManagerCore::GetFilenameSynchList(folder.ConfigID);
  // The lock is taken before anything is deleted and is held until the function returns, so the
  // connection file and the state files are removed together while no run can use them.
  TRunLock lock(listFile);
  if (!LockConnection(lock)) return ecBusy;
  // With --keep-items, Outlook is never opened; only the connection file and the state files below
  // are removed.
  if (remove) {
    // The connection stays when its items cannot be removed, so that nothing
    // it knows is lost; the command can be given again.
    try {
      // The session is logged on only for this removal, and only when --delete-items was given.
      IRDOSessionPtr session = RedemptionLoader().new_RDOSession();
      session->Logon();
      RemoveConnectionItems(session.get(), &folder, listFile);
    } catch (const std::exception& e) {
      Err() << "calvero-sync: "
            << T("The items could not be removed from Outlook: ",
                 "Die Einträge konnten nicht aus Outlook entfernt werden: ")
            << ErrorMessage(e) << Qt::endl;
      return ecFailed;
    }
  }
  // A failed remove counts only when the file still exists, so a connection file that is already
  // gone does not stop the state files from being removed. An error raised here leaves every state
  // file in place.
  if (!QFile::remove(folder.Filename) && QFile::exists(folder.Filename))
    throw ECalveroError(T("The connection file \"%1\" cannot be removed",
                          "Die Verbindungsdatei \"%1\" kann nicht entfernt werden")
                            .arg(folder.Filename));
  // The state files are removed only after the connection file is gone; if removing the connection
  // file throws, they are kept.
  TSynchList::RemoveFiles(listFile);
  Err() << T("Connection %1 removed.", "Verbindung %1 entfernt.").arg(folder.ConfigID) << Qt::endl;
  return ecOk;
}

int LoginCommand(const QStringList& AArgs) {
  TCommandArgs a(
      QStringLiteral("login"),
      T("Logs in to the connection's team again and stores the new token, as the\n"
        "wizard's \"Edit login\" does (after the server asked to log in again).\n"
        "Server, team and folder stay.",
        "Meldet sich erneut beim Team der Verbindung an und speichert das neue Token,\n"
        "wie \"Login bearbeiten\" im Assistenten (nachdem der Server eine neue Anmeldung\n"
        "verlangt hat). Server, Team und Ordner bleiben."));
  a.AddPositional(QStringLiteral("CONFIGID"),
                  T("The connection (calvero-sync list).", "Die Verbindung (calvero-sync list)."));
  a.AddOption({QStringLiteral("user")},
              T("The user name (default: the stored one).",
                "Der Benutzername (Vorgabe: der gespeicherte)."),
              QStringLiteral("NAME"));
  AddPasswordOptions(a);
  a.AddOption({QStringLiteral("http")}, T("Plain HTTP from now on.", "Ab jetzt einfaches HTTP."));
  a.AddOption({QStringLiteral("https")}, T("HTTPS from now on.", "Ab jetzt HTTPS."));
  if (!a.Parse(AArgs)) return ecOk;
  // --http and --https set UseSSL in opposite directions, so giving both is refused before the
  // connection is loaded.
  if (a.IsSet(QStringLiteral("http")) && a.IsSet(QStringLiteral("https")))
    a.Fail(T("Give --http or --https, not both", "Geben Sie --http oder --https an, nicht beide"));
  TSynchFolder folder = LoadConnection(a.Positional(0));
  TLoginInput login;
  login.Server = folder.Server;
  login.ServerType = folder.ServerType;
  // An explicit option wins; without one, the stored setting stays. For example, --https on a
  // connection stored with UseSSL false gives true.
  login.UseSSL = a.IsSet(QStringLiteral("http"))    ? false
                 : a.IsSet(QStringLiteral("https")) ? true
                                                    : folder.UseSSL;
  login.Team = folder.TeamID;
  // Required makes an explicitly given but empty --user a usage error; when --user is left out,
  // the stored name is used.
  login.UserName =
      a.IsSet(QStringLiteral("user")) ? a.Required(QStringLiteral("user")) : folder.UserName;
  // A Kestrana connection's profile is looked up again and brings its own token.
  login.RefreshProfile = folder.ServerType == ServerTypeKestrana && !folder.KsProfile->ID.isEmpty();
  login.ProfileID = folder.KsProfile->ID;
  TLoginResult result;
  // The password login happens before the lock is taken, so the lock is held only while the result
  // is applied and saved. A failed login changes nothing and returns ecFailed.
  if (!LoginWithPassword(login, a, result)) return ecFailed;
  TRunLock lock(TSynchManagerCore::GetFilenameSynchList(folder.ConfigID));
  if (!LockConnection(lock)) return ecBusy;
  // ApplyLogin changes only the in-memory folder; nothing reaches the connection file until Save
  // runs on the next line.
  ApplyLogin(folder, result, login.UseSSL);
  folder.Save();
  Err() << T("Connection %1: logged in to team %2 as %3.",
             "Verbindung %1: beim Team %2 als %3 angemeldet.")
               .arg(folder.ConfigID, folder.TeamName, folder.UserName)
        << Qt::endl;
  return ecOk;
}

int EditConnectionCommand(const QStringList& AArgs) {
  TCommandArgs a(
      QStringLiteral("edit-connection"),
      T("Changes what the connection wizard lets a user change of an existing\n"
        "connection. Server, team, kind, folder and category stay; \"login\" renews\n"
        "the login. Prints the connection's settings afterwards.",
        "Ändert, was der Verbindungsassistent an einer bestehenden Verbindung ändern\n"
        "lässt. Server, Team, Art, Ordner und Kategorie bleiben; \"login\" erneuert die\n"
        "Anmeldung. Gibt danach die Einstellungen der Verbindung aus."));
  a.AddPositional(QStringLiteral("CONFIGID"),
                  T("The connection (calvero-sync list).", "Die Verbindung (calvero-sync list)."));
  a.AddOption({QStringLiteral("direction")},
              T("Two-way, or one-way to Outlook (one-way never deletes on the server).",
                "Beidseitig oder einseitig nach Outlook (einseitig löscht nie auf dem Server)."),
              QStringLiteral("two-way|one-way"));
  a.AddOption({QStringLiteral("marker")},
              T("The marker before titles in Outlook (empty: none; not for contacts).",
                "Die Markierung vor Titeln in Outlook (leer: keine; nicht für Kontakte)."),
              QStringLiteral("M"));
  a.AddOption({QStringLiteral("participant-only")},
              T("Only appointments I take part in (calendars).",
                "Nur Termine, an denen ich teilnehme (Kalender)."),
              QStringLiteral("yes|no"));
  a.AddOption({QStringLiteral("allow-delete")},
              T("Entries may be deleted on the server (two-way only).",
                "Einträge dürfen auf dem Server gelöscht werden (nur beidseitig)."),
              QStringLiteral("yes|no"));
  a.AddOption({QStringLiteral("access")},
              T("Access rights of new server entries: GROUP=RW,... with R and W 0 or 1 "
                "(two-way only; empty: the server's default).",
                "Berechtigungen neuer Server-Einträge: GRUPPE=RW,... mit R und W 0 oder 1 "
                "(nur beidseitig; leer: die Vorgabe des Servers)."),
              QStringLiteral("ACCESS"));
  if (!a.Parse(AArgs)) return ecOk;
  const QStringList yesNo = {QStringLiteral("yes"), QStringLiteral("no")};
  // OneOf gives an empty string when the option is missing and fails on any other value, so an
  // empty value below means "leave as is".
  const QString direction =
      a.OneOf(QStringLiteral("direction"), {QStringLiteral("two-way"), QStringLiteral("one-way")});
  const QString participant = a.OneOf(QStringLiteral("participant-only"), yesNo);
  const QString allowDelete = a.OneOf(QStringLiteral("allow-delete"), yesNo);
  const bool marker = a.IsSet(QStringLiteral("marker"));
  const bool access = a.IsSet(QStringLiteral("access"));
  // --marker and --access count as given even when their value is empty, because emptying them is
  // a change of its own (no marker, the server's default).
  if (direction.isEmpty() && participant.isEmpty() && allowDelete.isEmpty() && !marker && !access)
    a.Fail(T("Nothing to change: give at least one option",
             "Nichts zu ändern: geben Sie mindestens eine Option an"));
  // Accepts comma-separated GROUP=RW pairs, where each R and W is 0 or 1 and a group has no "=",
  // "," or whitespace. For example, "Team=10,Board=01" passes and "Team=1" fails; an empty value
  // passes as zero pairs.
  static const QRegularExpression accessForm(QStringLiteral("^([^=,\\s]+=[01][01](,|$))*$"));
  if (access && !accessForm.match(a.Value(QStringLiteral("access"))).hasMatch())
    a.Fail(T("--access must be GROUP=RW entries separated by commas, R and W 0 or 1",
             "--access muss aus GRUPPE=RW Einträgen bestehen, durch Kommas getrennt, R und W 0 "
             "oder 1"));

  // The connection is loaded only after the checks that need nothing but the command line, so a
  // malformed option fails without reading the file.
  TSynchFolder folder = LoadConnection(a.Positional(0));
  // The new direction is applied before the checks below, so they test the type the connection
  // will have. For example, "--direction one-way --allow-delete yes" is refused even when the
  // connection is stored as two-way.
  if (!direction.isEmpty())
    ApplySynchType(folder,
                   direction == QLatin1String("one-way") ? SynchTypeOneWay : SynchTypeTwoWay);
  const bool oneWay = folder.SynchType == SynchTypeOneWay;
  // The contacts check applies even to an empty --marker value.
  if (marker && folder.FolderType == FolderTypeContacts)
    a.Fail(T("Contacts carry no marker", "Kontakte tragen keine Markierung"));
  if (!participant.isEmpty() && folder.FolderType != FolderTypeCalendar)
    a.Fail(T("--participant-only applies to calendar connections",
             "--participant-only gilt für Kalender-Verbindungen"));
  // "--allow-delete no" is accepted on a one-way connection; only "yes" or any --access value is
  // refused there. Because a.Fail throws, no change made above, ApplySynchType included, is ever
  // saved.
  if ((allowDelete == QLatin1String("yes") || access) && oneWay)
    a.Fail(T("A one-way connection neither deletes on the server nor gives access rights",
             "Eine einseitige Verbindung löscht weder auf dem Server noch vergibt sie "
             "Berechtigungen"));
  // Leading and trailing spaces are cut from the marker; the access string is stored exactly as it
  // was checked.
  if (marker) folder.OutlookMarker = a.Value(QStringLiteral("marker")).trimmed();
  if (!participant.isEmpty()) folder.ParticipantOnly = participant == QLatin1String("yes");
  if (!allowDelete.isEmpty()) folder.AllowDelete = allowDelete == QLatin1String("yes");
  if (access) folder.AccessString = a.Value(QStringLiteral("access"));

  // The lock is taken only for the save, after every check has passed, so a refused command line
  // never waits on a running sync.
  TRunLock lock(TSynchManagerCore::GetFilenameSynchList(folder.ConfigID));
  if (!LockConnection(lock)) return ecBusy;
  folder.Save();
  // The settings are printed from the object that was just saved, not read back from the file.
  PrintConnection(folder);
  return ecOk;
}
