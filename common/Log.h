#pragma once

#include <QString>

// Logging is off unless a marker file exists in the application folder:
// "log.txt" enables the general log, "log.txt" or "log.txt.txt" the
// per-connection logs, "stop.txt" or "stop.txt.txt" makes every traced step
// wait for the user. Every writer swallows its errors.

void WriteLog(const QString& AText);
void WriteFolderLog(const QString& AConfigID, const QString& AText);
// Connection log line, then a stop at a message box while the stop marker exists.
void TraceStep(const QString& AConfigID, const QString& AFolderName, const QString& AText);

// Registers a secret (a token, a password) that must never reach a log line;
// every occurrence is masked. Texts shorter than four characters are ignored.
void RegisterLogSecret(const QString& ASecret);
// The text as it would be logged.
QString MaskSecrets(const QString& AText);
