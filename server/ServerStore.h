#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "EntryRules.h"
#include "NameValueList.h"
#include "ServerDatabase.h"

struct TTeam {
  qint64 Id = 0;
  QString Ident;  // the team identifier the clients send as "VDID"
  QString Name;
  QString DefaultAccess;
};

struct TUser {
  qint64 Id = 0;
  qint64 TeamId = 0;
  QString Name;
  QString DisplayName;
  QString EMail;
};

struct TGroup {
  QString Ident;
  QString Name;
};

struct TProfile {
  qint64 Id = 0;
  QString Ident;
  QString Name;
  QString Description;
  QString Color;
  bool SyncCalendar = true;
  bool SyncContacts = true;
  bool SyncTasks = true;
  bool Allows(TEntryKind AKind) const;
};

// Who a request's token stands for.
struct TSession {
  TTeam Team;
  TUser User;
  qint64 TokenId = 0;
  std::optional<TProfile> Profile;  // set for a profile's token
};

struct TAccess {
  QString String;
  int Read = 0;
  int Write = 0;
};

struct TStoredEntry {
  qint64 Id = 0;
  TEntryKind Kind = ekCalendar;
  QString Fields;  // the entry line as stored (values escaped)
  QString Checksum;
  QString StartDay;
  QString EndDay;
  QString Participants;
  qint64 CreatedBy = 0;
  TAccess Access;
  bool Deleted = false;
};

// The live entries of one kind of a team as one consistent view (a read
// transaction on a connection of its own), for listings that are written out
// entry by entry instead of being loaded whole.
class TEntryReader {
 public:
  TEntryReader(TPooledConnection AConnection, qint64 ATeamId, TEntryKind AKind);
  ~TEntryReader();
  TEntryReader(const TEntryReader&) = delete;
  TEntryReader& operator=(const TEntryReader&) = delete;

  // The live entry with that id, if the team holds one of this kind.
  std::optional<TStoredEntry> Find(qint64 AId);
  // The id and checksum (its UTF-8 bytes, valid during the call) of every live
  // entry, in the order of their ids.
  void ForEachChecksum(const std::function<void(qint64, QByteArrayView)>& AVisit);
  // Every live entry, in the order of their ids; with AWanted only those whose
  // id it accepts are read.
  void ForEach(const std::function<void(const TStoredEntry&)>& AVisit,
               const std::function<bool(qint64)>& AWanted = {});

 private:
  TPooledConnection fConnection;
  std::unique_ptr<TSqlTransaction> fTransaction;
  qint64 fTeamId;
  TEntryKind fKind;
};

enum TWriteStatus { wsStored, wsDuplicate, wsNotFound, wsAlreadyDeleted };

struct TWriteResult {
  TWriteStatus Status = wsNotFound;
  qint64 Id = 0;
  QString Checksum;
};

// Everything the server keeps, on SQLite. Safe to use from many request
// threads at once: each call borrows its own connection; writes are
// serialised in the process and run in immediate transactions, so other
// processes on the same file (the admin commands) wait instead of failing.
class TServerStore {
 public:
  explicit TServerStore(const QString& AFileName);

  // Teams, users, groups, profiles (admin). Raise ERequestError on bad input.
  TTeam AddTeam(const QString& AIdent, const QString& AName);
  std::optional<TTeam> FindTeam(const QString& AIdent);
  // By identifier, else by name without regard to case.
  std::optional<TTeam> ResolveTeam(const QString& AText);
  std::vector<TTeam> Teams();
  TUser AddUser(const QString& ATeamIdent, const QString& AName, const QString& APassword,
                const QString& ADisplayName, const QString& AEMail);
  void AddGroup(const QString& ATeamIdent, const QString& AGroupIdent, const QString& AName);
  std::vector<TGroup> Groups(qint64 ATeamId);
  TProfile AddProfile(const QString& ATeamIdent, const TProfile& AProfile);
  std::vector<TProfile> Profiles(qint64 ATeamId);
  void SetDefaultAccess(const QString& ATeamIdent, const QString& AAccess);

  // Logins and tokens.
  std::optional<TUser> CheckLogin(qint64 ATeamId, const QString& AUserName,
                                  const QString& APassword);
  // A new token; a profile token replaces the earlier one that the same
  // parent token got for that profile.
  QString IssueToken(qint64 ATeamId, qint64 AUserId, qint64 AProfileId = 0, qint64 AParentId = 0);
  // The session of a token, only when it belongs to the team ATeamIdent.
  std::optional<TSession> Authenticate(const QString& ATeamIdent, const QString& AToken);

  // Entries.
  std::vector<TStoredEntry> LiveEntries(qint64 ATeamId, TEntryKind AKind);
  std::unique_ptr<TEntryReader> ReadLiveEntries(qint64 ATeamId, TEntryKind AKind);
  std::vector<TStoredEntry> AllEntries(qint64 ATeamId);
  TWriteResult InsertEntry(qint64 ATeamId, TEntryKind AKind, qint64 AUserId,
                           const TNameValueList& AFields, const TAccess& AAccess);
  // Many new entries in one transaction (imports); an entry whose keys are
  // taken already (by an earlier entry or one before it in the list) is left
  // out. Returns the results in the order of the list.
  std::vector<TWriteResult> InsertEntries(qint64 ATeamId, TEntryKind AKind, qint64 AUserId,
                                          const std::vector<TNameValueList>& AEntries,
                                          const TAccess& AAccess);
  TWriteResult UpdateEntry(qint64 ATeamId, TEntryKind AKind, qint64 AEntryId,
                           const TNameValueList& AFields, const TAccess& AAccess);
  TWriteResult DeleteEntry(qint64 ATeamId, TEntryKind AKind, qint64 AEntryId);
  int CountLiveEntries(qint64 ATeamId, TEntryKind AKind);

  // "ok" when the database file is sound.
  QString IntegrityCheck();

 private:
  // The team whose column AColumn (a fixed name, never input) holds AValue.
  static std::optional<TTeam> QueryTeam(TSqlConnection& AConnection, const char* AColumn,
                                        const QString& AValue);
  TTeam RequireTeam(TSqlConnection& AConnection, const QString& ATeamIdent);
  // An entry's facts, checksum and stored line, worked out before the write lock.
  struct TPreparedEntry {
    TEntryFacts Facts;
    QString Checksum;
    QString Line;
  };
  static TPreparedEntry Prepare(TEntryKind AKind, const TNameValueList& AFields);
  // Inserts one entry inside the caller's write transaction.
  TWriteResult InsertInto(TSqlConnection& AConnection, qint64 ATeamId, TEntryKind AKind,
                          qint64 AUserId, const TPreparedEntry& AEntry, const TAccess& AAccess);
  void StoreKeys(TSqlConnection& AConnection, qint64 ATeamId, TEntryKind AKind, qint64 AEntryId,
                 const QStringList& AKeys, bool AReplace);

  TConnectionPool fPool;
  std::mutex fWriteLock;
};

// A UTC time as the database keeps it, "2026-01-31T09:05:07.042Z" (what
// QDateTime::toString(Qt::ISODateWithMs) writes, without its cost per call).
QString UtcTimeText(const QDateTime& ATime);

// Checks of admin input.
bool IsValidIdent(const QString& AText);
bool IsValidAccessString(const QString& AText);
