#include "StoreDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include "ComBase.h"
#include "StoreRecords.h"

namespace {

// A connection that meets another's lock retries for up to 30 seconds before the statement fails.
constexpr int BusyTimeoutMs = 30000;
// The layout of the tables below; a profile of a later layout is not opened.
constexpr qint64 SchemaVersion = 1;

// Every statement uses IF NOT EXISTS, so the text can run again on a database that already has the
// tables.
const char* const SchemaSql = R"SQL(
CREATE TABLE IF NOT EXISTS stores(
  id INTEGER PRIMARY KEY,
  entry_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  kind INTEGER NOT NULL DEFAULT 0,
  is_default INTEGER NOT NULL DEFAULT 0,
  last_mod INTEGER NOT NULL DEFAULT 0,
  next_id INTEGER NOT NULL DEFAULT 1);
CREATE TABLE IF NOT EXISTS folders(
  id INTEGER PRIMARY KEY,
  store_id INTEGER NOT NULL REFERENCES stores(id),
  parent_id INTEGER REFERENCES folders(id),
  entry_id TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  item_type INTEGER NOT NULL DEFAULT 0,
  default_kind INTEGER NOT NULL DEFAULT 0,
  policies INTEGER NOT NULL DEFAULT 0,
  save_limit INTEGER NOT NULL DEFAULT 0,
  lookup_limit INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS items(
  id INTEGER PRIMARY KEY,
  entry_id TEXT NOT NULL UNIQUE,
  store_id INTEGER NOT NULL REFERENCES stores(id),
  folder_id INTEGER REFERENCES folders(id),
  master_id INTEGER REFERENCES items(id),
  orig_date REAL,
  deleted INTEGER NOT NULL DEFAULT 0,
  item_type INTEGER NOT NULL,
  created INTEGER NOT NULL,
  last_mod INTEGER NOT NULL,
  subject TEXT, body TEXT, categories TEXT,
  sensitivity INTEGER, importance INTEGER, flag_status INTEGER,
  start_utc REAL, end_utc REAL, all_day INTEGER, start_tz TEXT, end_tz TEXT,
  busy INTEGER, location TEXT, goid TEXT, recurrence TEXT,
  clip_start REAL, clip_end REAL,
  recipients TEXT, props TEXT,
  save_count INTEGER NOT NULL DEFAULT 0,
  lookup_count INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS items_folder ON items(folder_id);
CREATE INDEX IF NOT EXISTS items_master ON items(master_id);
CREATE INDEX IF NOT EXISTS folders_parent ON folders(store_id, parent_id);
)SQL";

}  // namespace

namespace {

QString ProfileFolder() {
  const QString folder = QDir::homePath() + QStringLiteral("/.CalveroEx");
  // The folder is created when missing and limited to its owner on each call.
  if (!QDir().mkpath(folder)) {
    throw EOutlookError(QStringLiteral("Could not create the folder \"%1\"").arg(folder));
  }
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return folder;
}

}  // namespace

QString DefaultProfilePath() {
  const QString overridden = qEnvironmentVariable("CALVERO_STORE");
  // When CALVERO_STORE is set, the profile folder is not created.
  if (!overridden.isEmpty()) return overridden;
  return ProfileFolder() + QStringLiteral("/profile.sqlite");
}

QString ProfilePath(const QString& AProfileName) {
  if (AProfileName.isEmpty()) return DefaultProfilePath();
  // A name with "/" is used as a path unchanged. Otherwise "work" becomes the profile folder's
  // work.sqlite, while ".hidden" fails because the first character must be a letter, digit or "_".
  if (AProfileName.contains(QLatin1Char('/'))) return AProfileName;
  // A bare name is a profile in the profile folder; it cannot leave that folder.
  static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9 _.-]*$"));
  if (!name.match(AProfileName).hasMatch()) {
    throw EOutlookError(QStringLiteral("Invalid profile name \"%1\"").arg(AProfileName));
  }
  return ProfileFolder() + QLatin1Char('/') + AProfileName + QStringLiteral(".sqlite");
}

TQuery::TQuery(sqlite3* ADatabase, sqlite3_stmt* AStatement)
    : fDatabase(ADatabase), fStatement(AStatement) {}

TQuery::~TQuery() {
  // Resetting ends the step and clearing drops the bindings, so the next Query of the same text
  // finds the cached statement ready.
  sqlite3_reset(fStatement);
  sqlite3_clear_bindings(fStatement);
}

TQuery& TQuery::Bind(int AIndex, qint64 AValue) {
  sqlite3_bind_int64(fStatement, AIndex, AValue);
  return *this;
}

TQuery& TQuery::Bind(int AIndex, double AValue) {
  sqlite3_bind_double(fStatement, AIndex, AValue);
  return *this;
}

