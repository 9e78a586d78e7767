/*
 * Keeps teams, users, groups, profiles, login tokens and entries in an SQLite database reached
 * through the connection pool fPool. Each public method borrows a pooled connection. Writing
 * methods first take fWriteLock, then open a transaction constructed with true, and commit only as
 * their last step, so a thrown ERequestError or an early return leaves nothing committed. Entry
 * writes run Prepare outside the lock, then InsertInto or an UPDATE, then StoreKeys, which keeps
 * entry_keys in step with the live entries for duplicate detection. TEntryReader instead holds one
 * connection and a transaction constructed with false across several queries.
 */
#include "ServerStore.h"

#include <cstdio>

#include <QDateTime>
#include <QRegularExpression>

#include "FieldCodec.h"
#include "RequestError.h"
#include "ServerSecurity.h"

namespace {

// The current time in the form UtcTimeText gives; used for token creation and for entry
// created_at, updated_at and deleted_at.
QString NowText() {
  return UtcTimeText(QDateTime::currentDateTimeUtc());
}

// An empty string passes, since it is short and has no control characters; the length limit counts
// UTF-16 units.
bool IsPlainText(const QString& AText, int AMaxLength) {
  return AText.size() <= AMaxLength && !HasControl(AText);
}

// Trimming only decides blankness; the caller stores the untrimmed text. For example, "  " fails
// with AAllowEmpty false but passes with true, and a 201-character name fails either way.
void RequirePlain(const QString& AText, const QString& AWhat, bool AAllowEmpty = false) {
  if ((!AAllowEmpty && AText.trimmed().isEmpty()) || !IsPlainText(AText, 200))
    throw ERequestError(QStringLiteral("Invalid %1").arg(AWhat));
}

// The columns that ReadTeam reads, in its order.
const std::string kTeamColumns = "teams.id, teams.ident, teams.name, teams.default_access";

// Reads four columns from AFirst in kTeamColumns order. Authenticate passes 2 because tk.id and
// tk.verifier_hash come first in its row.
TTeam ReadTeam(const TSqlStatement& AStatement, int AFirst = 0) {
  TTeam team;
  team.Id = AStatement.Int(AFirst);
  team.Ident = AStatement.Text(AFirst + 1);
  team.Name = AStatement.Text(AFirst + 2);
  team.DefaultAccess = AStatement.Text(AFirst + 3);
  return team;
}

// Expects id, team_id, name, display_name, email from AFirst. CheckLogin reads the password hash
// at column 5 itself, and Authenticate passes 6.
TUser ReadUser(const TSqlStatement& AStatement, int AFirst) {
  TUser user;
  user.Id = AStatement.Int(AFirst);
  user.TeamId = AStatement.Int(AFirst + 1);
  user.Name = AStatement.Text(AFirst + 2);
  user.DisplayName = AStatement.Text(AFirst + 3);
  user.EMail = AStatement.Text(AFirst + 4);
  return user;
}

// The three sync flags are stored as integers; any nonzero value reads as true.
TProfile ReadProfile(const TSqlStatement& AStatement, int AFirst) {
  TProfile profile;
  profile.Id = AStatement.Int(AFirst);
  profile.Ident = AStatement.Text(AFirst + 1);
  profile.Name = AStatement.Text(AFirst + 2);
  profile.Description = AStatement.Text(AFirst + 3);
  profile.Color = AStatement.Text(AFirst + 4);
  profile.SyncCalendar = AStatement.Int(AFirst + 5) != 0;
  profile.SyncContacts = AStatement.Int(AFirst + 6) != 0;
  profile.SyncTasks = AStatement.Int(AFirst + 7) != 0;
  return profile;
}

// Column order must match the fixed indexes 0 to 11 in ReadEntry; the last column is a 0 or 1
// expression rather than the stored time.
const char* kEntryColumns =
    "id, kind, fields, checksum, start_day, end_day, participants, created_by, access_string, "
    "access_read, access_write, deleted_at IS NOT NULL";

// Always reads from column 0, so every query using it must start its select list with
// kEntryColumns. The kind integer is cast without a range check.
TStoredEntry ReadEntry(const TSqlStatement& AStatement) {
  TStoredEntry entry;
  entry.Id = AStatement.Int(0);
  entry.Kind = static_cast<TEntryKind>(AStatement.Int(1));
  entry.Fields = AStatement.Text(2);
  entry.Checksum = AStatement.Text(3);
  entry.StartDay = AStatement.Text(4);
  entry.EndDay = AStatement.Text(5);
  entry.Participants = AStatement.Text(6);
  entry.CreatedBy = AStatement.Int(7);
  entry.Access.String = AStatement.Text(8);
  entry.Access.Read = static_cast<int>(AStatement.Int(9));
  entry.Access.Write = static_cast<int>(AStatement.Int(10));
  entry.Deleted = AStatement.Int(11) != 0;
  return entry;
}

}  // namespace

