// vandora-server: the reference server of the synchronisation interface.

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include <malloc.h>

#include "AdminCommands.h"
#include "ServeCommand.h"

int main(int argc, char** argv) {
  // SQLite frees and takes back large blocks on every statement; returning
  // them to the system each time costs more than the statements.
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  QCoreApplication app(argc, argv);
  QStringList args = QCoreApplication::arguments().mid(1);
  const QString command = args.isEmpty() ? QString() : args.takeFirst();
  if (command == QLatin1String("serve")) return RunServeCommand(args);
  if (command == QLatin1String("admin")) return RunAdminCommand(args);
  if (command == QLatin1String("seed-demo") || command == QLatin1String("list")) {
    args.prepend(command);
    return RunAdminCommand(args);
  }
  // Asked for, the usage is the output; otherwise it explains an error.
  const bool asked = command == QLatin1String("--help") || command == QLatin1String("-h") ||
                     command == QLatin1String("help");
  std::fprintf(asked ? stdout : stderr, "Usage:\n%s%s", qPrintable(ServeUsage()),
               qPrintable(AdminUsage()));
  return asked ? 0 : 2;
}
