#pragma once

#include <QDateTime>
#include <QString>

#include "RunTexts.h"

// The outcome of a connection's last run (not of dry runs), kept beside its
// state list (its name + ".result") for the terminal tool's list, whichever
// program ran it.
struct TLastResult {
  bool Known = false;
  QDateTime When;
  TSynchStatus Status = ssOk;
  TSynchResults Results;
  QString Error;
};

QString LastResultFilename(const QString& AListFilename);
// Never raises: a result that cannot be written is only logged.
void SaveLastResult(const QString& AListFilename, const TLastResult& AResult);
// Known is false when there is none or it cannot be read.
TLastResult LoadLastResult(const QString& AListFilename);
