#pragma once

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "TestHooks.h"

class TFormFields;
class TServerStore;
class TSyncService;

struct THttpOptions {
  QString Host = QStringLiteral("127.0.0.1");
  int Port = 0;      // 0: any free port
  QString CertFile;  // both set: HTTPS
  QString KeyFile;
  QString DownloadDir;  // empty: no downloads
  int DelayMs = 0;      // every answer waits this long
  std::vector<TFailRule> FailRules;
  QString RequestLog;                 // empty: no log
  size_t MaxBody = 16 * 1024 * 1024;  // larger form posts are answered "NOK"
  int Threads = 16;
};

// The HTTP(S) side of the server: both script paths of the synchronisation
// interface, the team page and the download folder, on exactly the address
// it is given.
class TVandoraHttpServer {
 public:
  TVandoraHttpServer(TServerStore& AStore, TSyncService& AService, THttpOptions AOptions);
  ~TVandoraHttpServer();

  // Binds the socket; returns the port. Raises ECalveroError on failure.
  int Bind();
  // Serves until Stop; returns false when the server could not run.
  bool Run();
  void Stop();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
};

// Decodes an "application/x-www-form-urlencoded" body ("+" is a blank,
// "%XX" a byte) into pairs of byte strings, in order.
std::vector<std::pair<std::string, std::string>> DecodeFormBody(const std::string& ABody);

// The fields of a form post body, in order; false when a name or a value is
// not UTF-8 (the fields are then read as far as they decode).
bool ReadFormFields(const std::string& ABody, TFormFields& AFields);
