/*
 * Runs the admin commands of the server against one database file. RunAdminCommand parses the
 * arguments into a TCommandLine, checks the word count and the command name, requires --db, and
 * refuses a missing file unless the command creates one. It then opens a TServerStore, rejects
 * options the chosen command does not take, runs the command and prints its result lines through
 * Print. A command-line mistake exits with 2, any other failure with 1, and a failed integrity
 * check also with 1.
 */
#include "AdminCommands.h"

#include <QDate>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <iostream>
#include <string>

#include "CalendarImport.h"
#include "CalveroError.h"
#include "CommandLine.h"
#include "DemoData.h"
#include "RequestError.h"
#include "ServerStore.h"

namespace {

// Writes the UTF-8 bytes and a newline to standard output as they are, then flushes, so each line
// reaches a pipe at once and ahead of any later message on standard error.
void Print(const QString& AText) {
  const QByteArray bytes = AText.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
  std::fflush(stdout);
}

// The password from --password, or one line of standard input with --password-stdin.
QString Password(const TCommandLine& AArgs) {
  // RunAdminCommand registers --password-stdin as a switch, so it takes no value. Only the first
  // line of input is read, and a trailing CR from a CR LF line end is cut off. Without the switch,
  // Required raises EUsageError when --password is missing or empty.
  if (AArgs.Has(QStringLiteral("password-stdin"))) {
    std::string line;
    std::getline(std::cin, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) throw ECalveroError(QStringLiteral("No password on standard input"));
    return QString::fromStdString(line);
  }
  return AArgs.Required(QStringLiteral("password"));
}

// An unknown team raises ECalveroError and ends the run with exit code 1, while a missing --team
// is an EUsageError and exits with 2.
TTeam Team(TServerStore& AStore, const TCommandLine& AArgs) {
  const QString text = AArgs.Required(QStringLiteral("team"));
  const auto team = AStore.ResolveTeam(text);
  if (!team) throw ECalveroError(QStringLiteral("Unknown team %1").arg(text));
  return *team;
}

int ListEntries(TServerStore& AStore, const TCommandLine& AArgs) {
  const TTeam team = Team(AStore, AArgs);
  // A header line, then one tab-separated line per entry with deleted entries included: kind, id,
  // live or deleted, checksum and field text.
  Print(QStringLiteral("team %1 \"%2\"").arg(team.Ident, team.Name));
  // The two chained single arg calls fill %1 and %2, and the last call fills the three remaining
  // markers, %3 to %5, at once.
  for (const TStoredEntry& entry : AStore.AllEntries(team.Id))
    Print(QStringLiteral("%1\t%2\t%3\t%4\t%5")
              .arg(EntryKindName(entry.Kind))
              .arg(entry.Id)
              .arg(entry.Deleted ? QStringLiteral("deleted") : QStringLiteral("live"),
                   entry.Checksum, entry.Fields));
  return 0;
}

}  // namespace

QString AdminUsage() {
  return QStringLiteral(
      "  vandora-server admin --db FILE add-team --name NAME [--id IDENT]\n"
      "  vandora-server admin --db FILE add-user --team TEAM --user NAME\n"
      "        (--password PW | --password-stdin) [--display-name TEXT] [--email ADDRESS]\n"
      "  vandora-server admin --db FILE add-group --team TEAM --id IDENT --name NAME\n"
      "  vandora-server admin --db FILE add-profile --team TEAM --name NAME [--id IDENT]\n"
      "        [--description TEXT] [--color TEXT] [--kinds calendar,contacts,tasks]\n"
      "  vandora-server admin --db FILE set-default-access --team TEAM --access G=RW,...\n"
      "  vandora-server admin --db FILE seed-demo --team NAME --user NAME\n"
      "        (--password PW | --password-stdin) [--email ADDRESS]\n"
      "  vandora-server admin --db FILE list --team TEAM\n"
      "  vandora-server admin --db FILE import --team TEAM FILE.ics|FILE.vcf\n"
      "        (the events of a calendar file as calendar entries, the tasks of a file\n"
      "        of tasks as task entries, the contacts of an address file (vCard) as\n"
      "        contact entries; all or nothing)\n"
      "  vandora-server admin --db FILE teams\n"
      "  vandora-server admin --db FILE check\n"
      "  (TEAM is a team identifier or name; seed-demo and list also work without \"admin\")\n");
}

