#include "ServerDatabase.h"

#include <sqlite3.h>

namespace {

// A null handle gives "?" in place of SQLite's message for the connection's most recent failure.
[[noreturn]] void Fail(sqlite3* ADb, const QString& AWhat) {
  throw EDatabaseError(
      QStringLiteral("%1: %2").arg(AWhat, QString::fromUtf8(ADb ? sqlite3_errmsg(ADb) : "?")));
}

// Each step brings the schema from version index to index + 1.
const std::vector<std::string>& Migrations() {
  // The list's size is the current schema version. With one step, a new file goes from
  // user_version 0 to 1, and a file stamped with a version runs only the steps after it.
  static const std::vector<std::string> steps = {
      // 1: teams, users, groups, profiles, tokens, entries with their keys.
      R"sql(
CREATE TABLE teams(
  id INTEGER PRIMARY KEY,
  ident TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL UNIQUE,
  default_access TEXT NOT NULL DEFAULT '');
CREATE TABLE users(
  id INTEGER PRIMARY KEY,
  team_id INTEGER NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  name_key TEXT NOT NULL,
  display_name TEXT NOT NULL DEFAULT '',
  email TEXT NOT NULL DEFAULT '',
  password_hash TEXT NOT NULL,
  UNIQUE(team_id, name_key));
CREATE TABLE team_groups(
  id INTEGER PRIMARY KEY,
  team_id INTEGER NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  ident TEXT NOT NULL,
  name TEXT NOT NULL,
  UNIQUE(team_id, ident));
CREATE TABLE profiles(
  id INTEGER PRIMARY KEY,
  team_id INTEGER NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  ident TEXT NOT NULL,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  color TEXT NOT NULL DEFAULT '',
  sync_calendar INTEGER NOT NULL DEFAULT 1,
  sync_contacts INTEGER NOT NULL DEFAULT 1,
  sync_tasks INTEGER NOT NULL DEFAULT 1,
  UNIQUE(team_id, ident));
CREATE TABLE tokens(
  id INTEGER PRIMARY KEY,
  selector TEXT NOT NULL UNIQUE,
  verifier_hash TEXT NOT NULL,
  team_id INTEGER NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  profile_id INTEGER REFERENCES profiles(id) ON DELETE CASCADE,
  parent_id INTEGER REFERENCES tokens(id) ON DELETE CASCADE,
  created_at TEXT NOT NULL);
CREATE INDEX tokens_parent ON tokens(parent_id);
CREATE TABLE entries(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  team_id INTEGER NOT NULL REFERENCES teams(id) ON DELETE CASCADE,
  kind INTEGER NOT NULL,
  fields TEXT NOT NULL,
  checksum TEXT NOT NULL,
  access_string TEXT NOT NULL DEFAULT '',
  access_read INTEGER NOT NULL DEFAULT 0,
  access_write INTEGER NOT NULL DEFAULT 0,
  start_day TEXT NOT NULL DEFAULT '',
  end_day TEXT NOT NULL DEFAULT '',
  participants TEXT NOT NULL DEFAULT '',
  created_by INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  deleted_at TEXT);
CREATE INDEX entries_team_kind ON entries(team_id, kind);
CREATE TABLE entry_keys(
  entry_id INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
  team_id INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  key TEXT NOT NULL);
CREATE INDEX entry_keys_lookup ON entry_keys(team_id, kind, key);
CREATE INDEX entry_keys_entry ON entry_keys(entry_id);
)sql",
  };
  return steps;
}

// The indexes of the entries, brought up to date at every open: a file of any
// schema version gets them, and a server that does not know them still opens
// the file. The listing of live ids and checksums reads the first alone,
// without the entries' rows; it leads with the columns of the index of the
// first schema, which it replaces, so that a write keeps updating as many
// indexes as before.
const char* const kEntryIndexes = R"sql(
CREATE INDEX IF NOT EXISTS entries_live_checksums
  ON entries(team_id, kind, deleted_at, id, checksum);
DROP INDEX IF EXISTS entries_team_kind;
)sql";

}  // namespace

// ---- TSqlStatement ----

TSqlStatement::TSqlStatement(sqlite3* ADb, const std::string& ASql) : fDb(ADb) {
  // A syntax error or an unknown table throws here, when a text is first prepared.
  if (sqlite3_prepare_v2(fDb, ASql.c_str(), static_cast<int>(ASql.size()), &fStmt, nullptr) !=
      SQLITE_OK)
    Fail(fDb, QStringLiteral("Cannot prepare statement"));
}

TSqlStatement::~TSqlStatement() {
  sqlite3_finalize(fStmt);
}

