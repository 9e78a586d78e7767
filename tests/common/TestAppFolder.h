/*
 * Test fixture: TTestAppFolder points CALVERO_APPFOLDER at a temporary folder, resets the settings
 * and installs its TRecordingBridge while the object lives. The destructor puts the previous
 * bridge back, removes the variable and resets the settings again. The file helpers resolve names
 * against AppFolder(), and the helpers that write create the folder first.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "AppFolder.h"
#include "Settings.h"
#include "UserInterface.h"

// A recording user-interface bridge: every message is kept, questions get the
// scripted answer.
class TRecordingBridge : public IUserInterfaceBridge {
 public:
  void ShowInfo(const QString& AText) override { Infos.append(AText); }
  void ShowMessage(const QString& AText) override { Messages.append(AText); }
  int AskYesNoCancel(const QString& AText) override {
    Questions.append(AText);
    // Every question gets the same scripted answer; tests change Answer before the call they
    // check.
    return Answer;
  }
  void OpenURL(const QString& AURL) override { URLs.append(AURL); }

  QStringList Infos, Messages, Questions, URLs;
  int Answer = mrCancel;
};

// A fresh application folder (CALVERO_APPFOLDER) with default settings and the
// recording bridge installed, for the time of one test.
class TTestAppFolder {
 public:
  TTestAppFolder() {
    // Set before InitSettings so that the settings and AppFolder() already see the temporary path.
    qputenv("CALVERO_APPFOLDER", QByteArray(fDir.path().toUtf8() + "/app"));
    InitSettings();
    fPrevious = SetUserInterfaceBridge(&Bridge);
  }
  ~TTestAppFolder() {
    SetUserInterfaceBridge(fPrevious);
    qunsetenv("CALVERO_APPFOLDER");
    InitSettings();
  }
  QString Path(const QString& AName) const { return AppFolder() + AName; }
  // Leaves an empty file under that name, as the marker files of the log tests need.
  void Touch(const QString& AName) const {
    InitAppFolder();
    QFile f(Path(AName));
    f.open(QIODevice::WriteOnly);
  }
  QByteArray Read(const QString& AName) const {
    QFile f(Path(AName));
    // A missing file fails to open, and the result is then an empty array rather than an error.
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }
  void Write(const QString& AName, const QByteArray& AData) const {
    InitAppFolder();
    QFile f(Path(AName));
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(AData);
  }

  TRecordingBridge Bridge;

 private:
  QTemporaryDir fDir;
  IUserInterfaceBridge* fPrevious = nullptr;
};
