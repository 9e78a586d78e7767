// calvero-store: the user's window into the embedded Outlook store. It works
// through the same library file and interfaces as the client.

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <malloc.h>

#include <cstdio>

#include "RedemptionLoader.h"
#include "StoreCommands.h"

namespace {

const char* const Usage =
    "Usage: calvero-store [--profile PATH] COMMAND [ARGUMENTS]\n"
    "\n"
    "The profile database is PATH, else $CALVERO_STORE, else ~/.CalveroEx/profile.sqlite.\n"
    "\n"
    "Commands:\n"
    "  list                          stores and folders with their ids and item types\n"
    "  items FOLDER                  the items of a folder as a table\n"
    "  add appointment|contact|task [--folder FOLDER] [--FIELD VALUE]...\n"
    "                                a new item; prints its entry id\n"
    "  show ID                       every field of an item\n"
    "  set ID [--occurrence DATE] FIELD=VALUE...\n"
    "                                changes fields of an item (or of one occurrence)\n"
    "  delete ID [--occurrence DATE] [--permanent]\n"
    "                                moves an item to Deleted Items (or removes it),\n"
    "                                or deletes one occurrence of a series\n"
    "  policy FOLDER [none|refuse-create|ignore-subject|refuse-delete|move-on-delete|\n"
    "                save-limit=N|lookup-limit=N]...\n"
    "                                shows or sets the failures a folder simulates\n"
    "  export FOLDER                 one machine-readable line per item\n"
    "  export --ics [FOLDER]         the appointments or the tasks of a folder as a\n"
    "                                calendar file (iCalendar; default: Calendar)\n"
    "  export --vcf [FOLDER]         the contacts of a folder as an address file\n"
    "                                (vCard 3.0; default: Contacts)\n"
    "  import [--folder FOLDER] FILE.ics|FILE.vcf\n"
    "                                adds the events of a calendar file with their\n"
    "                                series and exceptions, its tasks (a file of tasks\n"
    "                                only, or a task folder), or the contacts of an\n"
    "                                address file (vCard); all or nothing; what the\n"
    "                                folder holds already (UID, or a contact's e-mail\n"
    "                                address and name) is left out\n"
    "  fields appointment|contact|task\n"
    "                                the fields of an item type\n"
    "\n"
    "FOLDER is an entry id, a path such as Calendar or Calendar/Team, or STORE:PATH.\n"
    "Dates are yyyy-mm-dd or yyyy-mm-dd hh:mm. New appointments are in the zone of this\n"
    "machine unless --timezone names another one.\n";

}  // namespace

int main(int argc, char* argv[]) {
  // The store's database frees and takes back large blocks on every statement;
  // returning them to the system each time costs more than the statements
  // (imports of thousands of items).
  mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  // mid(1) drops the program name. Options are taken only until the first word that does not start
  // with "--", so options after the command stay in args for the command itself.
  QStringList args = app.arguments().mid(1);
  QString profile;
  while (!args.isEmpty() && args.first().startsWith(QLatin1String("--"))) {
    const QString option = args.takeFirst();
    if (option == QLatin1String("--help")) {
      out << Usage;
      return 0;
    }
    // A bare "--profile" as the last word has no value, so it falls through to the unknown-option
    // error below.
    if (option == QLatin1String("--profile") && !args.isEmpty()) {
      profile = args.takeFirst();
    } else if (option.startsWith(QLatin1String("--profile="))) {
      // mid(10) skips the ten characters of "--profile="; a bare "--profile=" leaves profile
      // empty, the same as giving no --profile at all.
      profile = option.mid(10);
    } else {
      err << "Unknown option " << option << "\n\n" << Usage;
      return 2;
    }
  }
  if (args.isEmpty()) {
    err << Usage;
    return 2;
  }
  const QString command = args.takeFirst();
  try {
    // fields is handled before any session exists, so it needs no store; CommandFields takes no
    // session.
    if (command == QLatin1String("fields")) {
      CommandFields(args, out);
      return 0;
    }
    // This list gates the logon, so an unknown command is refused before a profile is opened. Each
    // name must also appear in the dispatch lines below, or a listed command would log on and off
    // and exit 0 having done nothing.
    static const QStringList known = {"list",   "items",  "add",    "show",  "set",
                                      "delete", "policy", "export", "import"};
    if (!known.contains(command)) {
      err << "Unknown command \"" << command << "\"\n\n" << Usage;
      return 2;
    }
    IRDOSessionPtr session = RedemptionLoader().new_RDOSession();
    // A relative profile path is resolved against the current directory; an empty one is passed on
    // unchanged.
    session->Logon(profile.isEmpty() ? profile : QFileInfo(profile).absoluteFilePath());
    // command is one word compared with distinct names, so at most one of these calls runs.
    if (command == QLatin1String("list")) CommandList(session.get(), out);
    if (command == QLatin1String("items")) CommandItems(session.get(), args, out);
    if (command == QLatin1String("add")) CommandAdd(session.get(), args, out);
    if (command == QLatin1String("show")) CommandShow(session.get(), args, out);
    if (command == QLatin1String("set")) CommandSet(session.get(), args, out);
    if (command == QLatin1String("delete")) CommandDelete(session.get(), args, out);
    if (command == QLatin1String("policy")) CommandPolicy(session.get(), args, out);
    if (command == QLatin1String("export")) CommandExport(session.get(), args, out);
    if (command == QLatin1String("import")) CommandImport(session.get(), args, out);
    session->Logoff();
    return 0;
  } catch (const EUsageError& e) {
    // out is flushed first so that whatever a command printed before failing appears ahead of the
    // error message when both streams go to one terminal.
    out.flush();
    err << e.Message() << "\n";
    return 2;
  } catch (const ECalveroError& e) {
    out.flush();
    err << "Error: " << e.Message() << "\n";
    return 1;
  }
}
