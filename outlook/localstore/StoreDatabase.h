#pragma once

// One connection to the profile database of the embedded store (SQLite, WAL
// mode, busy timeout). Each session has its own connection; a connection is used
// by one thread at a time.

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>

struct sqlite3;
struct sqlite3_stmt;

// A prepared statement of a connection; reset and unbound when the query ends.
class TQuery {
 public:
  TQuery(sqlite3* ADatabase, sqlite3_stmt* AStatement);
  ~TQuery();
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  // Parameters are numbered from 1.
  TQuery& Bind(int AIndex, qint64 AValue);
  TQuery& Bind(int AIndex, int AValue) { return Bind(AIndex, static_cast<qint64>(AValue)); }
  TQuery& Bind(int AIndex, double AValue);
  TQuery& Bind(int AIndex, const QString& AValue);
  TQuery& BindNull(int AIndex);
  // Steps once; true while a row is available.
  bool Next();
  // Steps through to the end (statements without result rows).
  void Run();
  // Columns are numbered from 0.
  bool IsNull(int AColumn) const;
  qint64 Int64(int AColumn) const;
  int Int(int AColumn) const { return static_cast<int>(Int64(AColumn)); }
  double Double(int AColumn) const;
  QString Text(int AColumn) const;
  // The bytes of a text column as stored (UTF-8); null for NULL.
  QByteArray Utf8(int AColumn) const;

 private:
  sqlite3* fDatabase;
  sqlite3_stmt* fStatement;
};

class TStoreDatabase {
 public:
  // Opens (and creates when missing) the database and its tables; the default
  // store with its folders is made when the database holds no store.
  explicit TStoreDatabase(const QString& APath);
  ~TStoreDatabase();
  TStoreDatabase(const TStoreDatabase&) = delete;
  TStoreDatabase& operator=(const TStoreDatabase&) = delete;

  const QString& Path() const { return fPath; }
  // A cached prepared statement for the text.
  std::unique_ptr<TQuery> Query(const char* ASql);
  void Exec(const char* ASql);
  qint64 LastInsertRowId() const;
  // A number that changes whenever another connection has committed a change
  // to the database since it was last asked (never for this one's own).
  qint64 DataVersion();
  // The rows that this connection has inserted, changed or deleted so far.
  qint64 ChangeCount() const;

  // A write transaction (BEGIN IMMEDIATE, so that writers queue at the start
  // instead of failing later); a nested one is a savepoint of the outer one.
  // Rolled back unless committed: a nested one undoes only its own part, so
  // that a save that fails inside a long transaction leaves nothing half
  // written. When SQLite has rolled the outer transaction back after an error
  // (a full disk), nested ones and the outer commit raise EOutlookError.
  class TTransaction {
   public:
    explicit TTransaction(TStoreDatabase& ADatabase);
    ~TTransaction();
    void Commit();

   private:
    TStoreDatabase& fDatabase;
    bool fOuter;
    bool fDone = false;
  };

 private:
  void CreateSchema();
  [[noreturn]] void FailLostTransaction() const;
  [[noreturn]] void Fail(const QString& AWhat) const;

  QString fPath;
  sqlite3* fDatabase = nullptr;
  QHash<QByteArray, sqlite3_stmt*> fStatements;
  int fTransactionDepth = 0;
};

// The default path of the profile database: $CALVERO_STORE, else
// $HOME/.CalveroEx/profile.sqlite (the folder is created with mode 0700).
QString DefaultProfilePath();
// The database of a logon: the default for an empty name, a path as it is
// (it contains "/"), or a profile of that name in $HOME/.CalveroEx/.
QString ProfilePath(const QString& AProfileName);
