// calvero-sync: the synchronisation manager's runs from a terminal.
#include <QCoreApplication>

#include "AppFolder.h"
#include "CalveroError.h"
#include "CommandLine.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "HeapTuning.h"
#include "Settings.h"
#include "TerminalBridge.h"

namespace {

// Run receives the arguments after the command word; English and German are the texts of the
// command's help line.
struct TCommand {
  const char* Name;
  int (*Run)(const QStringList&);
  const char* English;
  const char* German;
};

// The commands in the order the help lists them.
const TCommand kCommands[] = {
    {"add-connection", AddConnectionCommand, "stores a new connection (logs in to the team)",
     "speichert eine neue Verbindung (meldet sich beim Team an)"},
    {"list", ListCommand, "lists the connections", "listet die Verbindungen"},
    {"remove-connection", RemoveConnectionCommand,
     "removes a connection (keeps or deletes its Outlook items)",
     "entfernt eine Verbindung (behält oder löscht ihre Outlook Einträge)"},
    {"login", LoginCommand, "logs in again and stores the new token",
     "meldet sich erneut an und speichert das neue Token"},
    {"edit-connection", EditConnectionCommand,
     "changes direction, marker, participant only, deletion, access rights",
     "ändert Richtung, Markierung, nur Teilnahme, Löschen, Berechtigungen"},
    {"run", RunCommand, "synchronises one connection or all",
     "synchronisiert eine oder alle Verbindungen"},
    {"restore", RestoreCommand, "puts back the Outlook items that a run deleted or overwrote",
     "legt die Outlook Einträge zurück, die ein Lauf gelöscht oder überschrieben hat"},
};

// The comparison is exact and case-sensitive; an unknown name gives nullptr, which main turns into
// a usage error.
const TCommand* FindCommand(const QString& AName) {
  for (const auto& c : kCommands)
    if (AName == QLatin1String(c.Name)) return &c;
  return nullptr;
}

QString ToolUsageLine() {
  return T("calvero-sync COMMAND [options]   (calvero-sync --help lists the commands)",
           "calvero-sync BEFEHL [Optionen]   (calvero-sync --help listet die Befehle)");
}

QString ExitCodesText() {
  return T(
      "Exit codes:\n"
      "  0  every connection was synchronised\n"
      "  1  a connection failed\n"
      "  2  the command line is wrong (nothing was run)\n"
      "  3  partial: single writes failed (the next run does them again)\n"
      "  4  busy: another run of the connection holds its lock\n"
      "  5  the connection's state list is damaged (nothing was changed)\n"
      "  6  nothing exchanged: the duplicates question stayed unanswered (see --answer)\n"
      "  7  refused: the run would delete more than half of the items of one side (and\n"
      "     more than ten); nothing was changed (see run --allow-mass-delete)\n"
      "With several connections the most serious outcome counts (5, 1, 4, 7, 6, 3).\n",
      "Rückgabewerte:\n"
      "  0  jede Verbindung wurde synchronisiert\n"
      "  1  eine Verbindung ist gescheitert\n"
      "  2  die Befehlszeile ist falsch (es lief nichts)\n"
      "  3  teilweise: einzelne Schreibvorgänge scheiterten (der nächste Lauf wiederholt "
      "sie)\n"
      "  4  belegt: ein anderer Lauf der Verbindung hält ihre Sperre\n"
      "  5  der Synchronisationsstand der Verbindung ist beschädigt (nichts geändert)\n"
      "  6  nichts ausgetauscht: die Duplikat-Frage blieb unbeantwortet (siehe --answer)\n"
      "  7  abgelehnt: der Lauf würde mehr als die Hälfte der Einträge einer Seite (und\n"
      "     mehr als zehn) löschen; nichts geändert (siehe run --allow-mass-delete)\n"
      "Bei mehreren Verbindungen zählt das ernsteste Ergebnis (5, 1, 4, 7, 6, 3).\n");
}

int ToolHelp() {
  QString text = T("Usage: ", "Aufruf: ") + ToolUsageLine() + QStringLiteral("\n\n") +
                 T("Synchronises Outlook folders with teams on a groupware server, without "
                   "windows.\n\nCommands:\n",
                   "Synchronisiert Outlook Ordner mit Teams auf einem Groupware-Server, ohne "
                   "Fenster.\n\nBefehle:\n");
  // Names are padded to 18 columns. The longest, "remove-connection", has 17, so at least one
  // space separates each name from its description.
  for (const auto& c : kCommands)
    text += QStringLiteral("  ") + QString::fromLatin1(c.Name).leftJustified(18) +
            T(c.English, c.German) + QLatin1Char('\n');
  text += T("\nCOMMAND --help shows a command's options. Options of the tool:\n"
            "  -h, --help        this help\n"
            "  --version         the version\n"
            "  --language en|de  texts in English or German for this call\n\n",
            "\nBEFEHL --help zeigt die Optionen eines Befehls. Optionen des Programms:\n"
            "  -h, --help        diese Hilfe\n"
            "  --version         die Version\n"
            "  --language en|de  Texte auf Englisch oder Deutsch für diesen Aufruf\n\n") +
          ExitCodesText() +
          T("\nFiles live in the application folder (%1).\n",
            "\nDie Dateien liegen im Anwendungsordner (%1).\n")
              .arg(AppFolder());
  // Help goes to standard output and returns ecOk, while usage errors go to standard error.
  Out() << text;
  return ecOk;
}

// An error tied to a command shows that command's usage and how to see its options; an error
// without a command shows the tool's usage line.
int UsageError(const EUsageError& AError) {
  Err() << "calvero-sync: " << AError.Message << Qt::endl;
  if (!AError.Command.isEmpty())
    Err() << T("Usage: ", "Aufruf: ") << AError.Usage
          << T("   (calvero-sync %1 --help shows the options)",
               "   (calvero-sync %1 --help zeigt die Optionen)")
                 .arg(AError.Command)
          << Qt::endl;
  else
    Err() << T("Usage: ", "Aufruf: ") << ToolUsageLine() << Qt::endl;
  return ecUsage;
}

}  // namespace

