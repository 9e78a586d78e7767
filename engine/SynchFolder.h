#pragma once

#include <QDateTime>
#include <QString>
#include <memory>

// The sync profile of a Kestrana server that a connection may carry.
class TKestranaProfile {
 public:
  TKestranaProfile() = default;
  // Parses the text form (one entry line); an empty text gives an empty profile.
  // Raises EConvertError when a Boolean key is missing or not a Boolean.
  explicit TKestranaProfile(const QString& AKsProfile);
  virtual ~TKestranaProfile() = default;

  // The text form: "ID", "AutoLogin", "Name", "Description", "Color",
  // "SyncCalendar", "SyncContacts", "SyncTasks" as an entry line, empty values
  // left out, Booleans as -1 or 0; empty when ID is empty.
  virtual QString ToString() const;
  virtual void Assign(const TKestranaProfile& ASource);

  QString ID;
  QString AutoLogin;
  QString Name;
  QString Description;
  QString Color;
  bool SyncCalendar = false;
  bool SyncContacts = false;
  bool SyncTasks = false;
};

// One connection: an Outlook folder coupled with a team (or profile) on a server.
// Stored in the connection file ConfigID + ".cfg" in the application folder.
class TSynchFolder {
 public:
  TSynchFolder();
  // Reads the connection file; raises EConvertError (naming the offending
  // text) or EInOutError when it cannot be read. Keeps nothing partial.
  TSynchFolder(const QString& AConfigID, const QString& AFilename);
  TSynchFolder(const TSynchFolder& AOther);
  TSynchFolder& operator=(const TSynchFolder& AOther);

  // Writes the whole file anew (21 lines, UTF-8 with byte-order mark, CR LF,
  // mode 0600). Raises EInOutError on failure, and EConvertError without
  // writing anything when a value holds a line break.
  void Save() const;

  QString ConfigID;
  QString Filename;
  int SynchType = 0;  // 1 one-way, 4 two-way; 9 dry run (never stored)
  int FolderType = 0;
  QString FolderID;
  QString StoreID;
  QString FolderName;
  QString StoreName;
  bool UseSSL = false;
  QString Server;
  int ServerType = 0;
  QString TeamID;
  QString TeamName;
  QString AutoLogin;
  QString UserName;
  std::unique_ptr<TKestranaProfile> KsProfile;
  QString Category;
  bool ParticipantOnly = false;
  bool AllowDelete = false;
  QString OutlookMarker;
  QString AccessString;
  int AccessRead = 0;
  int AccessWrite = 0;
};

// Which Outlook folder and category an existing connection uses.
struct TSynchConfigUsage {
  QString ConfigID;
  QString FolderID;
  QString StoreID;
  QString Category;
};

// The DOS date-time number of a local time (seconds in two-second steps), as a
// signed 32-bit decimal text.
QString DosDateTimeID(const QDateTime& ALocalTime);
// A new connection identifier for the current local time that names no
// existing connection file in AFolder (the next free two-second step is taken).
QString NewConfigID(const QString& AFolder);
// AFolder + AConfigID + ".cfg"
QString ConfigFileName(const QString& AFolder, const QString& AConfigID);
