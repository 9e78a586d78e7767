/*
 * Turns the answers of a connection setup into a stored connection. CheckLogin chains ResolveTeam,
 * LoginTeam, a line-break check of the values to be stored and, for a Kestrana server,
 * LoadProfiles with an optional profile refresh. Each step runs only when the ones before
 * succeeded, and the first failure leaves its text in the result's Error. The Apply functions then
 * copy the choices into a TSynchFolder. ApplyFolderType clears the chosen folder when the type
 * changes, so it comes before ApplyFolder.
 */
#include "ConnectionSetup.h"

#include <algorithm>

#include "CalveroError.h"
#include "FieldCodec.h"
#include "Settings.h"
#include "Vandora.h"

void ApplyServerScheme(QString& AServer, bool& AUseSSL) {
  if (AServer.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive)) AUseSSL = false;
  if (AServer.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) AUseSSL = true;
  AServer = StripScheme(AServer);
}

namespace {
// Both texts are function statics, so the reference handed back stays valid after the call.
const QString& LineBreakText() {
  static const QString english = QStringLiteral("The server sent a value with a line break.");
  static const QString german =
      QStringLiteral("Der Server hat einen Wert mit Zeilenumbruch gesendet.");
  return GetLangText(english, german);
}
}  // namespace

bool LoadProfiles(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                  const QString& AAutoLogin, std::vector<TKestranaProfile>& AProfiles,
                  QString& AError) {
  // Cleared first, so every false return leaves AProfiles empty, including a failed GetProfiles.
  AProfiles.clear();
  TDynStringListArray answer;
  if (!GetProfiles(AServer, AServerType, AUseSSL, ATeamID, AAutoLogin, answer, AError))
    return false;
  try {
    for (const auto& entry : answer) {
      // A profile's values go into the connection file, its token on a line of
      // its own: a line break would split the file.
      for (const auto& pair : entry->Items())
        if (HasLineBreak(pair.Value)) {
          // One value with a line break rejects the whole list, not just its own profile.
          AProfiles.clear();
          AError = LineBreakText();
          return false;
        }
      AProfiles.emplace_back(BuildEntry(*entry));
    }
  } catch (const std::exception& e) {
    // An exception while building the entries also leaves no partial list behind.
    AProfiles.clear();
    AError = ErrorMessage(e);
    return false;
  }
  return true;
}

TLoginResult CheckLogin(const TLoginInput& AInput) {
  TLoginResult r;
  QString resServer, resTeamID;
  // LoginTeam gets the server and team identifier as ResolveTeam answered them, not as typed;
  // r.ServerType is set here even when the login fails later.
  bool ok = ResolveTeam(AInput.Server, AInput.ServerType, AInput.UseSSL, AInput.Team, resServer,
                        r.ServerType, resTeamID, r.Error);
  if (ok)
    ok = LoginTeam(resServer, r.ServerType, AInput.UseSSL, resTeamID, AInput.UserName,
                   AInput.Password, r.Server, r.TeamID, r.TeamName, r.UserName, r.AutoLogin,
                   r.Error);
  // Every value of the answer is stored in the connection file, one per line.
  if (ok)
    for (const QString& value : {r.Server, r.TeamID, r.TeamName, r.UserName, r.AutoLogin})
      if (HasLineBreak(value)) {
        ok = false;
        r.Error = LineBreakText();
      }
  // A failure to load the profiles fails the whole login check.
  if (ok && r.ServerType == ServerTypeKestrana) {
    ok = LoadProfiles(r.Server, r.ServerType, AInput.UseSSL, r.TeamID, r.AutoLogin, r.Profiles,
                      r.Error);
    if (ok && AInput.RefreshProfile) {
      const auto found = std::find_if(r.Profiles.begin(), r.Profiles.end(),
                                      [&](const auto& p) { return p.ID == AInput.ProfileID; });
      // The refreshed profile's token replaces the one LoginTeam returned.
      if (found != r.Profiles.end()) {
        r.Profile.Assign(*found);
        r.ProfileRefreshed = true;
        r.AutoLogin = found->AutoLogin;
      } else {
        // The identifier is no longer among the team's profiles.
        ok = false;
        r.Error = GetLangText(
            QStringLiteral("Failed to update the sync-profile. It may have been disabled or "
                           "deleted. If the profile has been deleted, you must cancel the "
                           "editing, delete the connection and create a new one."),
            QStringLiteral("Fehler beim Aktualisieren des Sync-Profils. Möglicherweise wurde es "
                           "deaktiviert oder gelöscht. Falls das Profil gelöscht wurde, müssen Sie "
                           "die Bearbeitung abbrechen, die Verbindung löschen und eine Neue "
                           "anlegen."));
      }
    }
  }
  r.Success = ok;
  return r;
}

