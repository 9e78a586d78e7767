#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <utility>
#include <vector>

using TFormList = std::vector<std::pair<QString, QString>>;

// One answer of the server as the tests see it.
struct THttpResult {
  bool Answered = false;  // false: no HTTP answer at all (connection dropped, refused)
  int Status = 0;
  std::string Body;
  QStringList Lines;  // the body split at CR LF
  std::string Header(const std::string& AName) const;
  std::vector<std::pair<std::string, std::string>> Headers;
};

// Form posts to one server over a connection of its own, encoded as the
// client encodes them (fields in order, empty fields left out).
class TServerTestClient {
 public:
  explicit TServerTestClient(int APort, std::string APath = "/cgi-bin/vd_sync.pl");

  THttpResult Post(const TFormList& AFields) const;
  THttpResult PostBody(const std::string& ABody) const;
  // An action with VDID, AutoLogin, Action, SyncVersion 1.8, SyncCapabilities 1 and AExtra.
  THttpResult Act(const QString& ATeam, const QString& AToken, const QString& AAction,
                  const TFormList& AExtra = {}) const;
  // The token of a login; empty when it failed.
  QString Login(const QString& ATeam, const QString& AUser, const QString& APassword) const;
  THttpResult Get(const std::string& APath,
                  const std::vector<std::pair<std::string, std::string>>& AHeaders = {},
                  bool AHead = false) const;

  static std::string EncodeForm(const TFormList& AFields);

 private:
  int fPort;
  std::string fPath;
};

// Sends a request as raw bytes and returns everything the server sent until it closed.
std::string RawExchange(int APort, const std::string& ARequest);
