#pragma once

// The commands of calvero-sync. Each takes the arguments after its command
// word and returns the exit code (ExitCodes.h); a wrong command line raises
// EUsageError, any other failure an exception with its message.

#include <QStringList>

int AddConnectionCommand(const QStringList& AArgs);
int ListCommand(const QStringList& AArgs);
int RunCommand(const QStringList& AArgs);
int RemoveConnectionCommand(const QStringList& AArgs);
int LoginCommand(const QStringList& AArgs);
int EditConnectionCommand(const QStringList& AArgs);
int RestoreCommand(const QStringList& AArgs);
