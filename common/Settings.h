#pragma once

#include <QString>
#include <QStringList>

#include "SynchTime.h"

// Product constants.
inline const QString ProgramVersion = QStringLiteral("4.6");
inline const QString SyncVersion = QStringLiteral("1.8");
inline const QString SyncCapabilities = QStringLiteral("1");
inline const QString CRLF = QStringLiteral("\r\n");
inline const QString SettingsFileName = QStringLiteral("Calvero.config");

// Server types, folder types and synchronisation types shared by the subsystems.
enum : int { ServerTypeAny = 0, ServerTypeVandora = 1, ServerTypeKestrana = 2 };
enum : int { FolderTypeCalendar = 1, FolderTypeContacts = 2, FolderTypeTasks = 3 };
enum : int { SynchTypeOneWay = 1, SynchTypeTwoWay = 4, SynchTypeDryRun = 9 };
enum : int { ProtocolHTTPS = 1, ProtocolHTTP = 2 };

// The process-wide settings record; one line of "Calvero.config" per field, in
// this order.
struct TSettings {
  int Language = 1;  // 1 English, 2 German
  int AutoMode = 2;  // 0 manually, 1 daily, 2 hourly, 3 every 30 min., 4 every 15 min.
  int Protocol = 1;  // 1 https, 2 http
  QString Server = QStringLiteral("sync.vandora.net");
  int CalendarDaysBefore = 30;
  int CalendarDaysAfter = 360;
  bool ProxyUsage = false;
  QString ProxyAddress;
  QString ProxyPort;
  QString ProxyUser;
  QString ProxyPassword;
  TSynchTime LastSynch;
  QString InstalledVersion = QStringLiteral("1.4");
  QString InstalledChecksum;
  int Duplicates = 0;  // 0 ask, 1 skip, 2 override Outlook
  // A run that would delete more than half of the items on one side (and more
  // than ten) asks first. Line 16, which older files do not have (they read as
  // on, and older programs ignore the line); written as "1" or "0", off only
  // for exactly "0".
  bool MassDeletionGuard = true;

  // Not stored.
  bool UpdateRequired = false;
  QString UpdateText;
  bool UpdateMode = false;
  // The file's language while Language is one chosen for this call only
  // (SetSessionLanguage); 0 otherwise.
  int StoredLanguage = 0;
};

// The one settings record of the process.
TSettings& Settings();

// Sets every field to its default, then applies the first command-line
// argument: "en", "de" or "update" (exact); anything else is ignored.
void InitSettings(const QStringList& AArguments = {});

// Texts in ALanguage (1 English, 2 German) for this process only: the
// settings file keeps the language it had.
void SetSessionLanguage(int ALanguage);

// Reads "Calvero.config"; writes it when it is missing, short or damaged (the
// user is told about a damaged file). A damaged file is kept beside the new
// one as "Calvero.config.bak".
void LoadSettings();
// Writes all sixteen lines; refuses (with a message) when Language is not 1 or 2.
// Raises EInOutError when the file cannot be written.
void SaveSettings();

// Picks the German text when the language is German, else the English one.
inline const QString& GetLangText(const QString& AEnglish, const QString& AGerman) {
  return Settings().Language == 2 ? AGerman : AEnglish;
}

// Set by workers when the server demands a newer client; safe from any thread.
void SetUpdateRequired(const QString& AText);
bool IsUpdateRequired();
QString GetUpdateText();
