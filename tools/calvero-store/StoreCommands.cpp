/*
 * Carries out the store commands of calvero-store on a Redemption session: listing folders and
 * items, adding, showing, changing and deleting items, setting folder policies, and importing and
 * exporting files. Each Command function takes the session, its own arguments and an output
 * stream, and reports a bad argument shape with EUsageError and a failed lookup with
 * ECalveroError. User folder names go through ResolveFolder and entry IDs through OpenItem. Item
 * fields are read through the FieldsOf table and written through ApplyFields, so show and export
 * print the same names that add and set accept. TakeOccurrence and TakeFolder remove their options
 * from a copy of the arguments before the rest is checked.
 */
#include "StoreCommands.h"

#include <QFile>
#include <QRegularExpression>

#include <unistd.h>

#include <cstdio>

#include "ContentLines.h"
#include "FieldCodec.h"
#include "FolderPicker.h"
#include "IcsCalendar.h"
#include "IcsTasks.h"
#include "ItemFields.h"
#include "NameValueList.h"
#include "SynchTime.h"
#include "VCardFile.h"

namespace {

// The ID is trimmed so that one pasted with surrounding spaces or a trailing line end still
// matches.
IRDOMailPtr OpenItem(IRDOSession* ASession, const QString& AEntryID) {
  return ASession->GetMessageFromID(AEntryID.trimmed());
}

// Gives the plural word used in listings and error messages; any other item type prints as "mail".
QString TypeName(int AItemType) {
  switch (AItemType) {
    case olAppointmentItem:
      return QStringLiteral("appointments");
    case olContactItem:
      return QStringLiteral("contacts");
    case olTaskItem:
      return QStringLiteral("tasks");
    default:
      return QStringLiteral("mail");
  }
}

// NAME=VALUE arguments.
TAssignments Assignments(const QStringList& AArgs) {
  // Splits each argument at its first '=', so "Subject=a=b" gives the name "Subject" and the value
  // "a=b". An empty value such as "Body=" is kept.
  TAssignments result;
  for (const QString& arg : AArgs) {
    const int eq = arg.indexOf(QLatin1Char('='));
    // An eq of -1 means there is no '=', and 0 means the name is empty ("=x"); both are refused.
    if (eq <= 0) throw EUsageError(QStringLiteral("Expected NAME=VALUE, got \"%1\"").arg(arg));
    result.append({arg.left(eq), arg.mid(eq + 1)});
  }
  return result;
}

// Fits text into exactly AWidth characters for the table output. Line breaks become spaces and
// carriage returns are dropped. Longer text is cut to AWidth-1 characters plus an ellipsis, and
// shorter text is padded with spaces; at width 5, "abcdefg" becomes "abcd…".
QString Column(const QString& AText, int AWidth) {
  QString text = AText;
  text.replace(QLatin1Char('\n'), QLatin1Char(' ')).remove(QLatin1Char('\r'));
  if (text.size() > AWidth) text = text.left(AWidth - 1) + QChar(0x2026);
  return text.leftJustified(AWidth);
}

// Only a series master has exceptions, so every other item prints nothing here. Exceptions are
// indexed from 1, and OriginalDate is the date the occurrence had in the series.
void ShowExceptions(IRDOAppointmentItem* AItem, QTextStream& AOut) {
  if (AItem->RecurrenceState() != olApptMaster) return;
  IRDOExceptionsPtr exceptions = AItem->GetRecurrencePattern()->Exceptions();
  for (int i = 1; i <= exceptions->Count(); ++i) {
    IRDOExceptionPtr e = exceptions->Item(i);
    const QString date = FormatDate(e->OriginalDate());
    if (e->Deleted()) {
      AOut << "Exception: " << date << " deleted\n";
    } else {
      IRDOAppointmentItemPtr changed = e->Item();
      // All-day exceptions print Start and End. Timed ones print StartInStartTimeZone and
      // EndInEndTimeZone.
      const bool allDay = changed->AllDayEvent();
      AOut << "Exception: " << date << " changed: "
           << FormatDateTime(allDay ? changed->Start() : changed->StartInStartTimeZone()) << " - "
           << FormatDateTime(allDay ? changed->End() : changed->EndInEndTimeZone()) << " "
           << changed->Subject() << "\n";
    }
  }
}

}  // namespace

