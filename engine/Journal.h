#pragma once

#include <QDateTime>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "Redemption.h"

class TSynchFolder;

// What runs of a connection deleted or overwrote in Outlook, kept so that it
// can be put back: a folder beside the state list (its name + ".journal",
// mode 0700) with one file per run that changed something (mode 0600), named
// by the run's start ("20261214-093015-250"); the newest KeptRuns stay. A
// file holds one JSON object per line: the action ("deleted" or
// "overwritten"), the item's entry ID and its whole content.
class TJournal {
 public:
  static constexpr int KeptRuns = 10;

  // The journal of the state list AListFilename for a run starting now.
  explicit TJournal(const QString& AListFilename);
  ~TJournal();
  TJournal(const TJournal&) = delete;
  TJournal& operator=(const TJournal&) = delete;

  static QString FolderOf(const QString& AListFilename) {
    return AListFilename + QStringLiteral(".journal");
  }
  // Records the content of AItem before the run deletes or overwrites it, and
  // hands it to the system before returning. The first record creates the
  // run's file and drops the files of older runs beyond KeptRuns. Raises
  // EInOutError when the record could not be written.
  void Record(const QString& AAction, IRDOMail* AItem);
  // The run's name; empty until something was recorded.
  const QString& Run() const { return fRun; }

  // The runs kept for the state list, oldest first.
  static QStringList Runs(const QString& AListFilename);

  struct TEntry {
    QString Action;
    QString EntryID;
    QJsonObject Item;
  };
  // The records of one run in their order; raises EInOutError when the run
  // does not exist or its file cannot be read, EConvertError for a damaged line.
  static QList<TEntry> Read(const QString& AListFilename, const QString& ARun);

 private:
  QString fFolder;
  QDateTime fStart;
  QString fRun;
  std::unique_ptr<QFile> fFile;
};

// What RestoreJournal did.
struct TRestoreResult {
  int Created = 0;     // deleted items made anew in the folder
  int Rewritten = 0;   // overwritten items that got their earlier content back
  int Present = 0;     // items left alone because they are in the folder again
  QStringList Failed;  // one line per item that could not be put back
  // When the run had been restored already (nothing was done then); invalid
  // otherwise.
  QDateTime RestoredBefore;
};

// When the run ARun of the journal was restored completely; invalid when it
// was not (or only in part).
QDateTime JournalRestored(const QString& AListFilename, const QString& ARun);

// Puts the items of one run back into the connection's folder: an item that
// was overwritten and is still in the folder gets its earlier content back,
// every other one is made anew with its whole content, unless it is in the
// folder again: under its entry ID (a deletion that Outlook refused), with
// its identity (an appointment's global object ID, a contact's e-mail address
// and name, as the server pairs them) or as the item an earlier restore of
// the run made. An item that the run recorded more than once comes back as it
// was before the run. A run restored completely once is not restored again
// (RestoredBefore says when it was); what a restore did is noted beside the
// run's file (its name + ".restored"), so that one that failed in part can be
// given again. Raises ECalveroError when the connection's folder cannot be
// opened.
TRestoreResult RestoreJournal(IRDOSession* ASession, const TSynchFolder& AConfig,
                              const QString& AListFilename, const QString& ARun);
