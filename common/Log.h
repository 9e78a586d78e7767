#pragma once

#include <QString>
#include <functional>

// Logging is off unless a marker file exists in the application folder:
// "log.txt" enables the general log, "log.txt" or "log.txt.txt" the
// per-connection logs, "stop.txt" or "stop.txt.txt" makes every traced step
// wait for the user. Every writer swallows its errors.

void WriteLog(const QString& AText);
void WriteFolderLog(const QString& AConfigID, const QString& AText);
// Connection log line, then a stop at a message box while the stop marker exists.
void TraceStep(const QString& AConfigID, const QString& AFolderName, const QString& AText);

// The connection log of one run. Which logs the marker files switch on is
// looked up once, when the run starts: a marker put in place during a run takes
// effect with the next run. A stop marker that was there at the start is looked
// for again at every step, so that removing it lets the rest of the run through.
class TRunLog {
 public:
  explicit TRunLog(const QString& AConfigID);
  // Whether connection log lines go anywhere in this run: to the log file, or
  // to the echo that was installed when the run started.
  bool Enabled() const { return fEnabled || fEchoed; }
  // Whether traced steps of this run may wait at a message box.
  bool Stops() const { return fStop; }
  // WriteFolderLog for this run's connection.
  void Write(const QString& AText) const;
  // TraceStep for this run's connection.
  void Trace(const QString& AFolderName, const QString& AText);

 private:
  QString fConfigID;
  QString fFolder;
  bool fEnabled = false;
  bool fEchoed = false;
  bool fStop = false;
};

// Registers a secret (a token, a password) that must never reach a log line;
// every occurrence is masked. Texts shorter than four characters are ignored.
void RegisterLogSecret(const QString& ASecret);
// The text as it would be logged.
QString MaskSecrets(const QString& AText);

// Every connection-log line (secrets masked) also goes to AEcho, whether the
// marker file exists or not; an empty function stops it. AEcho is called on
// the workers' threads.
void SetFolderLogEcho(std::function<void(const QString& AConfigID, const QString& ALine)> AEcho);