// Accepts three forms: an entry ID of 20 or more hex digits, "STORE:PATH", or a PATH searched
// across all stores. Matching is case-insensitive, and the first matching entry in FolderTree
// order wins. For example, "Mailbox:Calendar" looks for path "Calendar" only in stores named
// "Mailbox". A colon at position 0 is kept as part of the path.
IRDOFolderPtr ResolveFolder(IRDOSession* ASession, const QString& AText) {
  const QString text = AText.trimmed();
  if (text.isEmpty()) throw EUsageError(QStringLiteral("A folder is needed"));
  static const QRegularExpression hex(QStringLiteral("^[0-9A-Fa-f]{20,}$"));
  // Any text of 20 or more hex digits is taken as an entry ID, even if a folder happens to have
  // that name.
  if (hex.match(text).hasMatch()) return ASession->GetFolderFromID(text);
  QString storeName, path = text;
  const int colon = text.indexOf(QLatin1Char(':'));
  if (colon > 0) {
    storeName = text.left(colon);
    path = text.mid(colon + 1);
  }
  for (const TFolderTreeEntry& entry : FolderTree(ASession)) {
    if (!storeName.isEmpty() && entry.StoreName.compare(storeName, Qt::CaseInsensitive) != 0)
      continue;
    if (entry.Path.compare(path, Qt::CaseInsensitive) == 0) {
      return ASession->GetFolderFromID(entry.EntryID, entry.StoreID);
    }
  }
  // Raised when no entry matched, including when the store name matched no store.
  throw ECalveroError(QStringLiteral("Unknown folder \"%1\"").arg(text));
}

// A store header is printed whenever an entry's StoreID differs from the previous entry's. Entries
// of one store that come together therefore share one header.
void CommandList(IRDOSession* ASession, QTextStream& AOut) {
  QString store;
  for (const TFolderTreeEntry& entry : FolderTree(ASession)) {
    if (entry.StoreID != store) {
      store = entry.StoreID;
      AOut << "Store \"" << entry.StoreName << "\" " << entry.StoreID << "\n";
    }
    // Depth sets the indentation, two spaces per level, inside the 28-character column.
    AOut << "  " << Column(QString(entry.Depth * 2, QLatin1Char(' ')) + entry.Name, 28) << " "
         << Column(TypeName(entry.DefaultItemType), 13) << " " << entry.EntryID << "\n";
  }
}

// Prints a table whose header widths match the row widths below. The When column shows start and
// end for appointments, the e-mail address for contacts, and the due date for tasks.
void CommandItems(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut) {
  if (AArgs.size() != 1) throw EUsageError(QStringLiteral("Usage: items FOLDER"));
  IRDOFolderPtr folder = ResolveFolder(ASession, AArgs[0]);
  IRDOItemsPtr items = folder->Items();
  AOut << Column(QStringLiteral("EntryID"), 58) << " " << Column(QStringLiteral("Modified"), 23)
       << " ";
  AOut << Column(QStringLiteral("Type"), 11) << " " << Column(QStringLiteral("When"), 37)
       << " Title\n";
  for (int i = 1; i <= items->Count(); ++i) {
    IRDOMailPtr item = items->Item(i);
    // Null items are skipped, but the count printed at the end is still items->Count(), so it
    // includes them.
    if (!item) continue;
    QString when, title = item->Subject();
    if (auto a = QueryAs<IRDOAppointmentItem>(item)) {
      when = FormatDateTime(a->Start()) + QStringLiteral(" - ") + FormatDateTime(a->End());
      if (a->IsRecurring()) when += QStringLiteral(" (series)");
    } else if (auto c = QueryAs<IRDOContactItem>(item)) {
      // For contacts the title is the first and last name, trimmed so that a missing first or last
      // name leaves no stray space.
      title = (c->FirstName() + QLatin1Char(' ') + c->LastName()).trimmed();
      when = c->Email1Address();
    } else if (auto t = QueryAs<IRDOTaskItem>(item)) {
      when = FormatDate(t->DueDate());
      if (t->Complete()) when += QStringLiteral(" (complete)");
    }
    AOut << Column(item->EntryID(), 58) << " "
         << Column(FormatStamp(item->LastModificationTime()), 23) << " "
         << Column(ItemTypeWord(item->ItemType()), 11) << " " << Column(when, 37) << " " << title
         << "\n";
  }
  AOut << items->Count() << " item(s)\n";
}

