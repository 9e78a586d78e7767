#pragma once

// Widget tests of the client on Qt's offscreen platform: one QApplication for
// the test program, and helpers that answer the modal dialogs the classes open.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

#include "../common/TestAppFolder.h"

inline void EnsureApplication() {
  if (QApplication::instance()) return;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "test_client";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
}

// Runs AAnswer on the next modal dialog of type T as soon as it is open (the
// caller then opens it). Returns false from WaitAnswered when none appeared.
template <class T>
class TDialogAnswer {
 public:
  explicit TDialogAnswer(std::function<void(T*)> AAnswer) : fAnswer(std::move(AAnswer)) {
    fTimer.setInterval(20);
    QObject::connect(&fTimer, &QTimer::timeout, [this] {
      if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget())) {
        fTimer.stop();
        fAnswered = true;
        fAnswer(dialog);
      }
    });
    fTimer.start();
  }
  bool Answered() const { return fAnswered; }

 private:
  std::function<void(T*)> fAnswer;
  QTimer fTimer;
  bool fAnswered = false;
};

// The button of a dialog with that text (nullptr when there is none).
inline QAbstractButton* ButtonByText(QWidget* ADialog, const QString& AText) {
  for (QAbstractButton* b : ADialog->findChildren<QAbstractButton*>())
    if (b->text() == AText) return b;
  return nullptr;
}

// Processes events until ADone is true or AMilliseconds have passed.
inline bool WaitFor(const std::function<bool()>& ADone, int AMilliseconds = 120000) {
  QElapsedTimer clock;
  clock.start();
  while (!ADone()) {
    if (clock.elapsed() > AMilliseconds) return false;
    QEventLoop loop;
    QTimer::singleShot(10, &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

class ClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsureApplication(); }
  TTestAppFolder fApp;
};
