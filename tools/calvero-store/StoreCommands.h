#pragma once

// The commands of calvero-store, each on a logged-on session. They write to
// the given streams and raise ECalveroError for unknown ids and bad values.

#include <QStringList>
#include <QTextStream>

#include "Redemption.h"

// A bad command line (exit code 2).
class EUsageError : public ECalveroError {
 public:
  using ECalveroError::ECalveroError;
};

// A folder by entry id, by path ("Calendar/Team") or by store and path
// ("Archive:Calendar"); raises ECalveroError when there is none.
IRDOFolderPtr ResolveFolder(IRDOSession* ASession, const QString& AText);

void CommandList(IRDOSession* ASession, QTextStream& AOut);
void CommandItems(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut);
void CommandAdd(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut);
void CommandShow(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut);
void CommandSet(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut);
void CommandDelete(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut);
void CommandPolicy(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut);
void CommandImport(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut);
void CommandExport(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut);
void CommandFields(const QStringList& AArgs, QTextStream& AOut);