// Zero-pads each part, so year 7, March 4, 08:00:00.005 gives "0007-03-04T08:00:00.005Z". Any time
// not in Qt::UTC, or with a year outside 0 to 9999, goes through Qt's formatter instead.
QString UtcTimeText(const QDateTime& ATime) {
  const QDate date = ATime.date();
  const QTime time = ATime.time();
  // Years beyond four digits are left to Qt's own format.
  if (ATime.timeSpec() != Qt::UTC || date.year() < 0 || date.year() > 9999)
    return ATime.toString(Qt::ISODateWithMs);
  // The text is exactly 24 characters; the 25th byte holds snprintf's terminating NUL, which
  // fromLatin1 leaves out by taking 24.
  char text[25];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year(), date.month(),
                date.day(), time.hour(), time.minute(), time.second(), time.msec());
  return QString::fromLatin1(text, 24);
}

// A kind value outside the three handled cases falls through to false.
bool TProfile::Allows(TEntryKind AKind) const {
  switch (AKind) {
    case ekCalendar:
      return SyncCalendar;
    case ekContacts:
      return SyncContacts;
    case ekTasks:
      return SyncTasks;
  }
  return false;
}

// One to 64 ASCII letters, digits, underscores or hyphens. The static pattern is compiled once and
// shared by all calls.
bool IsValidIdent(const QString& AText) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
  return pattern.match(AText).hasMatch();
}

// Empty means no access string and is accepted. Otherwise each comma-separated item must be
// ident=XY with X and Y each 0 or 1. For example, "staff=10,guests=00" passes, but "staff=10,"
// fails on its empty last item, and "staff = 10" fails on the spaces.
bool IsValidAccessString(const QString& AText) {
  if (AText.isEmpty()) return true;
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{1,64}=[01][01]$"));
  for (const QString& item : AText.split(QLatin1Char(',')))
    if (!pattern.match(item).hasMatch()) return false;
  return true;
}

// Only sets up the pool; no query runs until a method is called.
TServerStore::TServerStore(const QString& AFileName) : fPool(AFileName) {}

// The column name is spliced into the SQL text while the value is bound. Only the first matching
// row is read, and the statement is reset before returning.
std::optional<TTeam> TServerStore::QueryTeam(TSqlConnection& AConnection, const char* AColumn,
                                             const QString& AValue) {
  TSqlStatement& st =
      AConnection.Prepare("SELECT " + kTeamColumns + " FROM teams WHERE " + AColumn + " = ?");
  st.Bind(1, AValue);
  std::optional<TTeam> team;
  if (st.Step()) team = ReadTeam(st);
  st.Reset();
  return team;
}

// Called inside write transactions, so the throw for an unknown ident leaves the caller's
// transaction uncommitted.
TTeam TServerStore::RequireTeam(TSqlConnection& AConnection, const QString& ATeamIdent) {
  auto team = QueryTeam(AConnection, "ident", ATeamIdent);
  if (!team) throw ERequestError(QStringLiteral("Unknown team %1").arg(ATeamIdent));
  return *team;
}