int RunAdminCommand(const QStringList& AArgs) {
  try {
    // --password-stdin is the only option parsed as a switch; every other --name takes the next
    // argument as its value.
    const TCommandLine args(AArgs, {QStringLiteral("password-stdin")});
    if (args.HelpAsked()) {
      std::printf("Usage:\n%s", qPrintable(AdminUsage()));
      return 0;
    }
    // import is the one command with a second word, the file to read. Any other command must be
    // the only word, so "list extra" or a bare "import" shows the usage and returns 2.
    const bool import = !args.Words().isEmpty() && args.Words().first() == QLatin1String("import");
    if (args.Words().size() != (import ? 2 : 1)) {
      std::fprintf(stderr, "Usage:\n%s", qPrintable(AdminUsage()));
      return 2;
    }
    const QString command = args.Words().first();
    // An unknown command makes no database file.
    static const QStringList commands = {QStringLiteral("add-team"),
                                         QStringLiteral("add-user"),
                                         QStringLiteral("add-group"),
                                         QStringLiteral("add-profile"),
                                         QStringLiteral("set-default-access"),
                                         QStringLiteral("seed-demo"),
                                         QStringLiteral("list"),
                                         QStringLiteral("import"),
                                         QStringLiteral("teams"),
                                         QStringLiteral("check")};
    if (!commands.contains(command)) {
      std::fprintf(stderr, "Unknown admin command %s\nUsage:\n%s", qPrintable(command),
                   qPrintable(AdminUsage()));
      return 2;
    }
    // Only the commands that begin a database make its file; for every other
    // one a missing file is a mistyped path, not a new empty database.
    const QString database = args.Required(QStringLiteral("db"));
    const bool begins =
        command == QLatin1String("add-team") || command == QLatin1String("seed-demo");
    if (!begins && !QFileInfo::exists(database))
      throw ECalveroError(QStringLiteral("There is no database \"%1\" (add-team or seed-demo "
                                         "makes one)")
                              .arg(QFileInfo(database).absoluteFilePath()));
    TServerStore store(database);
    if (command == QLatin1String("add-team")) {
      // Each branch starts by rejecting the options its command does not take. An absent --id is
      // passed on empty.
      args.CheckKnown({"db", "name", "id"});
      const TTeam team =
          store.AddTeam(args.Value(QStringLiteral("id")), args.Required(QStringLiteral("name")));
      Print(team.Ident);
    } else if (command == QLatin1String("add-user")) {
      args.CheckKnown(
          {"db", "team", "user", "password", "password-stdin", "display-name", "email"});
      const TTeam team = Team(store, args);
      store.AddUser(team.Ident, args.Required(QStringLiteral("user")), Password(args),
                    args.Value(QStringLiteral("display-name")),
                    args.Value(QStringLiteral("email")));
    } else if (command == QLatin1String("add-group")) {
      args.CheckKnown({"db", "team", "id", "name"});
      store.AddGroup(Team(store, args).Ident, args.Required(QStringLiteral("id")),
                     args.Required(QStringLiteral("name")));
    } else if (command == QLatin1String("add-profile")) {
      args.CheckKnown({"db", "team", "id", "name", "description", "color", "kinds"});
      TProfile profile;
      profile.Ident = args.Value(QStringLiteral("id"));
      profile.Name = args.Required(QStringLiteral("name"));
      profile.Description = args.Value(QStringLiteral("description"));
      profile.Color = args.Value(QStringLiteral("color"));
      // Without --kinds the three switches keep TProfile's defaults. With it, every listed item
      // must be one of the three names, so "calendar,,tasks" fails on the empty item; each switch
      // is then set by whether its name appears, and repeats do no harm.
      if (args.Has(QStringLiteral("kinds"))) {
        const QStringList kinds = args.Value(QStringLiteral("kinds")).split(QLatin1Char(','));
        for (const QString& kind : kinds)
          if (kind != QLatin1String("calendar") && kind != QLatin1String("contacts") &&
              kind != QLatin1String("tasks"))
            throw ECalveroError(QStringLiteral("Unknown kind %1").arg(kind));
        profile.SyncCalendar = kinds.contains(QStringLiteral("calendar"));
        profile.SyncContacts = kinds.contains(QStringLiteral("contacts"));
        profile.SyncTasks = kinds.contains(QStringLiteral("tasks"));
      }
      // The kinds are checked before the team is resolved, so a bad kind is reported even when the
      // team is unknown.
      Print(store.AddProfile(Team(store, args).Ident, profile).Ident);
    } else if (command == QLatin1String("set-default-access")) {
      args.CheckKnown({"db", "team", "access"});
      store.SetDefaultAccess(Team(store, args).Ident, args.Required(QStringLiteral("access")));
    } else if (command == QLatin1String("seed-demo")) {
      args.CheckKnown({"db", "team", "user", "password", "password-stdin", "email"});
      const QString user = args.Required(QStringLiteral("user"));
      // Here --team names a team that SeedDemo creates rather than one that is looked up. Without
      // --email, a default address is built from the lowercased user name.
      const QString email =
          args.Value(QStringLiteral("email"), user.toLower() + QStringLiteral("@example.com"));
      Print(SeedDemo(store, args.Required(QStringLiteral("team")), user, Password(args), email,
                     QDate::currentDate()));
    } else if (command == QLatin1String("import")) {
      args.CheckKnown({"db", "team"});
      const TImportResult result = ImportTeamFile(store, Team(store, args), args.Words().at(1));
      const char* const kinds[] = {"", "calendar", "contact", "task"};
      QString text = QStringLiteral("Imported %1 %2 entries")
                         .arg(result.Stored)
                         .arg(QLatin1String(kinds[result.Kind]));
      // The explanation of the skipped count depends on whether the file held contacts or events
      // and tasks.
      if (result.Skipped)
        text += result.Kind == ekContacts
                    ? QStringLiteral(
                          ", left out %1 that the team or the file holds already (same e-mail "
                          "address and name)")
                          .arg(result.Skipped)
                    : QStringLiteral(", left out %1 whose UID the team holds already")
                          .arg(result.Skipped);
      // LeftOut is only nonzero for a calendar import of a file that holds tasks as well as
      // events.
      if (result.LeftOut)
        text += QStringLiteral(
                    ", left out the %1 task(s) of the file (a file of tasks only "
                    "imports them)")
                    .arg(result.LeftOut);
      Print(text);
    } else if (command == QLatin1String("list")) {
      args.CheckKnown({"db", "team"});
      return ListEntries(store, args);
    } else if (command == QLatin1String("teams")) {
      args.CheckKnown({"db"});
      for (const TTeam& team : store.Teams())
        Print(QStringLiteral("%1\t%2\t%3").arg(team.Ident, team.Name, team.DefaultAccess));
    } else if (command == QLatin1String("check")) {
      args.CheckKnown({"db"});
      const QString result = store.IntegrityCheck();
      Print(result);
      // Returns 1 unless the store's report is exactly "ok".
      return result == QLatin1String("ok") ? 0 : 1;
    }
    return 0;
  } catch (const EUsageError& e) {
    std::fprintf(stderr, "vandora-server: %s\n", qPrintable(e.Message()));
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vandora-server: %s\n", qPrintable(ErrorMessage(e)));
    return 1;
  }
}