TSqlStatement& TSqlStatement::Bind(int AIndex, const QString& AValue) {
  const QByteArray utf8 = AValue.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is freed when this
  // method returns.
  if (sqlite3_bind_text(fStmt, AIndex, utf8.constData(), static_cast<int>(utf8.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    Fail(fDb, QStringLiteral("Cannot bind value"));
  return *this;
}

TSqlStatement& TSqlStatement::Bind(int AIndex, qint64 AValue) {
  if (sqlite3_bind_int64(fStmt, AIndex, AValue) != SQLITE_OK)
    Fail(fDb, QStringLiteral("Cannot bind value"));
  return *this;
}

TSqlStatement& TSqlStatement::BindNull(int AIndex) {
  if (sqlite3_bind_null(fStmt, AIndex) != SQLITE_OK) Fail(fDb, QStringLiteral("Cannot bind value"));
  return *this;
}

// Any code other than a row or done throws, a busy database included. Fail never returns, so no
// value is needed after it.
bool TSqlStatement::Step() {
  const int rc = sqlite3_step(fStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(fDb, QStringLiteral("Statement failed"));
}

void TSqlStatement::Run() {
  while (Step()) {
  }
}

void TSqlStatement::Reset() {
  // Clearing the bindings sets every parameter back to NULL, so a value bound for one use cannot
  // carry over into the next.
  sqlite3_reset(fStmt);
  sqlite3_clear_bindings(fStmt);
}

QString TSqlStatement::Text(int AColumn) const {
  // A NULL column yields a null pointer and so an empty QString. The text is fetched before its
  // byte count, so the length counts the UTF-8 form.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(fStmt, AColumn));
  if (!text) return {};
  return QString::fromUtf8(text, sqlite3_column_bytes(fStmt, AColumn));
}

QByteArrayView TSqlStatement::Bytes(int AColumn) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(fStmt, AColumn));
  if (!text) return {};
  return QByteArrayView(text, sqlite3_column_bytes(fStmt, AColumn));
}

qint64 TSqlStatement::Int(int AColumn) const {
  return sqlite3_column_int64(fStmt, AColumn);
}

bool TSqlStatement::IsNull(int AColumn) const {
  return sqlite3_column_type(fStmt, AColumn) == SQLITE_NULL;
}

// ---- TSqlConnection ----

TSqlConnection::TSqlConnection(const QString& AFileName) {
  const QByteArray name = AFileName.toUtf8();
  // NOMUTEX leaves out SQLite's per-connection locking, so a connection must not be used by two
  // threads at once.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(name.constData(), &fDb, flags, nullptr) != SQLITE_OK) {
    QString message = QStringLiteral("Cannot open database %1: %2")
                          .arg(AFileName, QString::fromUtf8(sqlite3_errmsg(fDb)));
    // SQLite can return a handle even when opening fails. The message is read from it first, then
    // the handle is closed before throwing.
    sqlite3_close(fDb);
    fDb = nullptr;
    throw EDatabaseError(message);
  }
  // Waits up to 30000 ms for a lock held by another connection. foreign_keys is set per
  // connection, and the schema's ON DELETE CASCADE depends on it being on.
  sqlite3_busy_timeout(fDb, 30000);
  sqlite3_extended_result_codes(fDb, 1);
  Exec("PRAGMA journal_mode=WAL");
  Exec("PRAGMA synchronous=NORMAL");
  Exec("PRAGMA foreign_keys=ON");
}

TSqlConnection::~TSqlConnection() {
  // Statements are finalized before the close, because SQLite will not close a connection that
  // still has unfinalized statements.
  fCache.clear();
  sqlite3_close(fDb);
}

void TSqlConnection::Exec(const std::string& ASql) {
  char* error = nullptr;
  // sqlite3_exec runs every statement in the text, which the migration scripts and kEntryIndexes
  // need. Its error text is allocated by SQLite and freed here.
  if (sqlite3_exec(fDb, ASql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    QString message = QString::fromUtf8(error ? error : "unknown error");
    sqlite3_free(error);
    throw EDatabaseError(QStringLiteral("Database command failed: %1").arg(message));
  }
}

void TSqlConnection::ExecKept(const std::string& ASql) {
  TSqlStatement& st = Prepare(ASql);
  // The message is read before the reset, which may replace it. Resetting on both paths leaves the
  // cached statement idle for its next use.
  const int rc = sqlite3_step(st.fStmt);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    const QString message = QString::fromUtf8(sqlite3_errmsg(fDb));
    sqlite3_reset(st.fStmt);
    throw EDatabaseError(QStringLiteral("Database command failed: %1").arg(message));
  }
  sqlite3_reset(st.fStmt);
}

TSqlStatement& TSqlConnection::Prepare(const std::string& ASql) {
  // Statements are keyed by their exact SQL text, so two users of the same text share one object.
  auto it = fCache.find(ASql);
  if (it == fCache.end())
    it = fCache.emplace(ASql, std::make_unique<TSqlStatement>(fDb, ASql)).first;
  it->second->Reset();
  return *it->second;
}

qint64 TSqlConnection::LastInsertId() const {
  return sqlite3_last_insert_rowid(fDb);
}

int TSqlConnection::Changes() const {
  return sqlite3_changes(fDb);
}

int TSqlConnection::UserVersion() {
  TSqlStatement& st = Prepare("PRAGMA user_version");
  const int version = st.Step() ? static_cast<int>(st.Int(0)) : 0;
  st.Reset();
  return version;
}

// ---- TSqlTransaction ----

TSqlTransaction::TSqlTransaction(TSqlConnection& AConnection, bool AWrite)
    : fConnection(AConnection) {
  static const std::string kBeginWrite = "BEGIN IMMEDIATE", kBeginRead = "BEGIN";
  // BEGIN IMMEDIATE takes the write lock at once. A plain BEGIN is deferred and takes locks only
  // as statements run.
  fConnection.ExecKept(AWrite ? kBeginWrite : kBeginRead);
}

TSqlTransaction::~TSqlTransaction() {
  // An uncommitted transaction rolls back here. The error is swallowed because a destructor may
  // run during unwinding and must not throw.
  if (fDone) return;
  try {
    static const std::string kRollback = "ROLLBACK";
    fConnection.ExecKept(kRollback);
  } catch (const EDatabaseError&) {
    // The transaction is gone already (the connection rolled it back itself).
  }
}

void TSqlTransaction::Commit() {
  static const std::string kCommit = "COMMIT";
  fConnection.ExecKept(kCommit);
  // fDone is set only after COMMIT succeeds, so a failed commit still rolls back in the
  // destructor.
  fDone = true;
}

// ---- pool ----

TPooledConnection::TPooledConnection(TConnectionPool& APool,
                                     std::unique_ptr<TSqlConnection> AConnection)
    : fPool(&APool), fConnection(std::move(AConnection)) {}

TPooledConnection::~TPooledConnection() {
  // A moved-from object holds a null connection, so only the last owner gives the connection back.
  if (fConnection) fPool->Release(std::move(fConnection));
}

TConnectionPool::TConnectionPool(const QString& AFileName) : fFileName(AFileName) {
  auto first = std::make_unique<TSqlConnection>(fFileName);
  MigrateSchema(*first);
  fIdle.push_back(std::move(first));
}

TPooledConnection TConnectionPool::Acquire() {
  {
    std::lock_guard<std::mutex> guard(fLock);
    // The lock guards only the idle list. When the list is empty, a new connection is opened
    // outside the lock, so the count grows with concurrent demand and every released connection
    // stays idle in the pool.
    if (!fIdle.empty()) {
      auto connection = std::move(fIdle.back());
      fIdle.pop_back();
      return TPooledConnection(*this, std::move(connection));
    }
  }
  return TPooledConnection(*this, std::make_unique<TSqlConnection>(fFileName));
}

void TConnectionPool::Release(std::unique_ptr<TSqlConnection> AConnection) {
  std::lock_guard<std::mutex> guard(fLock);
  fIdle.push_back(std::move(AConnection));
}

// ---- schema ----

int CurrentSchemaVersion() {
  return static_cast<int>(Migrations().size());
}

void MigrateSchema(TSqlConnection& AConnection) {
  TSqlTransaction tx(AConnection, true);
  // The version is read inside the write transaction, so a second opener waits and then sees the
  // version already updated.
  const int version = AConnection.UserVersion();
  if (version > CurrentSchemaVersion())
    throw EDatabaseError(
        QStringLiteral("The database has schema version %1; this server knows up to %2")
            .arg(version)
            .arg(CurrentSchemaVersion()));
  // With version 0 and one step, step 0 runs and the stamp becomes 1. An equal version runs no
  // step and writes no stamp.
  for (int step = version; step < CurrentSchemaVersion(); ++step)
    AConnection.Exec(Migrations()[step]);
  if (version != CurrentSchemaVersion())
    AConnection.Exec("PRAGMA user_version=" + std::to_string(CurrentSchemaVersion()));
  // Runs on every open, whatever the version, inside the same transaction.
  AConnection.Exec(kEntryIndexes);
  tx.Commit();
}