// Options may be "--NAME VALUE" or "--NAME=VALUE". A "--folder" option, in any case, picks the
// folder, and the last one given wins. Every other option becomes an assignment, kept in the order
// given.
void CommandAdd(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut) {
  if (AArgs.isEmpty())
    throw EUsageError(QStringLiteral("Usage: add appointment|contact|task [--FIELD VALUE]..."));
  const int type = ItemTypeOfWord(AArgs[0]);
  if (type < 0)
    throw EUsageError(
        QStringLiteral("Unknown item type \"%1\": expected appointment, contact or task")
            .arg(AArgs[0]));
  QString folderText;
  TAssignments assignments;
  for (int i = 1; i < AArgs.size(); ++i) {
    QString arg = AArgs[i];
    if (!arg.startsWith(QLatin1String("--")))
      throw EUsageError(QStringLiteral("Expected an option, got \"%1\"").arg(arg));
    arg = arg.mid(2);
    QString value;
    const int eq = arg.indexOf(QLatin1Char('='));
    if (eq >= 0) {
      value = arg.mid(eq + 1);
      arg = arg.left(eq);
    } else {
      if (i + 1 >= AArgs.size())
        throw EUsageError(QStringLiteral("The option --%1 needs a value").arg(arg));
      // The next argument is taken as the value even if it starts with "--".
      value = AArgs[++i];
    }
    if (arg.compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0) {
      folderText = value;
    } else {
      assignments.append({arg, value});
    }
  }
  // Without --folder, the item goes into the store's default folder for its kind. Contacts go to
  // the contacts folder, and any type other than appointment or contact goes to the tasks folder.
  const int kind = type == olAppointmentItem ? olFolderCalendar
                   : type == olContactItem   ? olFolderContacts
                                             : olFolderTasks;
  IRDOFolderPtr folder =
      folderText.isEmpty() ? ASession->GetDefaultFolder(kind) : ResolveFolder(ASession, folderText);
  IRDOMailPtr item = folder->Items()->Add(type);
  if (type == olAppointmentItem) {
    item->SetFlagStatus(0);
    // Entries made here are in the zone of this machine unless told otherwise.
    assignments.prepend(
        {QStringLiteral("TimeZone"), ASession->Timezones()->CurrentTimeZone()->Name()});
  }
  // If ApplyFields raises, Save is never reached, so the new item stays unsaved.
  ApplyFields(ASession, item.get(), assignments);
  item->Save();
  // The entry ID is printed after Save, so it names the stored item.
  AOut << item->EntryID() << "\n";
}

// Prints the fixed properties first, then every field with a non-empty value in FieldsOf order.
// Series exceptions come last.
void CommandShow(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut) {
  if (AArgs.size() != 1) throw EUsageError(QStringLiteral("Usage: show ID"));
  IRDOMailPtr item = OpenItem(ASession, AArgs[0]);
  AOut << "EntryID: " << item->EntryID() << "\n";
  AOut << "Type: " << ItemTypeWord(item->ItemType()) << "\n";
  IRDOFolderPtr parent = item->Parent();
  if (parent) {
    auto folder2 = QueryAs<IRDOFolder2>(parent);
    // Folders that offer IRDOFolder2 print their full path; others print only their name.
    AOut << "Folder: " << (folder2 ? folder2->FolderPath() : parent->Name()) << "\n";
  }
  AOut << "Created: " << FormatStamp(item->CreationTime()) << "\n";
  AOut << "LastModificationTime: " << FormatStamp(item->LastModificationTime()) << "\n";
  for (const TItemField& field : FieldsOf(item->ItemType())) {
    const QString value = field.Get(item.get());
    if (!value.isEmpty()) AOut << field.Name << ": " << value << "\n";
  }
  if (auto a = QueryAs<IRDOAppointmentItem>(item)) ShowExceptions(a.get(), AOut);
}

