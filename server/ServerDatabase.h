#pragma once

#include <QByteArrayView>
#include <QString>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "CalveroError.h"

struct sqlite3;
struct sqlite3_stmt;

// A failure of the server's database (open, schema, statement).
class EDatabaseError : public ECalveroError {
 public:
  using ECalveroError::ECalveroError;
  QString ClassName() const override { return QStringLiteral("EDatabaseError"); }
};

// One prepared statement. Values are always bound, never pasted into the text.
class TSqlStatement {
 public:
  TSqlStatement(sqlite3* ADb, const std::string& ASql);
  ~TSqlStatement();
  TSqlStatement(const TSqlStatement&) = delete;
  TSqlStatement& operator=(const TSqlStatement&) = delete;
  friend class TSqlConnection;

  TSqlStatement& Bind(int AIndex, const QString& AValue);
  TSqlStatement& Bind(int AIndex, qint64 AValue);
  TSqlStatement& BindNull(int AIndex);
  // Advances to the next row; false when the statement is done.
  bool Step();
  // Runs a statement that returns no rows.
  void Run();
  // Makes the statement ready for new bindings.
  void Reset();

  QString Text(int AColumn) const;
  // The text of a column as its UTF-8 bytes, valid until the next step.
  QByteArrayView Bytes(int AColumn) const;
  qint64 Int(int AColumn) const;
  bool IsNull(int AColumn) const;

 private:
  sqlite3* fDb;
  sqlite3_stmt* fStmt = nullptr;
};

// One connection to the database file: WAL journal, a busy timeout and
// foreign keys on. Keeps its prepared statements for reuse.
class TSqlConnection {
 public:
  explicit TSqlConnection(const QString& AFileName);
  ~TSqlConnection();
  TSqlConnection(const TSqlConnection&) = delete;
  TSqlConnection& operator=(const TSqlConnection&) = delete;

  void Exec(const std::string& ASql);
  // Runs one statement kept prepared (transaction control), with the errors of Exec.
  void ExecKept(const std::string& ASql);
  // A cached statement, reset and cleared; do not use the same text twice at once.
  TSqlStatement& Prepare(const std::string& ASql);
  qint64 LastInsertId() const;
  int Changes() const;
  int UserVersion();

 private:
  sqlite3* fDb = nullptr;
  std::unordered_map<std::string, std::unique_ptr<TSqlStatement>> fCache;
};

// A transaction that rolls back unless committed. Write transactions start
// with BEGIN IMMEDIATE so that two writers never deadlock on the upgrade.
class TSqlTransaction {
 public:
  TSqlTransaction(TSqlConnection& AConnection, bool AWrite);
  ~TSqlTransaction();
  void Commit();

 private:
  TSqlConnection& fConnection;
  bool fDone = false;
};

class TConnectionPool;

// A connection borrowed from the pool, returned when this object ends.
class TPooledConnection {
 public:
  TPooledConnection(TConnectionPool& APool, std::unique_ptr<TSqlConnection> AConnection);
  ~TPooledConnection();
  TPooledConnection(TPooledConnection&&) = default;
  TSqlConnection& operator*() const { return *fConnection; }
  TSqlConnection* operator->() const { return fConnection.get(); }

 private:
  TConnectionPool* fPool;
  std::unique_ptr<TSqlConnection> fConnection;
};

// Connections to one database file for the request threads; the schema is
// created or migrated when the pool opens.
class TConnectionPool {
 public:
  explicit TConnectionPool(const QString& AFileName);
  TPooledConnection Acquire();

 private:
  friend class TPooledConnection;
  void Release(std::unique_ptr<TSqlConnection> AConnection);

  QString fFileName;
  std::mutex fLock;
  std::vector<std::unique_ptr<TSqlConnection>> fIdle;
};

// The schema version this server writes.
int CurrentSchemaVersion();
// Creates the schema or brings an older one up to date; refuses a newer one.
void MigrateSchema(TSqlConnection& AConnection);
