#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "EntryRules.h"
#include "ServerStore.h"

// The fields of one form post, in the order received. Names are exact.
class TFormFields {
 public:
  void Add(const QString& AName, const QString& AValue) { fItems.append({AName, AValue}); }
  // The first value of the name; empty when absent.
  QString Value(const QString& AName) const;
  bool Has(const QString& AName) const;
  const QList<QPair<QString, QString>>& Items() const { return fItems; }

 private:
  QList<QPair<QString, QString>> fItems;
};

// A plain-text answer: "OK", "NOK" or "NOKVER" and the lines that follow.
class TAnswerSpool;

struct TSyncAnswer {
  QStringList Lines;
  // The lines after the first are in the spool that Handle was given.
  bool Spooled = false;
  // The lines joined by CR LF, with a final CR LF.
  QString Text() const;
  QString Status() const { return Lines.isEmpty() ? QString() : Lines.first(); }
};

struct TSyncOptions {
  // Host name (with port) that a resolve answers; empty: the request's Host.
  QString ServerName;
  // Host used when neither a server name nor a usable Host header exists.
  QString ListenAddress;
  // The protocol version this server speaks: answered by the check request and
  // required of every action (listings of another version get "NOKVER").
  QString SyncVersion = QStringLiteral("1.8");
  // The capability level reported with every contact: 1 lets clients write
  // every contact field, 0 only the basic ones (as older servers report).
  int ContactCapabilities = 1;
};

// The synchronisation interface behind "/cgi-bin/vd_sync.pl" and
// "/kestrana/Calvero.do": resolve, login, the check request and every action
// (profiles, default access, the three listings, inserts, updates, deletes).
// Never raises: a refused request is answered with "NOK" and a message.
class TSyncService {
 public:
  TSyncService(TServerStore& AStore, TSyncOptions AOptions);

  // With ASpool, the lines of a listing after its first line go there
  // (Spooled is then set); every other answer comes as lines.
  TSyncAnswer Handle(const TFormFields& AFields, const QString& AHost,
                     TAnswerSpool* ASpool = nullptr);
  // Set once before serving starts.
  void SetListenAddress(const QString& AAddress) { fOptions.ListenAddress = AAddress; }

 private:
  TSyncAnswer Resolve(const TFormFields& AFields, const QString& AHost);
  TSyncAnswer Login(const TFormFields& AFields);
  TSyncAnswer Action(const TFormFields& AFields, TAnswerSpool* ASpool);
  TSyncAnswer Profiles(const TSession& ASession);
  TSyncAnswer DefaultAccess(const TSession& ASession);
  TSyncAnswer Listing(const TSession& ASession, TEntryKind AKind, const TFormFields& AFields,
                      TAnswerSpool* ASpool);
  TSyncAnswer Insert(const TSession& ASession, TEntryKind AKind, const TFormFields& AFields);
  TSyncAnswer Update(const TSession& ASession, TEntryKind AKind, const TFormFields& AFields);
  TSyncAnswer Delete(const TSession& ASession, TEntryKind AKind, const TFormFields& AFields);
  QString HostForAnswer(const QString& AHost) const;

  TServerStore& fStore;
  TSyncOptions fOptions;
};
