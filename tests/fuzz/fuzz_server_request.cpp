// The reference server's form and request parser: a form post body is decoded
// into its fields and handled by the synchronisation interface against a real
// database. The values "@team" and "@token" stand for a team and a valid token,
// so that inputs reach every action. Every request gets "OK", "NOK" or
// "NOKVER", never the answer to an unexpected failure, and no answer line
// holds a line break.
#include <QDir>

#include "FuzzSupport.h"
#include "HttpFrontend.h"
#include "ServerStore.h"
#include "SyncService.h"

namespace {
struct TServer {
  std::unique_ptr<TServerStore> Store;
  std::unique_ptr<TSyncService> Service;
  QString Team;
  QString Token;
  int Requests = 0;
  int Generation = 0;

  // A fresh database now and then keeps the requests fast.
  void Renew() {
    Service.reset();
    Store.reset();
    const QString base = FuzzFolder() + QStringLiteral("server%1.sqlite");
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
      QFile::remove(base.arg(Generation) + suffix);
    ++Generation;
    Store = std::make_unique<TServerStore>(base.arg(Generation));
    Service =
        std::make_unique<TSyncService>(*Store, TSyncOptions{{}, QStringLiteral("127.0.0.1:1")});
    Team = Store->AddTeam({}, QStringLiteral("Alpha")).Ident;
    const TUser user = Store->AddUser(Team, QStringLiteral("alice"), QStringLiteral("pw"),
                                      QStringLiteral("Alice"), QStringLiteral("alice@example.com"));
    Store->AddGroup(Team, QStringLiteral("G1"), QStringLiteral("Group one"));
    TProfile profile;
    profile.Ident = QStringLiteral("P1");
    profile.Name = QStringLiteral("Calendar only");
    profile.SyncContacts = false;
    Store->AddProfile(Team, profile);
    Token = Store->IssueToken(Store->FindTeam(Team)->Id, user.Id);
    Requests = 0;
  }
};

TServer& Server() {
  static TServer server = [] {
    TServer s;
    s.Renew();
    return s;
  }();
  return server;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
  TServer& server = Server();
  if (++server.Requests > 5000) server.Renew();
  const std::string body(reinterpret_cast<const char*>(AData), ASize);
  TFormFields parsed;
  if (!ReadFormFields(body, parsed)) return 0;  // answered "NOK" before the service
  TFormFields fields;
  for (const auto& [name, value] : parsed.Items()) {
    if (value == QLatin1String("@team"))
      fields.Add(name, server.Team);
    else if (value == QLatin1String("@token"))
      fields.Add(name, server.Token);
    else
      fields.Add(name, value);
  }
  const TSyncAnswer answer = server.Service->Handle(fields, QStringLiteral("127.0.0.1:1"));
  const QString status = answer.Status();
  FUZZ_CHECK(status == QLatin1String("OK") || status == QLatin1String("NOK") ||
                 status == QLatin1String("NOKVER"),
             answer.Text());
  FUZZ_CHECK(!answer.Text().contains(QLatin1String("Internal server error")), answer.Text());
  for (const QString& line : answer.Lines)
    FUZZ_CHECK(!line.contains(QLatin1Char('\r')) && !line.contains(QLatin1Char('\n')), line);
  return 0;
}
