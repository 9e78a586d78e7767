#pragma once

// The steps of setting up a connection that the connection wizard and
// "calvero-sync add-connection" share, so that both store the same connection
// for the same answers. Nothing here shows a window; the server requests block
// and belong on a thread other than the window's.

#include <QString>
#include <vector>

#include "Settings.h"
#include "SynchFolder.h"

// The server text as typed: a leading "http://" turns SSL off, "https://" on
// (any letter case); AServer becomes its host form (scheme removed).
void ApplyServerScheme(QString& AServer, bool& AUseSSL);

// What the login page holds when it is checked.
struct TLoginInput {
  QString Server;  // host form
  int ServerType = ServerTypeAny;
  bool UseSSL = false;
  QString Team;  // team name or identifier as typed
  QString UserName;
  QString Password;
  // Edit mode of a Kestrana connection: the profile of this identifier is
  // looked up again and replaces the connection's profile and token.
  bool RefreshProfile = false;
  QString ProfileID;
};

// The answer of the login check. On success Server .. AutoLogin are what the
// connection stores; for a Kestrana server Profiles holds the team's profiles.
struct TLoginResult {
  bool Success = false;
  QString Error;
  QString Server;
  int ServerType = ServerTypeAny;  // as resolved; set even when the login failed
  QString TeamID;
  QString TeamName;
  QString UserName;
  QString AutoLogin;
  std::vector<TKestranaProfile> Profiles;
  bool ProfileRefreshed = false;
  TKestranaProfile Profile;  // the refreshed profile
};

// ResolveTeam, then LoginTeam; for a Kestrana server the profiles are loaded
// and, when asked, the connection's profile is refreshed.
TLoginResult CheckLogin(const TLoginInput& AInput);

// The team's sync profiles in the server's order. Never raises.
bool LoadProfiles(const QString& AServer, int AServerType, bool AUseSSL, const QString& ATeamID,
                  const QString& AAutoLogin, std::vector<TKestranaProfile>& AProfiles,
                  QString& AError);

// The profiles that may serve a folder of AFolderType, sorted by name.
std::vector<TKestranaProfile> ProfilesForFolderType(const std::vector<TKestranaProfile>& AProfiles,
                                                    int AFolderType);

// The login's results into the connection (the password is never kept).
void ApplyLogin(TSynchFolder& AData, const TLoginResult& ALogin, bool AUseSSL);
// A new item type; a folder chosen for another type is forgotten.
void ApplyFolderType(TSynchFolder& AData, int AFolderType);
// One-way connections never delete on the server.
void ApplySynchType(TSynchFolder& AData, int ASynchType);
void ApplyFolder(TSynchFolder& AData, const QString& AFolderID, const QString& AStoreID,
                 const QString& AFolderName, const QString& AStoreName);
// The selected profile; its token stands in for the login's.
void ApplyProfile(TSynchFolder& AData, const TKestranaProfile& AProfile);

// Another connection (another identifier) works on AFolderID: AShared. One of
// them has exactly ACategory (letter case counts): the result.
bool CategoryInUse(const std::vector<TSynchConfigUsage>& AUsages, const QString& AConfigID,
                   const QString& AFolderID, const QString& ACategory, bool* AShared = nullptr);
QString CategoryInUseText(const QString& ACategory);

// The further settings; marker and category are trimmed.
void ApplySettings(TSynchFolder& AData, const QString& ACategory, const QString& AMarker,
                   bool AParticipantOnly, bool AAllowDelete);