namespace {

// "--occurrence DATE" among the arguments: taken out, its date returned (0 without).
TDateTime TakeOccurrence(QStringList& AArgs) {
  // Only the first "--occurrence DATE" or "--occurrence=DATE" is removed, so a second one stays in
  // the arguments. A missing value raises an error here, and a bad date raises in ParseDateTime.
  for (int i = 0; i < AArgs.size(); ++i) {
    QString value;
    if (AArgs[i] == QLatin1String("--occurrence")) {
      if (i + 1 >= AArgs.size())
        throw EUsageError(QStringLiteral("The option --occurrence needs a date"));
      value = AArgs[i + 1];
      AArgs.remove(i, 2);
    } else if (AArgs[i].startsWith(QLatin1String("--occurrence="))) {
      // 13 is the length of "--occurrence=".
      value = AArgs[i].mid(13);
      AArgs.removeAt(i);
    } else {
      continue;
    }
    // DateOf drops any time, so "2024-03-05 10:00" selects the occurrence on that day.
    return DateOf(ParseDateTime(value));
  }
  return 0;
}

// The item, or its occurrence on ADate when that is not 0.
IRDOMailPtr OpenItemOrOccurrence(IRDOSession* ASession, const QString& AEntryID, TDateTime ADate) {
  IRDOMailPtr item = OpenItem(ASession, AEntryID);
  if (ADate == 0) return item;
  auto appointment = QueryAs<IRDOAppointmentItem>(item);
  // An occurrence can only be taken from a series master; a single item or an occurrence ID raises
  // here.
  if (!appointment || appointment->RecurrenceState() != olApptMaster) {
    throw ECalveroError(QStringLiteral("The item is not a recurring series"));
  }
  return IRDOMailPtr(appointment->GetRecurrencePattern()->GetOccurrence(ADate));
}

}  // namespace

void CommandSet(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut) {
  QStringList args = AArgs;
  // The occurrence option is taken out first, so it may appear anywhere among the arguments.
  const TDateTime occurrence = TakeOccurrence(args);
  if (args.size() < 2) {
    throw EUsageError(QStringLiteral("Usage: set ID [--occurrence DATE] NAME=VALUE..."));
  }
  const TAssignments assignments = Assignments(args.mid(1));
  IRDOMailPtr item = OpenItemOrOccurrence(ASession, args[0], occurrence);
  ApplyFields(ASession, item.get(), assignments);
  item->Save();
  // After an occurrence is saved, the series is opened again, so the printed time is the series'
  // LastModificationTime.
  if (occurrence != 0) item = OpenItem(ASession, args[0]);
  AOut << "LastModificationTime: " << FormatStamp(item->LastModificationTime()) << "\n";
}

// Takes exactly one ID. "--permanent" is the only other option allowed, since "--occurrence" has
// already been removed.
void CommandDelete(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut) {
  QStringList args = AArgs;
  const TDateTime occurrence = TakeOccurrence(args);
  QStringList ids;
  bool permanent = false;
  for (const QString& arg : args) {
    if (arg == QLatin1String("--permanent")) {
      permanent = true;
    } else if (arg.startsWith(QLatin1String("--"))) {
      throw EUsageError(QStringLiteral("Unknown option %1").arg(arg));
    } else {
      ids << arg;
    }
  }
  if (ids.size() != 1) {
    throw EUsageError(QStringLiteral("Usage: delete ID [--occurrence DATE] [--permanent]"));
  }
  IRDOMailPtr item = OpenItemOrOccurrence(ASession, ids[0], occurrence);
  if (occurrence != 0) {
    // A single occurrence is always removed outright, with or without --permanent.
    item->Delete(dfRemove);
    AOut << "Deleted the occurrence on " << FormatDate(occurrence) << " of " << ids[0] << "\n";
    return;
  }
  item->Delete(permanent ? dfRemove : dfMoveToDeletedItems);
  AOut << (permanent ? "Deleted " : "Moved to Deleted Items: ") << ids[0] << "\n";
}