std::vector<TKestranaProfile> ProfilesForFolderType(const std::vector<TKestranaProfile>& AProfiles,
                                                    int AFolderType) {
  std::vector<TKestranaProfile> result;
  for (const auto& p : AProfiles) {
    const bool fits = (AFolderType == FolderTypeCalendar && p.SyncCalendar) ||
                      (AFolderType == FolderTypeContacts && p.SyncContacts) ||
                      (AFolderType == FolderTypeTasks && p.SyncTasks);
    if (fits) result.push_back(p);
  }
  // Stable, so profiles whose names compare equal keep the server's order; folder types other than
  // the three listed fit no profile and give an empty list.
  std::stable_sort(result.begin(), result.end(), [](const auto& A, const auto& B) {
    return QString::localeAwareCompare(A.Name, B.Name) < 0;
  });
  return result;
}

void ApplyLogin(TSynchFolder& AData, const TLoginResult& ALogin, bool AUseSSL) {
  AData.Server = ALogin.Server;
  AData.ServerType = ALogin.ServerType;
  AData.TeamID = ALogin.TeamID;
  AData.TeamName = ALogin.TeamName;
  AData.AutoLogin = ALogin.AutoLogin;
  AData.UserName = ALogin.UserName;
  // TLoginResult carries no SSL flag, so the caller passes the one the login used.
  AData.UseSSL = AUseSSL;
  // The stored profile changes only when CheckLogin refreshed it.
  if (ALogin.ProfileRefreshed) AData.KsProfile->Assign(ALogin.Profile);
}

void ApplyFolderType(TSynchFolder& AData, int AFolderType) {
  // Choosing the same type again keeps the folder and store already chosen.
  if (AFolderType != AData.FolderType) {
    AData.FolderID.clear();
    AData.FolderName.clear();
    AData.StoreID.clear();
    AData.StoreName.clear();
  }
  AData.FolderType = AFolderType;
}

void ApplySynchType(TSynchFolder& AData, int ASynchType) {
  AData.SynchType = ASynchType;
  // Other types leave AllowDelete as it was; ApplySettings later sets it from its own argument for
  // every type.
  if (ASynchType == SynchTypeOneWay) AData.AllowDelete = false;
}

void ApplyFolder(TSynchFolder& AData, const QString& AFolderID, const QString& AStoreID,
                 const QString& AFolderName, const QString& AStoreName) {
  AData.FolderID = AFolderID;
  AData.StoreID = AStoreID;
  AData.FolderName = AFolderName;
  AData.StoreName = AStoreName;
}

void ApplyProfile(TSynchFolder& AData, const TKestranaProfile& AProfile) {
  AData.KsProfile->Assign(AProfile);
  AData.AutoLogin = AProfile.AutoLogin;
}

bool CategoryInUse(const std::vector<TSynchConfigUsage>& AUsages, const QString& AConfigID,
                   const QString& AFolderID, const QString& ACategory, bool* AShared) {
  bool shared = false, used = false;
  for (const auto& usage : AUsages) {
    // The connection itself (same ConfigID) and connections on other folders are skipped.
    if (usage.ConfigID == AConfigID || usage.FolderID != AFolderID) continue;
    shared = true;
    // Example: usages (A, F1, "Team") and (B, F1, "X"), asked for A, F1, "Team": A is skipped, B
    // makes shared true, "X" differs, so the result is false.
    if (usage.Category == ACategory) used = true;
  }
  if (AShared) *AShared = shared;
  return used;
}

QString CategoryInUseText(const QString& ACategory) {
  const QString quoted = QLatin1Char('"') + ACategory + QLatin1Char('"');
  return GetLangText(QStringLiteral("The category ") + quoted +
                         QStringLiteral(" is already in use! ") + CRLF +
                         QStringLiteral("Please select a new category for a connection to this "
                                        "team."),
                     QStringLiteral("Diese Kategorie ") + quoted +
                         QStringLiteral(" wird bereits verwendet! ") + CRLF +
                         QStringLiteral("Bitte wählen Sie eine neue Kategorie zur Verbindung mit "
                                        "diesem Team."));
}

void ApplySettings(TSynchFolder& AData, const QString& ACategory, const QString& AMarker,
                   bool AParticipantOnly, bool AAllowDelete) {
  AData.Category = ACategory.trimmed();
  AData.OutlookMarker = AMarker.trimmed();
  AData.ParticipantOnly = AParticipantOnly;
  AData.AllowDelete = AAllowDelete;
}
