#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A throw-away certificate authority and a server certificate signed by it,
// made when the object is created (EC P-256, valid for one day). The server
// certificate names 127.0.0.1, ::1 and localhost. Files live in a temporary
// folder that goes with the object.
class TTestCertificates {
 public:
  TTestCertificates();

  // The CA certificate in PEM form (what a client puts into "ca.pem").
  const QByteArray& CaPem() const { return fCaPem; }
  QString ServerCertFile() const { return fDir.filePath(QStringLiteral("server.pem")); }
  QString ServerKeyFile() const { return fDir.filePath(QStringLiteral("server.key")); }

 private:
  QTemporaryDir fDir;
  QByteArray fCaPem;
};