// With only a folder, prints its current policies. With policy words, it first replaces every
// policy flag and both limits, then prints them.
void CommandPolicy(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut) {
  if (AArgs.isEmpty()) {
    throw EUsageError(QStringLiteral(
        "Usage: policy FOLDER "
        "[none|refuse-create|ignore-subject|refuse-delete|move-on-delete|save-limit=N|"
        "lookup-limit=N]..."));
  }
  IRDOFolder2Ptr folder = QueryAs<IRDOFolder2>(ResolveFolder(ASession, AArgs[0]));
  if (!folder) throw ECalveroError(QStringLiteral("The folder has no policies"));
  if (AArgs.size() > 1) {
    // Policies start from zero, so any flag or limit not named is cleared; "none" on its own
    // clears everything.
    int policies = 0, saveLimit = 0, lookupLimit = 0;
    for (const QString& word : AArgs.mid(1)) {
      const QString w = word.toLower();
      bool ok = true;
      if (w == QLatin1String("none")) {
      } else if (w == QLatin1String("refuse-create")) {
        policies |= fpRefuseCreate;
      } else if (w == QLatin1String("ignore-subject")) {
        policies |= fpIgnoreSubjectChange;
      } else if (w == QLatin1String("refuse-delete")) {
        policies |= fpRefuseDelete;
      } else if (w == QLatin1String("move-on-delete")) {
        policies |= fpMoveOnDelete;
      } else if (w.startsWith(QLatin1String("save-limit="))) {
        // 11 is the length of "save-limit="; for "save-limit=abc", ok becomes false and
        // EConvertError is raised.
        saveLimit = w.mid(11).toInt(&ok);
      } else if (w.startsWith(QLatin1String("lookup-limit="))) {
        // 13 is the length of "lookup-limit="; if a limit word is repeated, the last one wins.
        lookupLimit = w.mid(13).toInt(&ok);
      } else {
        throw EUsageError(QStringLiteral("Unknown policy \"%1\"").arg(word));
      }
      if (!ok || saveLimit < 0 || lookupLimit < 0) {
        throw EConvertError(
            QStringLiteral("Invalid limit in \"%1\": expected a number of 0 or more").arg(word));
      }
    }
    // Nothing is written until every word has been checked, so a bad word leaves the folder
    // unchanged.
    folder->SetPolicies(policies);
    folder->SetSaveLimit(saveLimit);
    folder->SetLookupLimit(lookupLimit);
  }
  // The printout reads the values back from the folder rather than using the parsed ones.
  const int p = folder->Policies();
  QStringList words;
  if (p & fpRefuseCreate) words << QStringLiteral("refuse-create");
  if (p & fpIgnoreSubjectChange) words << QStringLiteral("ignore-subject");
  if (p & fpRefuseDelete) words << QStringLiteral("refuse-delete");
  if (p & fpMoveOnDelete) words << QStringLiteral("move-on-delete");
  if (folder->SaveLimit()) words << QStringLiteral("save-limit=%1").arg(folder->SaveLimit());
  if (folder->LookupLimit()) words << QStringLiteral("lookup-limit=%1").arg(folder->LookupLimit());
  AOut << folder->FolderPath() << ": "
       << (words.isEmpty() ? QStringLiteral("none") : words.join(QLatin1Char(' '))) << "\n";
}

