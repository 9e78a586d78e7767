#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>
#include <mutex>
#include <optional>
#include <vector>

// Injected failures for tests, given as --fail RULE:
//   KIND[,every=N][,nth=N][,action=NAME][,path=PREFIX][,when=before|after]
// KIND: "http500" (answer with HTTP status 500), "drop" (close the connection
// without an answer), "truncate" (a well-formed answer whose body is cut in
// the middle of a line), "cut" (the connection closes half-way through the
// announced body). A rule counts the requests that match its action and
// path; it fires on every N-th (default every request) or only on the N-th.
// "before" (the default for http500 and drop) refuses the request without
// carrying it out; "after" carries it out and then spoils the answer.
enum TFailKind { fkHttp500, fkDrop, fkTruncate, fkCut };

struct TFailRule {
  TFailKind Kind = fkHttp500;
  int Every = 1;
  int Nth = 0;
  QString Action;
  QString Path;
  bool After = false;
};

// Raises ECalveroError naming the problem.
TFailRule ParseFailRule(const QString& AText);

struct TFailDecision {
  TFailKind Kind = fkHttp500;
  bool After = false;
};

class TFailInjector {
 public:
  void AddRule(const TFailRule& ARule) { fRules.push_back({ARule, 0}); }
  bool IsEmpty() const { return fRules.empty(); }
  // Counts the request against every rule it matches; the first rule that fires decides.
  std::optional<TFailDecision> Decide(const QString& APath, const QString& AAction);

 private:
  struct TCountedRule {
    TFailRule Rule;
    int Count;
  };
  std::mutex fLock;
  std::vector<TCountedRule> fRules;
};

// One JSON object per line for every request. Passwords and tokens are
// masked before anything is written.
class TRequestLog {
 public:
  // Raises EInOutError when the file cannot be opened.
  explicit TRequestLog(const QString& AFileName);
  void Write(const QJsonObject& AEntry);

  // The value as it may appear in a log ("***" for secrets).
  static QString Masked(const QString& AName, const QString& AValue);

 private:
  std::mutex fLock;
  QFile fFile;
};