TQuery& TQuery::Bind(int AIndex, const QString& AValue) {
  if (AValue.isNull()) {
    // A null QString is an empty text, not a missing value.
    sqlite3_bind_text(fStatement, AIndex, "", 0, SQLITE_STATIC);
    return *this;
  }
  const QByteArray utf8 = AValue.toUtf8();
  // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is destroyed when this returns.
  sqlite3_bind_text(fStatement, AIndex, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
  return *this;
}

TQuery& TQuery::BindNull(int AIndex) {
  sqlite3_bind_null(fStatement, AIndex);
  return *this;
}

bool TQuery::Next() {
  const int rc = sqlite3_step(fStatement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any result other than a row or the end raises with the connection's message.
  throw EOutlookError(
      QStringLiteral("Store database error: %1").arg(QString::fromUtf8(sqlite3_errmsg(fDatabase))));
}

void TQuery::Run() {
  while (Next()) {
  }
}

bool TQuery::IsNull(int AColumn) const {
  return sqlite3_column_type(fStatement, AColumn) == SQLITE_NULL;
}

qint64 TQuery::Int64(int AColumn) const {
  return sqlite3_column_int64(fStatement, AColumn);
}

double TQuery::Double(int AColumn) const {
  return sqlite3_column_double(fStatement, AColumn);
}

QString TQuery::Text(int AColumn) const {
  // The text is fetched before its byte count, and a NULL column yields a null QString.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(fStatement, AColumn));
  if (!text) return QString();
  return QString::fromUtf8(text, sqlite3_column_bytes(fStatement, AColumn));
}

QByteArray TQuery::Utf8(int AColumn) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(fStatement, AColumn));
  // As in Text, a NULL column yields a null byte array.
  if (!text) return QByteArray();
  return QByteArray(text, sqlite3_column_bytes(fStatement, AColumn));
}

TStoreDatabase::TStoreDatabase(const QString& APath) : fPath(APath) {
  const QFileInfo info(APath);
  // SQLite creates only the file, so its folder must already exist.
  if (!info.absoluteDir().exists()) {
    throw EOutlookError(
        QStringLiteral("The folder of the profile \"%1\" does not exist").arg(APath));
  }
  const int rc =
      sqlite3_open_v2(APath.toUtf8().constData(), &fDatabase,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const QString reason =
        fDatabase ? QString::fromUtf8(sqlite3_errmsg(fDatabase)) : QStringLiteral("out of memory");
    // A failed open may still return a handle, which must be closed. No handle means the
    // allocation failed.
    if (fDatabase) sqlite3_close(fDatabase);
    fDatabase = nullptr;
    throw EOutlookError(QStringLiteral("Could not open the profile \"%1\": %2").arg(APath, reason));
  }
  // The file is limited to its owner.
  QFile::setPermissions(APath, QFile::ReadOwner | QFile::WriteOwner);
  sqlite3_busy_timeout(fDatabase, BusyTimeoutMs);
  // A constructor that raises runs no destructor, so statements prepared during schema creation
  // are finalized and the connection closed here.
  try {
    Exec("PRAGMA journal_mode=WAL");
    // A commit appends to the write-ahead log without waiting for the disk:
    // it is atomic and survives the end of the process, and a power cut may
    // lose the commits since the last checkpoint, never the database's
    // soundness. A checkpoint waits for the disk twice; it comes every 8192
    // pages of log (32 MB) instead of every 1000, and leaves a log of at most
    // 64 MB behind.
    Exec("PRAGMA synchronous=NORMAL");
    Exec("PRAGMA wal_autocheckpoint=8192");
    Exec("PRAGMA journal_size_limit=67108864");
    // SQLite enforces foreign keys only where each connection turns them on.
    Exec("PRAGMA foreign_keys=ON");
    CreateSchema();
  } catch (...) {
    for (auto* statement : std::as_const(fStatements)) sqlite3_finalize(statement);
    sqlite3_close(fDatabase);
    fDatabase = nullptr;
    throw;
  }
}

TStoreDatabase::~TStoreDatabase() {
  // Statements are finalized first, since SQLite does not close a connection that still has
  // unfinalized statements.
  for (auto* statement : std::as_const(fStatements)) sqlite3_finalize(statement);
  if (fDatabase) sqlite3_close(fDatabase);
}

void TStoreDatabase::Fail(const QString& AWhat) const {
  throw EOutlookError(QStringLiteral("Store database error (%1): %2")
                          .arg(AWhat, QString::fromUtf8(sqlite3_errmsg(fDatabase))));
}