namespace {

// Progress of a long import or export on standard error, when that is a terminal.
TIcsProgress TerminalProgress(const char* AVerb) {
  // An empty function is returned when standard error is not a terminal, so redirected output gets
  // no progress lines.
  if (!isatty(STDERR_FILENO)) return {};
  return [AVerb](int ADone, int ATotal) {
    // "\r" rewrites the same terminal line, and a newline ends it once ADone reaches ATotal. AVerb
    // is kept as a pointer, and both callers pass string literals.
    std::fprintf(stderr, "\r%s %d of %d", AVerb, ADone, ATotal);
    if (ADone == ATotal) std::fprintf(stderr, "\n");
    std::fflush(stderr);
  };
}

// "--folder FOLDER" among the arguments: taken out; null without.
IRDOFolderPtr TakeFolder(IRDOSession* ASession, QStringList& AArgs) {
  // The folder is resolved at once, so an unknown folder is reported before any file is read.
  for (int i = 0; i < AArgs.size(); ++i) {
    if (AArgs[i] != QLatin1String("--folder")) continue;
    if (i + 1 >= AArgs.size())
      throw EUsageError(QStringLiteral("The option --folder needs a folder"));
    const QString text = AArgs[i + 1];
    AArgs.remove(i, 2);
    return ResolveFolder(ASession, text);
  }
  return {};
}

}  // namespace

void CommandImport(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut) {
  QStringList args = AArgs;
  IRDOFolderPtr folder = TakeFolder(ASession, args);
  if (args.size() != 1 || args[0].startsWith(QLatin1String("--")))
    throw EUsageError(QStringLiteral("Usage: import [--folder FOLDER] FILE.ics|FILE.vcf"));
  QFile file(args[0]);
  if (!file.open(QIODevice::ReadOnly))
    throw ECalveroError(QStringLiteral("Cannot read \"%1\": %2").arg(args[0], file.errorString()));
  // The file's bytes go through UnicodeFileText before detection and import.
  const QByteArray text = UnicodeFileText(file.readAll());
  // The file decides what it holds: contacts, or events or tasks of a
  // calendar; a folder given decides between events and tasks.
  int type = olAppointmentItem;
  // IcsContents counts events and tasks, and those counts are also used for the left-out messages
  // below.
  const TIcsContents contents = IcsContents(text);
  // A vCard file always means contacts. Otherwise a task or calendar folder decides. Without one,
  // a file holding tasks and no events is imported as tasks; for example, 0 events and 3 tasks go
  // to the default tasks folder.
  if (IsVCardText(text)) {
    type = olContactItem;
  } else if (folder && folder->DefaultItemType() == olTaskItem) {
    type = olTaskItem;
  } else if (folder && folder->DefaultItemType() == olAppointmentItem) {
    type = olAppointmentItem;
  } else if (contents.Events == 0 && contents.Tasks > 0) {
    type = olTaskItem;
  }
  const int defaultFolder = type == olContactItem ? olFolderContacts
                            : type == olTaskItem  ? olFolderTasks
                                                  : olFolderCalendar;
  if (!folder) folder = ASession->GetDefaultFolder(defaultFolder);
  // Refuses mismatches such as a vCard file into a calendar folder, or an .ics file into a
  // contacts folder.
  if (folder->DefaultItemType() != type)
    throw ECalveroError(
        QStringLiteral("The folder \"%1\" holds %2, the file %3")
            .arg(folder->Name(), TypeName(folder->DefaultItemType()), TypeName(type)));
  const TIcsProgress progress = TerminalProgress("Imported");
  int skipped = 0;
  if (type == olContactItem) {
    const int count = ImportVcf(ASession, folder.get(), text, progress, &skipped);
    AOut << "Imported " << count << " contact(s)";
    if (skipped)
      AOut << ", left out " << skipped
           << " that the folder holds already (same e-mail address and name)";
  } else if (type == olTaskItem) {
    const int count = ImportIcsTasks(ASession, folder.get(), text, progress, &skipped);
    AOut << "Imported " << count << " task(s)";
    if (skipped) AOut << ", left out " << skipped << " whose UID the folder holds already";
    // Importing tasks leaves the file's events out, and importing appointments leaves its tasks
    // out; both counts are reported.
    if (contents.Events) AOut << ", left out " << contents.Events << " event(s)";
  } else {
    const int count = ImportIcs(ASession, folder.get(), text, progress, &skipped);
    AOut << "Imported " << count << " appointment(s)";
    if (skipped) AOut << ", left out " << skipped << " whose UID the folder holds already";
    if (contents.Tasks)
      AOut << ", left out " << contents.Tasks << " task(s) (import them with --folder Tasks)";
  }
  AOut << "\n";
}

