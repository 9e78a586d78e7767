#pragma once

// Shared pieces of the fuzz targets: a scratch folder for inputs that a parser
// reads from a file, a silent user-interface bridge, and the check that turns a
// broken invariant into a finding.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "UserInterface.h"

// A broken invariant: printed, then the process aborts so that libFuzzer keeps
// the input.
#define FUZZ_CHECK(ACondition, AText)                                                              \
  do {                                                                                             \
    if (!(ACondition)) {                                                                           \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d): %s\n", #ACondition, __FILE__, __LINE__, \
                   QString(AText).toLocal8Bit().constData());                                      \
      std::abort();                                                                                \
    }                                                                                              \
  } while (false)

// One scratch folder per process, in memory where the machine has /dev/shm.
inline const QString& FuzzFolder() {
  static QTemporaryDir* dir = [] {
    const QString shm = QStringLiteral("/dev/shm");
    auto* d = QFileInfo(shm).isWritable()
                  ? new QTemporaryDir(shm + QStringLiteral("/calvero-fuzz-XXXXXX"))
                  : new QTemporaryDir();
    if (!d->isValid()) std::abort();
    return d;
  }();
  static const QString path = dir->path() + QLatin1Char('/');
  return path;
}

inline void WriteFuzzFile(const QString& APath, const uint8_t* AData, size_t ASize) {
  QFile file(APath);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
  file.write(reinterpret_cast<const char*>(AData), static_cast<qint64>(ASize));
}

inline QByteArray ReadFuzzFile(const QString& APath) {
  QFile file(APath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// Keeps the messages instead of showing them; questions are answered with cancel.
class TFuzzBridge : public IUserInterfaceBridge {
 public:
  void ShowInfo(const QString& AText) override { Infos.append(AText); }
  void ShowMessage(const QString& AText) override { Infos.append(AText); }
  int AskYesNoCancel(const QString&) override { return mrCancel; }
  void OpenURL(const QString&) override {}
  QStringList Infos;
};
