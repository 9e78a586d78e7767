// Test helper: takes the single-instance guard like the client does and
// reports on standard output what happened.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "CheckPrevious.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (CheckPreviousInstance(SynchronizerMutexName)) {
    std::printf("second\n");
    return 0;
  }
  TShowRequestListener listener;
  if (!listener.Listen(MainWindowClassName)) {
    std::printf("listen failed\n");
    return 2;
  }
  QObject::connect(&listener, &TShowRequestListener::ShowRequested, [] {
    std::printf("shown\n");
    std::fflush(stdout);
  });
  std::printf("first\n");
  std::fflush(stdout);
  // Ends by itself so that a failing test leaves nothing behind.
  QTimer::singleShot(20000, &app, &QCoreApplication::quit);
  return app.exec();
}