// Names are unique without regard to case, and a team name may not equal another team's ident or
// the reverse. The check compares the lowered name and the lowered ident with name_key, and the
// name and ident as given with ident.
TTeam TServerStore::AddTeam(const QString& AIdent, const QString& AName) {
  RequirePlain(AName, QStringLiteral("team name"));
  if (!AIdent.isEmpty() && !IsValidIdent(AIdent))
    throw ERequestError(QStringLiteral("Invalid team identifier (letters, digits, - and _)"));
  // The lock is taken before the transaction opens, and the check and insert share that
  // transaction, so no other writer in this process can add a clashing team in between.
  std::lock_guard<std::mutex> guard(fWriteLock);
  auto connection = fPool.Acquire();
  TSqlTransaction tx(*connection, true);
  {
    TSqlStatement& st = connection->Prepare(
        "SELECT 1 FROM teams WHERE name_key = ? OR ident = ? OR ident = ? OR name_key = ?");
    st.Bind(1, AName.toLower()).Bind(2, AIdent).Bind(3, AName).Bind(4, AIdent.toLower());
    const bool taken = st.Step();
    st.Reset();
    if (taken) throw ERequestError(QStringLiteral("A team with that name or identifier exists"));
  }
  QString ident = AIdent;
  // The generated ident starts at the highest id plus 1001 and counts up past taken idents. An
  // empty table gives "1001"; if the highest id is 4, "1005" is tried first, then "1006" if that
  // is taken.
  if (ident.isEmpty()) {
    TSqlStatement& st = connection->Prepare("SELECT COALESCE(MAX(id), 0) FROM teams");
    qint64 next = st.Step() ? st.Int(0) + 1001 : 1001;
    st.Reset();
    for (;; ++next) {
      TSqlStatement& probe = connection->Prepare("SELECT 1 FROM teams WHERE ident = ?");
      probe.Bind(1, QString::number(next));
      const bool taken = probe.Step();
      probe.Reset();
      if (!taken) break;
    }
    ident = QString::number(next);
  }
  TSqlStatement& insert =
      connection->Prepare("INSERT INTO teams(ident, name, name_key) VALUES(?, ?, ?)");
  insert.Bind(1, ident).Bind(2, AName).Bind(3, AName.toLower()).Run();
  // default_access is not written here, so the returned team carries an empty DefaultAccess
  // instead of reading the column back.
  TTeam team{connection->LastInsertId(), ident, AName, {}};
  tx.Commit();
  return team;
}

std::optional<TTeam> TServerStore::FindTeam(const QString& AIdent) {
  auto connection = fPool.Acquire();
  return QueryTeam(*connection, "ident", AIdent);
}

// Tries the trimmed text as an exact ident first, then as a name via name_key. For example, "
// Sales " looks up ident "Sales", then name_key "sales".
std::optional<TTeam> TServerStore::ResolveTeam(const QString& AText) {
  const QString text = AText.trimmed();
  if (text.isEmpty()) return std::nullopt;
  if (auto team = FindTeam(text)) return team;
  auto connection = fPool.Acquire();
  return QueryTeam(*connection, "name_key", text.toLower());
}

std::vector<TTeam> TServerStore::Teams() {
  auto connection = fPool.Acquire();
  TSqlStatement& st = connection->Prepare("SELECT " + kTeamColumns + " FROM teams ORDER BY id");
  std::vector<TTeam> teams;
  while (st.Step()) teams.push_back(ReadTeam(st));
  st.Reset();
  return teams;
}

// Validation and password hashing happen before fWriteLock, so neither adds to the time the lock
// is held. User names are unique per team without regard to case through name_key.
TUser TServerStore::AddUser(const QString& ATeamIdent, const QString& AName,
                            const QString& APassword, const QString& ADisplayName,
                            const QString& AEMail) {
  RequirePlain(AName, QStringLiteral("user name"));
  RequirePlain(ADisplayName, QStringLiteral("display name"), true);
  RequirePlain(AEMail, QStringLiteral("e-mail address"), true);
  if (APassword.isEmpty()) throw ERequestError(QStringLiteral("The password must not be empty"));
  const QString hash = HashPassword(APassword);
  std::lock_guard<std::mutex> guard(fWriteLock);
  auto connection = fPool.Acquire();
  TSqlTransaction tx(*connection, true);
  const TTeam team = RequireTeam(*connection, ATeamIdent);
  {
    TSqlStatement& st =
        connection->Prepare("SELECT 1 FROM users WHERE team_id = ? AND name_key = ?");
    st.Bind(1, team.Id).Bind(2, AName.toLower());
    const bool taken = st.Step();
    st.Reset();
    if (taken) throw ERequestError(QStringLiteral("The team has a user of that name"));
  }
  TSqlStatement& insert = connection->Prepare(
      "INSERT INTO users(team_id, name, name_key, display_name, email, password_hash) "
      "VALUES(?, ?, ?, ?, ?, ?)");
  insert.Bind(1, team.Id)
      .Bind(2, AName)
      .Bind(3, AName.toLower())
      .Bind(4, ADisplayName)
      .Bind(5, AEMail)
      .Bind(6, hash)
      .Run();
  // Built from the inputs plus LastInsertId, which is read before Commit while the insert is still
  // current on this connection.
  TUser user{connection->LastInsertId(), team.Id, AName, ADisplayName, AEMail};
  tx.Commit();
  return user;
}

