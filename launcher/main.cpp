// calvero-launcher: verifies the installed client module, offers a newer
// version from the server and otherwise starts the client.
#include <QApplication>

#include "CheckPrevious.h"
#include "ReleaseSignature.h"
#include "Settings.h"
#include "StartupMain.h"
#include "Updater.h"

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  InitSettings(app.arguments().mid(1));
  // A second launcher only brings a running client to the front.
  if (CheckPreviousInstance(UpdaterMutexName)) return 0;

  QApplication::setApplicationDisplayName(QStringLiteral("Calvero Online Update"));
  QApplication::setQuitOnLastWindowClosed(false);
  TStartupMain window(QCoreApplication::applicationDirPath(), ReleasePublicKey());
  QObject::connect(&window, &TStartupMain::Closed, &app, &QCoreApplication::quit);
  window.FormCreate();
  return app.exec();
}