int main(int argc, char** argv) {
  TuneHeap();
  QCoreApplication app(argc, argv);
  // Static storage keeps the bridge alive for the whole program, since SetUserInterfaceBridge
  // receives only its address. Built with the default arguments, it has no fixed answer and
  // refuses mass deletion.
  static TTerminalBridge defaultBridge;
  SetUserInterfaceBridge(&defaultBridge);
  InitSettings();
  // The program name is dropped; everything else is parsed below.
  QStringList args = app.arguments().mid(1);
  try {
    // Settings are loaded inside the try, so a failure there ends in the general handler with
    // ecFailed.
    LoadSettings();
    ApplyLanguageArgument(args);
    // Options of the tool before the command word.
    while (!args.isEmpty() && args.first().startsWith(QLatin1Char('-'))) {
      const QString option = args.takeFirst();
      // -h, --help and --version end the program at once, ignoring anything after them.
      if (option == QLatin1String("-h") || option == QLatin1String("--help")) return ToolHelp();
      if (option == QLatin1String("--version")) {
        Out() << "calvero-sync " << ProgramVersion << Qt::endl;
        return ecOk;
      }
      if (option == QLatin1String("--language") && !args.isEmpty())
        args.removeFirst();
      else if (!option.startsWith(QLatin1String("--language=")))
        throw EUsageError(T("Unknown option %1", "Unbekannte Option %1").arg(option), QString(),
                          QString());
    }
    if (args.isEmpty())
      throw EUsageError(T("A command is missing", "Ein Befehl fehlt"), QString(), QString());
    const QString name = args.takeFirst();
    // "help" alone prints the tool help. "help NAME" runs that command with --help as its only
    // argument, and anything after NAME is ignored.
    if (name == QLatin1String("help")) {
      if (args.isEmpty()) return ToolHelp();
      if (const TCommand* c = FindCommand(args.first())) return c->Run({QStringLiteral("--help")});
      throw EUsageError(T("Unknown command \"%1\"", "Unbekannter Befehl \"%1\"").arg(args.first()),
                        QString(), QString());
    }
    const TCommand* command = FindCommand(name);
    if (!command)
      throw EUsageError(T("Unknown command \"%1\"", "Unbekannter Befehl \"%1\"").arg(name),
                        QString(), QString());
    // The command's return value becomes the exit code; exceptions it throws are caught below.
    return command->Run(args);
  } catch (const EUsageError& e) {
    return UsageError(e);
  } catch (const std::exception& e) {
    Err() << "calvero-sync: " << ErrorMessage(e) << Qt::endl;
    return ecFailed;
  }
}
