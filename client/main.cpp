// Calvero: the synchronisation client (installed as "Calvero4_x64.dat").
#include <QApplication>
#include <QFontDatabase>

#include "AppFolder.h"
#include "CalveroError.h"
#include "CheckPrevious.h"
#include "FolderSelect.h"
#include "GuiBridge.h"
#include "HeapTuning.h"
#include "Main.h"
#include "Settings.h"
#include "SynchManager.h"
#include "UserInterface.h"

int main(int argc, char** argv) {
  TuneHeap();
  QApplication app(argc, argv);
  static TGuiBridge bridge;
  SetUserInterfaceBridge(&bridge);
  InstallFolderPicker();

  // The modules initialise: settings defaults and the command line, the
  // application folder and the settings file, then the manager, which reads
  // the connection files and logs on to Outlook.
  InitSettings(app.arguments().mid(1));
  try {
    InitAppFolder();
    LoadSettings();
  } catch (const std::exception& e) {
    ShowInfo(ErrorMessage(e));
    return 1;
  }
  TSynchManager manager;
  manager.LogOnOutlook();

  // One copy per user: a second one asks the first to show its window and ends.
  try {
    if (CheckPreviousInstance(SynchronizerMutexName)) return 0;
  } catch (const std::exception& e) {
    ShowInfo(ErrorMessage(e));
    return 1;
  }

  // The system's user-interface font, no style.
  QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  font.setBold(false);
  font.setItalic(false);
  QApplication::setFont(font);
  QApplication::setApplicationName(QStringLiteral("Calvero"));
  QApplication::setQuitOnLastWindowClosed(false);

  TFormMainCalvero form(manager);
  // The client stays between runs: what a run freed goes back to the system.
  QObject::connect(
      &manager, &TSynchManager::RunFinished, &app, [] { ReleaseHeapAfterRun(); },
      Qt::QueuedConnection);
  const int result = form.Exec();
  SetUserInterfaceBridge(nullptr);
  return result;
}
