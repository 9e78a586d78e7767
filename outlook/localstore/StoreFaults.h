#pragma once

// Injected failures for tests, off unless the environment variable
// CALVERO_STORE_FAIL holds rules when a session logs on:
//   RULE[,RULE...]   RULE = save:N | delete:N, optionally followed by ":after"
// "save:N" makes the N-th save of an item through that session raise an error
// without writing anything; "delete:N" the N-th deletion. With ":after" the
// operation takes effect and the error is raised afterwards, as when a store
// fails after it has written. Each session counts its own saves and deletions
// from its logon.
//
// CALVERO_STORE_LOG names a file to which every such session appends a line
// per save or deletion: "save N ok SUBJECT" or "delete N ok SUBJECT", with
// "failed" or "failed-after" in place of "ok" when a failure is injected, so
// that tests can count the writes of a run.

#include <QString>
#include <vector>

class TStoreFaults {
 public:
  enum TOperation { foSave, foDelete };
  enum TMoment { fmNone, fmBefore, fmAfter };

  // Raises EOutlookError naming a rule that cannot be read.
  static TStoreFaults Parse(const QString& AText);
  // The rules of CALVERO_STORE_FAIL (none when it is unset or empty) and the
  // log of CALVERO_STORE_LOG.
  static TStoreFaults FromEnvironment();

  // Counts one operation on the item named ASubject; says whether and when it fails.
  TMoment Count(TOperation AOperation, const QString& ASubject);
  // The error of the operation that fails now.
  [[noreturn]] void Raise(TOperation AOperation) const;

 private:
  struct TRule {
    TOperation Operation = foSave;
    int Nth = 0;
    bool After = false;
  };
  std::vector<TRule> fRules;
  QString fLogFile;
  int fCounts[2] = {0, 0};
};
