// calvero-launcher: verifies the installed client module, offers a newer
// version from the server and otherwise starts the client.
#include <QApplication>

#include "CalveroError.h"
#include "CheckPrevious.h"
#include "GuiBridge.h"
#include "ReleaseSignature.h"
#include "Settings.h"
#include "StartupMain.h"
#include "Updater.h"
#include "UserInterface.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  // "Config file corrupted! ..." and the like appear as message boxes.
  static TGuiBridge bridge;
  SetUserInterfaceBridge(&bridge);
  InitSettings(app.arguments().mid(1));
  // Errors of the start (the guard cannot be created, the settings cannot be
  // written) end the program with a message.
  try {
    // A second launcher only brings a running client to the front.
    if (CheckPreviousInstance(UpdaterMutexName)) return 0;
  } catch (const std::exception& e) {
    ShowInfo(ErrorMessage(e));
    return 1;
  }

  QApplication::setApplicationDisplayName(QStringLiteral("Calvero Online Update"));
  QApplication::setQuitOnLastWindowClosed(false);
  TStartupMain window(QCoreApplication::applicationDirPath(), ReleasePublicKey());
  QObject::connect(&window, &TStartupMain::Closed, &app, &QCoreApplication::quit);
  try {
    window.FormCreate();
  } catch (const std::exception& e) {
    ShowInfo(ErrorMessage(e));
    return 1;
  }
  return app.exec();
}