// An existing group with the same team and ident has its name replaced rather than raising an
// error.
void TServerStore::AddGroup(const QString& ATeamIdent, const QString& AGroupIdent,
                            const QString& AName) {
  if (!IsValidIdent(AGroupIdent))
    throw ERequestError(QStringLiteral("Invalid group identifier (letters, digits, - and _)"));
  RequirePlain(AName, QStringLiteral("group name"));
  std::lock_guard<std::mutex> guard(fWriteLock);
  auto connection = fPool.Acquire();
  TSqlTransaction tx(*connection, true);
  const TTeam team = RequireTeam(*connection, ATeamIdent);
  TSqlStatement& insert = connection->Prepare(
      "INSERT INTO team_groups(team_id, ident, name) VALUES(?, ?, ?) "
      "ON CONFLICT(team_id, ident) DO UPDATE SET name = excluded.name");
  insert.Bind(1, team.Id).Bind(2, AGroupIdent).Bind(3, AName).Run();
  tx.Commit();
}

// Ordered by row id, so an upserted group keeps its original position.
std::vector<TGroup> TServerStore::Groups(qint64 ATeamId) {
  auto connection = fPool.Acquire();
  TSqlStatement& st =
      connection->Prepare("SELECT ident, name FROM team_groups WHERE team_id = ? ORDER BY id");
  st.Bind(1, ATeamId);
  std::vector<TGroup> groups;
  while (st.Step()) groups.push_back({st.Text(0), st.Text(1)});
  st.Reset();
  return groups;
}