std::unique_ptr<TQuery> TStoreDatabase::Query(const char* ASql) {
  // The look-up key points at the caller's text without copying it. A deep copy is stored on
  // insert, so the cached key does not depend on the caller's buffer.
  const QByteArray key = QByteArray::fromRawData(ASql, static_cast<int>(qstrlen(ASql)));
  sqlite3_stmt* statement = fStatements.value(key);
  if (!statement) {
    if (sqlite3_prepare_v3(fDatabase, ASql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
        SQLITE_OK) {
      // The error names the first 60 characters of the whitespace-collapsed SQL.
      Fail(QString::fromUtf8(ASql).simplified().left(60));
    }
    fStatements.insert(QByteArray(ASql), statement);
  }
  return std::make_unique<TQuery>(fDatabase, statement);
}

void TStoreDatabase::Exec(const char* ASql) {
  char* error = nullptr;
  // Exec runs every statement of the text, as the schema needs, without caching; SQLite's error
  // string is freed after copying.
  if (sqlite3_exec(fDatabase, ASql, nullptr, nullptr, &error) != SQLITE_OK) {
    const QString text = QString::fromUtf8(error ? error : "unknown error");
    sqlite3_free(error);
    throw EOutlookError(QStringLiteral("Store database error: %1").arg(text));
  }
}

qint64 TStoreDatabase::DataVersion() {
  auto q = Query("PRAGMA data_version");
  if (!q->Next()) Fail(QStringLiteral("data version"));
  return q->Int64(0);
}

qint64 TStoreDatabase::ChangeCount() const {
  // The count covers all rows changed since this connection opened.
  return sqlite3_total_changes64(fDatabase);
}

qint64 TStoreDatabase::LastInsertRowId() const {
  return sqlite3_last_insert_rowid(fDatabase);
}

void TStoreDatabase::CreateSchema() {
  // A profile of this layout is opened without the write lock, so that a
  // session opens while another one holds a long transaction.
  const auto readVersion = [this] {
    auto version = Query("PRAGMA user_version");
    version->Next();
    const qint64 found = version->Int64(0);
    if (found > SchemaVersion) {
      throw EOutlookError(
          QStringLiteral("The profile \"%1\" was written by a newer version of the store")
              .arg(fPath));
    }
    return found;
  };
  // The version is set in the transaction that makes the tables and the store.
  if (readVersion() == SchemaVersion) return;
  // The version is read again under the write lock, because another connection may have created
  // the tables between the first check and BEGIN IMMEDIATE.
  TTransaction transaction(*this);
  const qint64 found = readVersion();
  Exec(SchemaSql);
  // The version only rises: a higher value has already raised in readVersion.
  if (found < SchemaVersion) Exec("PRAGMA user_version = 1");
  auto count = Query("SELECT COUNT(*) FROM stores");
  count->Next();
  const bool empty = count->Int64(0) == 0;
  // This ends the count statement, which is still on its row, before the store is written.
  count.reset();
  // Only a database without any store gets the first store.
  if (empty) CreateStore(*this, QStringLiteral("Personal Folders"), true);
  transaction.Commit();
}

TStoreDatabase::TTransaction::TTransaction(TStoreDatabase& ADatabase)
    : fDatabase(ADatabase), fOuter(ADatabase.fTransactionDepth == 0) {
  if (fOuter) {
    // BEGIN IMMEDIATE takes the write lock now, waiting up to the busy timeout, so a queued writer
    // fails at the start rather than midway.
    fDatabase.Query("BEGIN IMMEDIATE")->Run();
  } else {
    // An error such as a full disk can make SQLite roll the outer transaction
    // back on its own; what follows must not then be written on its own.
    if (sqlite3_get_autocommit(fDatabase.fDatabase)) fDatabase.FailLostTransaction();
    // Every level uses the same name; ROLLBACK TO and RELEASE then address the most recent
    // savepoint of that name, which is this level's.
    fDatabase.Query("SAVEPOINT nested")->Run();
  }
  // The depth rises only after the statement succeeded. A failed BEGIN raises from the
  // constructor, so no destructor runs and the depth stays unchanged.
  ++fDatabase.fTransactionDepth;
}

TStoreDatabase::TTransaction::~TTransaction() {
  // The depth falls for committed transactions too, before the fDone check.
  --fDatabase.fTransactionDepth;
  if (fDone) return;
  try {
    if (fOuter) {
      fDatabase.Exec("ROLLBACK");
    } else if (!sqlite3_get_autocommit(fDatabase.fDatabase)) {
      // Only this part is undone; the outer transaction goes on.
      fDatabase.Query("ROLLBACK TO nested")->Run();
      // ROLLBACK TO keeps the savepoint on the stack; RELEASE removes it, so the outer transaction
      // goes on without it.
      fDatabase.Query("RELEASE nested")->Run();
    }
  } catch (...) {
    // Nothing more can be done; the connection stays usable.
  }
}

void TStoreDatabase::TTransaction::Commit() {
  // A second Commit does nothing, and a committed transaction's destructor undoes nothing.
  if (fDone) return;
  if (sqlite3_get_autocommit(fDatabase.fDatabase)) fDatabase.FailLostTransaction();
  // If this raises, fDone stays false and the destructor rolls back.
  fDatabase.Query(fOuter ? "COMMIT" : "RELEASE nested")->Run();
  fDone = true;
}

void TStoreDatabase::FailLostTransaction() const {
  throw EOutlookError(QStringLiteral(
      "Store database error: the transaction was rolled back after an error; none of its "
      "changes were kept"));
}