// Has two forms. "--ics" or "--vcf" with an optional folder writes a file's text to standard
// output. A folder alone prints one name-value line per item.
void CommandExport(IRDOSession* ASession, const QStringList& AArgs, QTextStream& AOut) {
  const QString format = AArgs.value(0);
  if (format == QLatin1String("--ics") || format == QLatin1String("--vcf")) {
    const bool vcf = format == QLatin1String("--vcf");
    QStringList args = AArgs.mid(1);
    IRDOFolderPtr folder =
        args.isEmpty() ? ASession->GetDefaultFolder(vcf ? olFolderContacts : olFolderCalendar)
                       : ResolveFolder(ASession, args.takeFirst());
    if (!args.isEmpty()) throw EUsageError(QStringLiteral("Usage: export --ics|--vcf [FOLDER]"));
    // A calendar file holds appointments or tasks, an address file contacts.
    const int type = folder->DefaultItemType();
    // "--vcf" needs a contacts folder, and "--ics" needs an appointment or task folder; otherwise
    // the message names the form that fits.
    if (vcf ? type != olContactItem : type != olAppointmentItem && type != olTaskItem)
      throw ECalveroError(QStringLiteral("The folder \"%1\" holds %2: export it with %3")
                              .arg(folder->Name(), TypeName(type),
                                   type == olContactItem ? QStringLiteral("--vcf")
                                   : type == olAppointmentItem || type == olTaskItem
                                       ? QStringLiteral("--ics")
                                       : QStringLiteral("export FOLDER (a line per item)")));
    const TIcsProgress progress = TerminalProgress("Exported");
    const QByteArray text = vcf                  ? ExportVcf(folder.get(), progress)
                            : type == olTaskItem ? ExportIcsTasks(ASession, folder.get(), progress)
                                                 : ExportIcs(ASession, folder.get(), progress);
    // AOut is flushed first so that its buffered text is not written after the file bytes. The
    // bytes then go to stdout unchanged.
    AOut.flush();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
    return;
  }
  if (AArgs.size() != 1) throw EUsageError(QStringLiteral("Usage: export FOLDER"));
  IRDOItemsPtr items = ResolveFolder(ASession, AArgs[0])->Items();
  for (int i = 1; i <= items->Count(); ++i) {
    IRDOMailPtr item = items->Item(i);
    if (!item) continue;
    TNameValueList line;
    line.Append(QStringLiteral("EntryID"), item->EntryID());
    line.Append(QStringLiteral("Type"), ItemTypeWord(item->ItemType()));
    // This form prints the time through TSynchTime::ToString rather than FormatStamp.
    line.Append(QStringLiteral("LastModificationTime"),
                TSynchTime::ToString(item->LastModificationTime()));
    for (const TItemField& field : FieldsOf(item->ItemType())) {
      const QString value = field.Get(item.get());
      // Empty fields are left out of the line, as in show.
      if (!value.isEmpty()) line.Append(field.Name, value);
    }
    AOut << BuildEntry(line) << "\n";
  }
}

void CommandFields(const QStringList& AArgs, QTextStream& AOut) {
  // Any number of arguments other than one gives -1, and so the usage error.
  const int type = AArgs.size() == 1 ? ItemTypeOfWord(AArgs[0]) : -1;
  if (type < 0) throw EUsageError(QStringLiteral("Usage: fields appointment|contact|task"));
  for (const TItemField& field : FieldsOf(type)) {
    AOut << "  " << field.Name.leftJustified(24) << " " << field.Help << "\n";
  }
}