// A missing ident is generated as "P" plus four uppercased RandomHex characters. Like a given
// ident, a generated one that is taken raises an error; it is not retried.
TProfile TServerStore::AddProfile(const QString& ATeamIdent, const TProfile& AProfile) {
  RequirePlain(AProfile.Name, QStringLiteral("profile name"));
  RequirePlain(AProfile.Description, QStringLiteral("profile description"), true);
  RequirePlain(AProfile.Color, QStringLiteral("profile colour"), true);
  if (!AProfile.Ident.isEmpty() && !IsValidIdent(AProfile.Ident))
    throw ERequestError(QStringLiteral("Invalid profile identifier (letters, digits, - and _)"));
  std::lock_guard<std::mutex> guard(fWriteLock);
  auto connection = fPool.Acquire();
  TSqlTransaction tx(*connection, true);
  const TTeam team = RequireTeam(*connection, ATeamIdent);
  TProfile profile = AProfile;
  if (profile.Ident.isEmpty()) profile.Ident = QStringLiteral("P") + RandomHex(4).toUpper();
  {
    TSqlStatement& st =
        connection->Prepare("SELECT 1 FROM profiles WHERE team_id = ? AND ident = ?");
    st.Bind(1, team.Id).Bind(2, profile.Ident);
    const bool taken = st.Step();
    st.Reset();
    if (taken) throw ERequestError(QStringLiteral("The team has a profile with that identifier"));
  }
  TSqlStatement& insert = connection->Prepare(
      "INSERT INTO profiles(team_id, ident, name, description, color, sync_calendar, "
      "sync_contacts, sync_tasks) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
  insert.Bind(1, team.Id)
      .Bind(2, profile.Ident)
      .Bind(3, profile.Name)
      .Bind(4, profile.Description)
      .Bind(5, profile.Color)
      .Bind(6, qint64(profile.SyncCalendar))
      .Bind(7, qint64(profile.SyncContacts))
      .Bind(8, qint64(profile.SyncTasks))
      .Run();
  profile.Id = connection->LastInsertId();
  tx.Commit();
  return profile;
}

// Rows come back in insertion order, each read with ReadProfile from column 0.
std::vector<TProfile> TServerStore::Profiles(qint64 ATeamId) {
  auto connection = fPool.Acquire();
  TSqlStatement& st = connection->Prepare(
      "SELECT id, ident, name, description, color, sync_calendar, sync_contacts, sync_tasks "
      "FROM profiles WHERE team_id = ? ORDER BY id");
  st.Bind(1, ATeamId);
  std::vector<TProfile> profiles;
  while (st.Step()) profiles.push_back(ReadProfile(st, 0));
  st.Reset();
  return profiles;
}

// An empty string passes IsValidAccessString and is stored as the team's default.
void TServerStore::SetDefaultAccess(const QString& ATeamIdent, const QString& AAccess) {
  if (!IsValidAccessString(AAccess))
    throw ERequestError(QStringLiteral("Invalid access string (group=RW,... with R and W 0 or 1)"));
  std::lock_guard<std::mutex> guard(fWriteLock);
  auto connection = fPool.Acquire();
  TSqlTransaction tx(*connection, true);
  const TTeam team = RequireTeam(*connection, ATeamIdent);
  TSqlStatement& st = connection->Prepare("UPDATE teams SET default_access = ? WHERE id = ?");
  st.Bind(1, AAccess).Bind(2, team.Id).Run();
  tx.Commit();
}

// The user name is matched through name_key without regard to case. The connection is released by
// the inner scope before the password is verified, so verification does not hold a pooled
// connection.
std::optional<TUser> TServerStore::CheckLogin(qint64 ATeamId, const QString& AUserName,
                                              const QString& APassword) {
  std::optional<TUser> user;
  QString hash;
  {
    auto connection = fPool.Acquire();
    TSqlStatement& st = connection->Prepare(
        "SELECT id, team_id, name, display_name, email, password_hash FROM users "
        "WHERE team_id = ? AND name_key = ?");
    st.Bind(1, ATeamId).Bind(2, AUserName.toLower());
    if (st.Step()) {
      user = ReadUser(st, 0);
      hash = st.Text(5);
    }
    st.Reset();
  }
  // An unknown name still costs a password check before the empty result is returned.
  if (!user) {
    DummyPasswordCheck(APassword);
    return std::nullopt;
  }
  if (!VerifyPassword(APassword, hash)) return std::nullopt;
  return user;
}

// NewToken runs before the lock. Only the selector and the verifier hash are stored; the full
// token is returned to the caller.
QString TServerStore::IssueToken(qint64 ATeamId, qint64 AUserId, qint64 AProfileId,
                                 qint64 AParentId) {
  const TNewToken token = NewToken();
  std::lock_guard<std::mutex> guard(fWriteLock);
  auto connection = fPool.Acquire();
  TSqlTransaction tx(*connection, true);
  // Only when both ids are given: issuing profile 7 under parent 3 first deletes every token with
  // parent 3 and profile 7.
  if (AProfileId && AParentId) {
    TSqlStatement& drop =
        connection->Prepare("DELETE FROM tokens WHERE parent_id = ? AND profile_id = ?");
    drop.Bind(1, AParentId).Bind(2, AProfileId).Run();
  }
  TSqlStatement& insert = connection->Prepare(
      "INSERT INTO tokens(selector, verifier_hash, team_id, user_id, profile_id, parent_id, "
      "created_at) VALUES(?, ?, ?, ?, ?, ?, ?)");
  insert.Bind(1, token.Selector).Bind(2, token.VerifierHash).Bind(3, ATeamId).Bind(4, AUserId);
  // Zero means no profile or no parent and is stored as NULL.
  if (AProfileId)
    insert.Bind(5, AProfileId);
  else
    insert.BindNull(5);
  if (AParentId)
    insert.Bind(6, AParentId);
  else
    insert.BindNull(6);
  insert.Bind(7, NowText()).Run();
  tx.Commit();
  return token.Token;
}

// Returns nothing for an empty team ident or a token that SplitToken rejects. The row is found by
// selector alone, and the rest is checked in code.
std::optional<TSession> TServerStore::Authenticate(const QString& ATeamIdent,
                                                   const QString& AToken) {
  QString selector, verifier;
  if (ATeamIdent.isEmpty() || !SplitToken(AToken, selector, verifier)) return std::nullopt;
  auto connection = fPool.Acquire();
  // The row layout is tk.id at 0, verifier_hash at 1, the team at 2 to 5, the user at 6 to 10 and
  // the profile at 11 to 18. The static string is built on the first call.
  static const std::string kSql =
      "SELECT tk.id, tk.verifier_hash, " + kTeamColumns +
      ", u.id, u.team_id, u.name, u.display_name, u.email, "
      "p.id, p.ident, p.name, p.description, p.color, p.sync_calendar, p.sync_contacts, "
      "p.sync_tasks "
      "FROM tokens tk JOIN teams ON teams.id = tk.team_id JOIN users u ON u.id = tk.user_id "
      "LEFT JOIN profiles p ON p.id = tk.profile_id WHERE tk.selector = ?";
  TSqlStatement& st = connection->Prepare(kSql);
  st.Bind(1, selector);
  std::optional<TSession> session;
  if (st.Step()) {
    const bool verified = ConstantTimeEquals(st.Text(1), HashVerifier(verifier));
    // All three must hold: the hashed verifier matches, the team ident in column 3 equals the
    // requested one exactly, and the user's team_id in column 7 equals the token's team id in
    // column 2.
    if (verified && st.Text(3) == ATeamIdent && st.Int(7) == st.Int(2)) {
      TSession s;
      s.TokenId = st.Int(0);
      s.Team = ReadTeam(st, 2);
      s.User = ReadUser(st, 6);
      // The LEFT JOIN leaves the profile columns NULL for a token without a profile, which column
      // 11 (p.id) detects.
      if (!st.IsNull(11)) s.Profile = ReadProfile(st, 11);
      session = s;
    }
  }
  st.Reset();
  return session;
}

// Loads every live entry of the kind into memory at once, in id order.
std::vector<TStoredEntry> TServerStore::LiveEntries(qint64 ATeamId, TEntryKind AKind) {
  auto connection = fPool.Acquire();
  TSqlStatement& st = connection->Prepare(
      std::string("SELECT ") + kEntryColumns +
      " FROM entries WHERE team_id = ? AND kind = ? AND deleted_at IS NULL ORDER BY id");
  st.Bind(1, ATeamId).Bind(2, qint64(AKind));
  std::vector<TStoredEntry> entries;
  while (st.Step()) entries.push_back(ReadEntry(st));
  st.Reset();
  return entries;
}

// The borrowed connection moves into the reader and stays with it until the reader is destroyed.
std::unique_ptr<TEntryReader> TServerStore::ReadLiveEntries(qint64 ATeamId, TEntryKind AKind) {
  return std::make_unique<TEntryReader>(fPool.Acquire(), ATeamId, AKind);
}

// fConnection is declared before fTransaction, so it is initialised first and the transaction can
// be opened on it.
TEntryReader::TEntryReader(TPooledConnection AConnection, qint64 ATeamId, TEntryKind AKind)
    : fConnection(std::move(AConnection)),
      fTransaction(std::make_unique<TSqlTransaction>(*fConnection, false)),
      fTeamId(ATeamId),
      fKind(AKind) {}

// Ends the transaction explicitly before fConnection is destroyed.
TEntryReader::~TEntryReader() {
  fTransaction.reset();
}

// The team and kind conditions mean an id of another team or kind, or a deleted entry, yields
// nothing.
std::optional<TStoredEntry> TEntryReader::Find(qint64 AId) {
  TSqlStatement& st = fConnection->Prepare(
      std::string("SELECT ") + kEntryColumns +
      " FROM entries WHERE id = ? AND team_id = ? AND kind = ? AND deleted_at IS NULL");
  st.Bind(1, AId).Bind(2, fTeamId).Bind(3, qint64(fKind));
  std::optional<TStoredEntry> entry;
  if (st.Step()) entry = ReadEntry(st);
  st.Reset();
  return entry;
}

// The byte view points into the current row and is only valid during that AVisit call. If AVisit
// throws, the statement is reset before rethrowing, so it is not left part-way through the rows.
void TEntryReader::ForEachChecksum(const std::function<void(qint64, QByteArrayView)>& AVisit) {
  TSqlStatement& st = fConnection->Prepare(
      "SELECT id, checksum FROM entries WHERE team_id = ? AND kind = ? AND deleted_at IS NULL "
      "ORDER BY id");
  st.Bind(1, fTeamId).Bind(2, qint64(fKind));
  try {
    while (st.Step()) AVisit(st.Int(0), st.Bytes(1));
  } catch (...) {
    st.Reset();
    throw;
  }
  st.Reset();
}

// AWanted sees only the id, so a rejected row is never read by ReadEntry; an empty AWanted accepts
// every row. A throw from either callback resets the statement before rethrowing.
void TEntryReader::ForEach(const std::function<void(const TStoredEntry&)>& AVisit,
                           const std::function<bool(qint64)>& AWanted) {
  TSqlStatement& st = fConnection->Prepare(
      std::string("SELECT ") + kEntryColumns +
      " FROM entries WHERE team_id = ? AND kind = ? AND deleted_at IS NULL ORDER BY id");
  st.Bind(1, fTeamId).Bind(2, qint64(fKind));
  try {
    while (st.Step())
      if (!AWanted || AWanted(st.Int(0))) AVisit(ReadEntry(st));
  } catch (...) {
    st.Reset();
    throw;
  }
  st.Reset();
}

// Unlike the other listings, this includes soft-deleted entries, ordered by kind and then id.
std::vector<TStoredEntry> TServerStore::AllEntries(qint64 ATeamId) {
  auto connection = fPool.Acquire();
  TSqlStatement& st = connection->Prepare(std::string("SELECT ") + kEntryColumns +
                                          " FROM entries WHERE team_id = ? ORDER BY kind, id");
  st.Bind(1, ATeamId);
  std::vector<TStoredEntry> entries;
  while (st.Step()) entries.push_back(ReadEntry(st));
  st.Reset();
  return entries;
}

// With AReplace true, the entry's old keys are removed first, so passing an empty list clears
// them. Each key also stores team and kind, which the duplicate lookup in InsertInto filters on.
void TServerStore::StoreKeys(TSqlConnection& AConnection, qint64 ATeamId, TEntryKind AKind,
                             qint64 AEntryId, const QStringList& AKeys, bool AReplace) {
  // A new entry has no keys yet: its id was never given before (AUTOINCREMENT).
  if (AReplace) {
    TSqlStatement& drop = AConnection.Prepare("DELETE FROM entry_keys WHERE entry_id = ?");
    drop.Bind(1, AEntryId).Run();
  }
  for (const QString& key : AKeys) {
    TSqlStatement& insert = AConnection.Prepare(
        "INSERT INTO entry_keys(entry_id, team_id, kind, key) VALUES(?, ?, ?, ?)");
    insert.Bind(1, AEntryId).Bind(2, ATeamId).Bind(3, qint64(AKind)).Bind(4, key).Run();
  }
}

// Works on the fields alone, so callers run it before taking fWriteLock.
TServerStore::TPreparedEntry TServerStore::Prepare(TEntryKind AKind,
                                                   const TNameValueList& AFields) {
  return {AnalyzeFields(AKind, AFields), FieldsChecksum(AFields), BuildEntry(AFields)};
}

// If any key already exists for this team and kind, it returns wsDuplicate with id 0 and writes
// nothing. Keys of soft-deleted entries were cleared by DeleteEntry, so they do not block.
TWriteResult TServerStore::InsertInto(TSqlConnection& AConnection, qint64 ATeamId, TEntryKind AKind,
                                      qint64 AUserId, const TPreparedEntry& AEntry,
                                      const TAccess& AAccess) {
  const TEntryFacts& facts = AEntry.Facts;
  for (const QString& key : facts.Keys) {
    TSqlStatement& st = AConnection.Prepare(
        "SELECT 1 FROM entry_keys WHERE team_id = ? AND kind = ? AND key = ? LIMIT 1");
    st.Bind(1, ATeamId).Bind(2, qint64(AKind)).Bind(3, key);
    const bool duplicate = st.Step();
    st.Reset();
    if (duplicate) return {wsDuplicate, 0, {}};
  }
  // created_at and updated_at share one timestamp.
  const QString now = NowText();
  TSqlStatement& insert = AConnection.Prepare(
      "INSERT INTO entries(team_id, kind, fields, checksum, access_string, access_read, "
      "access_write, start_day, end_day, participants, created_by, created_at, updated_at) "
      "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.Bind(1, ATeamId)
      .Bind(2, qint64(AKind))
      .Bind(3, AEntry.Line)
      .Bind(4, AEntry.Checksum)
      .Bind(5, AAccess.String)
      .Bind(6, qint64(AAccess.Read))
      .Bind(7, qint64(AAccess.Write))
      .Bind(8, facts.StartDay)
      .Bind(9, facts.EndDay)
      .Bind(10, facts.Participants)
      .Bind(11, AUserId)
      .Bind(12, now)
      .Bind(13, now)
      .Run();
  const qint64 id = AConnection.LastInsertId();
  // Keys are stored after the insert because they need the new row id; a later InsertInto in the
  // same transaction then sees them.
  StoreKeys(AConnection, ATeamId, AKind, id, facts.Keys, false);
  return {wsStored, id, AEntry.Checksum};
}

TWriteResult TServerStore::InsertEntry(qint64 ATeamId, TEntryKind AKind, qint64 AUserId,
                                       const TNameValueList& AFields, const TAccess& AAccess) {
  const TPreparedEntry entry = Prepare(AKind, AFields);
  std::lock_guard<std::mutex> guard(fWriteLock);
  auto connection = fPool.Acquire();
  TSqlTransaction tx(*connection, true);
  const TWriteResult result = InsertInto(*connection, ATeamId, AKind, AUserId, entry, AAccess);
  // Only a stored entry is committed; a duplicate wrote nothing anyway.
  if (result.Status == wsStored) tx.Commit();
  return result;
}

// Everything is prepared before the lock. The single transaction commits even when some entries
// come back as wsDuplicate, but a throw from any insert leaves the whole batch uncommitted.
std::vector<TWriteResult> TServerStore::InsertEntries(qint64 ATeamId, TEntryKind AKind,
                                                      qint64 AUserId,
                                                      const std::vector<TNameValueList>& AEntries,
                                                      const TAccess& AAccess) {
  std::vector<TPreparedEntry> prepared;
  prepared.reserve(AEntries.size());
  for (const TNameValueList& fields : AEntries) prepared.push_back(Prepare(AKind, fields));
  std::lock_guard<std::mutex> guard(fWriteLock);
  auto connection = fPool.Acquire();
  TSqlTransaction tx(*connection, true);
  std::vector<TWriteResult> results;
  results.reserve(prepared.size());
  for (const TPreparedEntry& entry : prepared)
    results.push_back(InsertInto(*connection, ATeamId, AKind, AUserId, entry, AAccess));
  tx.Commit();
  return results;
}

// The facts, checksum and line are worked out before the lock, as Prepare does.
TWriteResult TServerStore::UpdateEntry(qint64 ATeamId, TEntryKind AKind, qint64 AEntryId,
                                       const TNameValueList& AFields, const TAccess& AAccess) {
  const TEntryFacts facts = AnalyzeFields(AKind, AFields);
  const QString checksum = FieldsChecksum(AFields);
  const QString line = BuildEntry(AFields);
  std::lock_guard<std::mutex> guard(fWriteLock);
  auto connection = fPool.Acquire();
  TSqlTransaction tx(*connection, true);
  TSqlStatement& update = connection->Prepare(
      "UPDATE entries SET fields = ?, checksum = ?, access_string = ?, access_read = ?, "
      "access_write = ?, start_day = ?, end_day = ?, participants = ?, updated_at = ? "
      "WHERE id = ? AND team_id = ? AND kind = ? AND deleted_at IS NULL");
  update.Bind(1, line)
      .Bind(2, checksum)
      .Bind(3, AAccess.String)
      .Bind(4, qint64(AAccess.Read))
      .Bind(5, qint64(AAccess.Write))
      .Bind(6, facts.StartDay)
      .Bind(7, facts.EndDay)
      .Bind(8, facts.Participants)
      .Bind(9, NowText())
      .Bind(10, AEntryId)
      .Bind(11, ATeamId)
      .Bind(12, qint64(AKind))
      .Run();
  // Zero changed rows means no live entry with that id, team and kind; it returns wsNotFound
  // without committing.
  if (connection->Changes() != 1) return {wsNotFound, AEntryId, {}};
  StoreKeys(*connection, ATeamId, AKind, AEntryId, facts.Keys, true);
  tx.Commit();
  return {wsStored, AEntryId, checksum};
}

// A soft delete that reports a missing row as wsNotFound and an earlier delete as
// wsAlreadyDeleted.
TWriteResult TServerStore::DeleteEntry(qint64 ATeamId, TEntryKind AKind, qint64 AEntryId) {
  std::lock_guard<std::mutex> guard(fWriteLock);
  auto connection = fPool.Acquire();
  TSqlTransaction tx(*connection, true);
  TSqlStatement& st = connection->Prepare(
      "SELECT deleted_at IS NOT NULL FROM entries WHERE id = ? AND team_id = ? AND kind = ?");
  st.Bind(1, AEntryId).Bind(2, ATeamId).Bind(3, qint64(AKind));
  if (!st.Step()) {
    st.Reset();
    return {wsNotFound, AEntryId, {}};
  }
  const bool deleted = st.Int(0) != 0;
  st.Reset();
  if (deleted) return {wsAlreadyDeleted, AEntryId, {}};
  // Matching by id alone is enough here because the row's team and kind were checked in this same
  // transaction.
  TSqlStatement& update =
      connection->Prepare("UPDATE entries SET deleted_at = ?, updated_at = ? WHERE id = ?");
  const QString now = NowText();
  update.Bind(1, now).Bind(2, now).Bind(3, AEntryId).Run();
  // Removes the deleted entry's keys so later inserts may use them again.
  StoreKeys(*connection, ATeamId, AKind, AEntryId, {}, true);
  tx.Commit();
  return {wsStored, AEntryId, {}};
}

// The SQLite count is narrowed to int, and a missing row counts as 0.
int TServerStore::CountLiveEntries(qint64 ATeamId, TEntryKind AKind) {
  auto connection = fPool.Acquire();
  TSqlStatement& st = connection->Prepare(
      "SELECT COUNT(*) FROM entries WHERE team_id = ? AND kind = ? AND deleted_at IS NULL");
  st.Bind(1, ATeamId).Bind(2, qint64(AKind));
  const int count = st.Step() ? static_cast<int>(st.Int(0)) : 0;
  st.Reset();
  return count;
}

QString TServerStore::IntegrityCheck() {
  auto connection = fPool.Acquire();
  TSqlStatement& st = connection->Prepare("PRAGMA integrity_check");
  QStringList lines;
  while (st.Step()) lines << st.Text(0);
  st.Reset();
  return lines.join(QLatin1Char('\n'));
}
