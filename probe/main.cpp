// calvero-probe: the diagnostic tester. Checks the installed client module,
// the Outlook logon, a test appointment's round trip and the internet and
// server connection, in a window or, with --text, on the terminal.

#include <QApplication>
#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

#include "CalveroProbeMain.h"
#include "ProbeBridge.h"
#include "ProbeTextMode.h"
#include "Settings.h"

namespace {

const char* const Usage =
    "Usage: calvero-probe [en|de] [--text]\n"
    "  Checks the installation beside the program, the Outlook logon, a test\n"
    "  appointment in the default calendar and the internet and server connection.\n"
    "  --text  runs the checks without a window and prints one line per check;\n"
    "          the exit code is 1 when a check found a problem, 2 on an error.\n"
    "  The internet check asks for http://www.google.com/ unless\n"
    "  CALVERO_PROBE_INTERNET_URL names another address.\n";

}  // namespace

int main(int argc, char* argv[]) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  // Help is answered before any settings are read.
  if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
    std::fputs(Usage, stdout);
    return 0;
  }
  // Removing "--text" leaves only the remaining arguments, such as en or de, for InitSettings.
  const bool textMode = args.removeAll(QStringLiteral("--text")) > 0;
  InitSettings(args);

  if (textMode) {
    // Text mode makes no QApplication, so it runs without any window.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("CalveroProbe"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    // The installation folder is the folder of the program itself, in both modes.
    return RunProbeText(QCoreApplication::applicationDirPath(), out, err);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("CalveroProbe"));
  TProbeBridge bridge;
  SetUserInterfaceBridge(&bridge);
  int result = 0;
  {
    TCalveroProbeMain window(QCoreApplication::applicationDirPath());
    window.show();
    result = app.exec();
  }
  SetUserInterfaceBridge(nullptr);
  return result;
}
