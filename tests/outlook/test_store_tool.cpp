// calvero-store as a person uses it: create an entry, list it, change it and
// see its modification time move; bad values and unknown ids fail clearly.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "StoreFixture.h"

namespace {

// What one run of the tool gave back: the exit code, or -1 when the process did not end normally,
// and standard output and error decoded as UTF-8.
struct TRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

// Each test gets a fresh TTempStore, and every Run points the tool at that store's profile, so a
// test sees only the items it makes itself; runs within a test share the store and build on each
// other.
class StoreToolTest : public ::testing::Test {
 protected:
  // Starts calvero-store with --profile for this fixture's store placed before the given
  // arguments, waits up to 30 seconds, and collects the exit code and both output streams.
  TRun Run(const QStringList& AArgs) {
    QProcess process;
    // Local dates of the output do not depend on the machine's zone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Set in a copy of this process's environment, so only the child sees UTC.
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    process.setProcessEnvironment(environment);
    // The tool is looked for in the folder of the library TTempStore loads, not on the search
    // path.
    const QString tool = QDir(QFileInfo(TTempStore::LibraryPath()).absolutePath())
                             .filePath(QStringLiteral("calvero-store"));
    // Contents relies on a second --profile inside AArgs selecting another store over the
    // fixture's one given first.
    process.start(tool, QStringList{QStringLiteral("--profile"), Store.ProfilePath()} + AArgs);
    // A run that does not end in time records a failure naming the tool's path, and what was read
    // is still returned.
    EXPECT_TRUE(process.waitForFinished(30000)) << tool.toStdString();
    TRun run;
    // A crash gives -1, which no case expects, so it fails the exit-code checks instead of passing
    // with whatever exitCode() holds.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }
  // Finds the line of show output that starts with the name, a colon and a space, and returns the
  // rest trimmed; MultilineOption makes ^ and $ match at each line, so for the line "Start:
  // 2012-03-05 14:00" Field(out, "Start") gives "2012-03-05 14:00", and a missing field gives an
  // empty string.
  static QString Field(const QString& AShow, const QString& AName) {
    const QRegularExpression line(QStringLiteral("^%1: (.*)$").arg(AName),
                                  QRegularExpression::MultilineOption);
    return line.match(AShow).captured(1).trimmed();
  }

  // A file in the store's temporary folder.
  QString WriteFile(const QString& AName, const QByteArray& AText) {
    // An existing file of that name is overwritten; the name is returned before the QFile goes out
    // of scope and closes, so the text is on disk before the tool reads it.
    QFile file(QDir(Store.Folder()).filePath(AName));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AText);
    return file.fileName();
  }
  // The items of a folder as "export FOLDER" gives them, without what the
  // store sets (entry ID, modification time), sorted.
  QStringList Contents(const QString& AFolder, const QString& AProfile = {}) {
    // Without AProfile the fixture's store is exported; with it, the second --profile names the
    // other store.
    const TRun run =
        Run(AProfile.isEmpty() ? QStringList{"export", AFolder}
                               : QStringList{"--profile", AProfile, "export", AFolder});
    QStringList lines;
    for (QString line : run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      // Drops the leading EntryID field up to its first bar, so "EntryID=0A1B|Type=task|..."
      // becomes "Type=task|..." and items of two stores can compare equal.
      line.remove(QRegularExpression(QStringLiteral("^EntryID=[^|]*\\|")));
      // The modification time may sit anywhere after the first field, so it is removed together
      // with the bar before it.
      line.remove(QRegularExpression(QStringLiteral("\\|LastModificationTime=[^|]*")));
      lines << line;
    }
    // Sorted, so comparisons do not depend on the order in which export lists the items.
    lines.sort();
    return lines;
  }

  TTempStore Store;
};

// One weekly appointment on Mondays and Wednesdays from 2012-03-05 is added, then listed, shown,
// changed, given two exceptions and exported, each step a separate run on the same store.
TEST_F(StoreToolTest, CreateListChangeAndSeeTheModificationTimeMove) {
  const TRun added = Run({"add", "appointment", "--subject", "Planning", "--start",
                          "2012-03-05 14:00", "--end=2012-03-05 15:30", "--timezone",
                          "Europe/Berlin", "--attendee", "Ann Lee <ann@example.com>",
                          "--recurrence", "weekly", "--days", "mon,wed", "--count", "10"});
  ASSERT_EQ(added.ExitCode, 0) << added.Err.toStdString();
  // add prints only the new entry ID, which must be upper-case hexadecimal.
  const QString id = added.Out.trimmed();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(id).hasMatch());

  const TRun items = Run({"items", "Calendar"});
  EXPECT_EQ(items.ExitCode, 0);
  EXPECT_TRUE(items.Out.contains(id));
  EXPECT_TRUE(items.Out.contains(QStringLiteral("Planning")));

  const TRun before = Run({"show", id});
  ASSERT_EQ(before.ExitCode, 0);
  // The zone given to add as Europe/Berlin is shown under its Windows name.
  EXPECT_EQ(Field(before.Out, QStringLiteral("TimeZone")),
            QStringLiteral("W. Europe Standard Time"));
  EXPECT_EQ(Field(before.Out, QStringLiteral("Start")), QStringLiteral("2012-03-05 14:00"));
  EXPECT_EQ(Field(before.Out, QStringLiteral("Days")), QStringLiteral("mon,wed"));
  EXPECT_EQ(Field(before.Out, QStringLiteral("Attendee")),
            QStringLiteral("Ann Lee <ann@example.com>"));

  const TRun changed = Run({"set", id, "subject=Planning (moved)", "location=Room 2"});
  ASSERT_EQ(changed.ExitCode, 0) << changed.Err.toStdString();
  const TRun after = Run({"show", id});
  EXPECT_EQ(Field(after.Out, QStringLiteral("Subject")), QStringLiteral("Planning (moved)"));
  EXPECT_EQ(Field(after.Out, QStringLiteral("Location")), QStringLiteral("Room 2"));
  // The two times are compared as text, which orders them only while show prints them in one fixed
  // year-first format.
  EXPECT_GT(Field(after.Out, QStringLiteral("LastModificationTime")),
            Field(before.Out, QStringLiteral("LastModificationTime")));

  // One occurrence changed, one deleted: both are listed with their series dates.
  EXPECT_EQ(
      Run({"set", id, "--occurrence", "2012-03-07", "subject=Moved", "start=2012-03-07 16:00"})
          .ExitCode,
      0);
  // The --occurrence=DATE form is accepted as well as the separate form used just above.
  EXPECT_EQ(Run({"delete", id, "--occurrence=2012-03-12"}).ExitCode, 0);
  const TRun series = Run({"show", id});
  // The moved occurrence keeps the series' length of 1h30: starting at 16:00 it ends at 17:30, as
  // 14:00 to 15:30 does.
  EXPECT_TRUE(series.Out.contains(
      QStringLiteral("Exception: 2012-03-07 changed: 2012-03-07 16:00 - 2012-03-07 17:30 Moved")))
      << series.Out.toStdString();
  EXPECT_TRUE(series.Out.contains(QStringLiteral("Exception: 2012-03-12 deleted")));
  // 2012-03-13 is a Tuesday, outside mon,wed, so there is nothing to delete and the run must end
  // with 1.
  const TRun noOccurrence = Run({"delete", id, "--occurrence", "2012-03-13"});
  EXPECT_EQ(noOccurrence.ExitCode, 1);
  EXPECT_TRUE(noOccurrence.Err.contains(QStringLiteral("no occurrence on 2012-03-13")));

  const TRun exported = Run({"export", "Calendar"});
  EXPECT_EQ(exported.ExitCode, 0);
  // The exceptions stay inside the one appointment: the calendar exports as a single line, led by
  // its entry ID and type.
  EXPECT_EQ(exported.Out.count(QLatin1Char('\n')), 1);
  EXPECT_TRUE(exported.Out.startsWith(QStringLiteral("EntryID=") + id +
                                      QStringLiteral("|Type=appointment|")));
  EXPECT_TRUE(exported.Out.contains(QStringLiteral("|Count=10")));
}

// Each case gives arguments, the exit code they must end with and a text standard error must
// contain; usage mistakes such as an unknown type or command or a missing = end with 2, bad values
// and unknown ids with 1.
TEST_F(StoreToolTest, ErrorsAreClearAndFail) {
  struct {
    QStringList Args;
    int ExitCode;
    const char* Message;
  } cases[] = {
      {{"add", "appointment", "--start", "2012-02-30 10:00"},
       1,
       "Invalid date \"2012-02-30 10:00\""},
      {{"add", "appointment", "--start", "tomorrow"}, 1, "expected yyyy-mm-dd or yyyy-mm-dd hh:mm"},
      {{"add", "task", "--percent", "150"}, 1, "Invalid value \"150\" for Percent"},
      {{"add", "contact", "--shoesize", "44"}, 1, "Unknown field \"shoesize\" for contacts"},
      {{"add", "meeting"}, 2, "Unknown item type \"meeting\""},
      {{"show", "0123ABCD"}, 1, "Unknown item id \"0123ABCD\""},
      {{"delete", "0123ABCD"}, 1, "Unknown item id \"0123ABCD\""},
      {{"items", "Nowhere"}, 1, "Unknown folder \"Nowhere\""},
      {{"set", "0123ABCD", "subject"}, 2, "Expected NAME=VALUE"},
      {{"frobnicate"}, 2, "Unknown command \"frobnicate\""},
  };
  for (const auto& c : cases) {
    const TRun run = Run(c.Args);
    // The arguments are printed with a failing check, so the case can be told apart.
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Args.join(' ').toStdString();
    EXPECT_TRUE(run.Err.contains(QLatin1String(c.Message))) << run.Err.toStdString();
  }
}

TEST_F(StoreToolTest, ContactsTasksPoliciesAndDelete) {
  const TRun contact =
      Run({"add", "contact", "--first-name", "Ann", "--last-name", "Lee", "--email1address",
           "ann@example.com", "--birthday", "1980-02-29", "--business-address-city", "Town"});
  ASSERT_EQ(contact.ExitCode, 0) << contact.Err.toStdString();
  // The trimmed output of add is the entry ID that show and delete take.
  const TRun shown = Run({"show", contact.Out.trimmed()});
  EXPECT_EQ(Field(shown.Out, QStringLiteral("LastName")), QStringLiteral("Lee"));
  // 1980-02-29 is a leap day and must come back unchanged.
  EXPECT_EQ(Field(shown.Out, QStringLiteral("Birthday")), QStringLiteral("1980-02-29"));
  EXPECT_EQ(Field(shown.Out, QStringLiteral("BusinessAddressCity")), QStringLiteral("Town"));

  const TRun task =
      Run({"add", "task", "--subject", "Report", "--due", "2012-03-05", "--complete", "true"});
  ASSERT_EQ(task.ExitCode, 0) << task.Err.toStdString();
  const QString taskId = task.Out.trimmed();
  // Only the raw Status value that show prints for a task added with --complete true is checked.
  EXPECT_EQ(Field(Run({"show", taskId}).Out, QStringLiteral("Status")), QStringLiteral("2"));

  // policy answers with the folder and its new policy; while Tasks has refuse-delete, deleting its
  // task must end with 1, and setting none allows it again.
  EXPECT_EQ(Run({"policy", "Tasks", "refuse-delete"}).Out.trimmed(),
            QStringLiteral("Tasks: refuse-delete"));
  const TRun refused = Run({"delete", taskId});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_TRUE(refused.Err.contains(QStringLiteral("does not allow deleting")));
  EXPECT_EQ(Run({"policy", "Tasks", "none"}).Out.trimmed(), QStringLiteral("Tasks: none"));
  // A plain delete moves the task to Deleted Items under the same id; --permanent then removes it,
  // after which show ends with 1.
  EXPECT_EQ(Run({"delete", taskId}).ExitCode, 0);
  EXPECT_TRUE(Run({"items", "Deleted Items"}).Out.contains(taskId));
  EXPECT_EQ(Run({"delete", taskId, "--permanent"}).ExitCode, 0);
  EXPECT_EQ(Run({"show", taskId}).ExitCode, 1);
}

// The file decides where an import goes: an address file into the contacts,
// a calendar file of tasks into the tasks, a mixed one into the calendar (its
// tasks with --folder into a task folder); a folder of another kind is refused.
TEST_F(StoreToolTest, ImportsGoWhereTheFileBelongs) {
  const QString folder = Store.Folder();
  auto write = [&](const char* AName, const QByteArray& AText) {
    QFile file(QDir(folder).filePath(QLatin1String(AName)));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(AText);
    return file.fileName();
  };
  // t.ics holds only a VTODO and m.ics the same VTODO plus a VEVENT, so each file's own kind
  // decides its folder.
  const QString vcf = write("a.vcf", "BEGIN:VCARD\r\nN:Lee;Ann\r\nEND:VCARD\r\n");
  const QByteArray task = "BEGIN:VTODO\r\nSUMMARY:Report\r\nEND:VTODO\r\n";
  const QByteArray event =
      "BEGIN:VEVENT\r\nUID:e1\r\nSUMMARY:Talk\r\nDTSTART:20270101T100000Z\r\nEND:VEVENT\r\n";
  const QString tasks = write("t.ics", "BEGIN:VCALENDAR\r\n" + task + "END:VCALENDAR\r\n");
  const QString mixed = write("m.ics", "BEGIN:VCALENDAR\r\n" + task + event + "END:VCALENDAR\r\n");
  struct {
    QStringList Args;
    int ExitCode;
    const char* Text;
  } cases[] = {
      {{"import", vcf}, 0, "Imported 1 contact(s)"},
      {{"import", tasks}, 0, "Imported 1 task(s)"},
      {{"import", mixed},
       0,
       "Imported 1 appointment(s), left out 1 task(s) (import them with --folder Tasks)"},
      {{"import", "--folder", "Tasks", mixed}, 0, "Imported 1 task(s), left out 1 event(s)"},
      {{"import", "--folder", "Calendar", vcf},
       1,
       "Error: The folder \"Calendar\" holds appointments, the file contacts"},
      {{"import", "--folder", "Contacts", tasks},
       1,
       "Error: The folder \"Contacts\" holds contacts, the file tasks"},
  };
  for (const auto& c : cases) {
    const TRun run = Run(c.Args);
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Args.join(' ').toStdString();
    // A refused case is compared with standard error and a passing one with standard output,
    // trimmed and in full rather than by containment.
    EXPECT_EQ((c.ExitCode ? run.Err : run.Out).trimmed(), QLatin1String(c.Text))
        << c.Args.join(' ').toStdString();
  }
  // The counts add up the cases: one contact, two tasks (t.ics, and m.ics with --folder Tasks) and
  // one appointment from m.ics; the refused imports add nothing.
  EXPECT_TRUE(Run({"items", "Contacts"}).Out.contains(QStringLiteral("1 item(s)")));
  EXPECT_TRUE(Run({"items", "Tasks"}).Out.contains(QStringLiteral("2 item(s)")));
  EXPECT_TRUE(Run({"items", "Calendar"}).Out.contains(QStringLiteral("1 item(s)")));
}

// A file is read in the charset it declares (a byte-order mark, a CHARSET
// parameter) or as UTF-8; any other byte is refused with its line, as is a
// cut or an empty file, and the folder stays as it was.
TEST_F(StoreToolTest, FilesAreReadInTheirCharsetOrRefusedByTheirLine) {
  const QByteArray calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
  const QByteArray event = "BEGIN:VEVENT\r\nUID:m1\r\nDTSTART:20270101T100000Z\r\n";
  // Bytes FF FE followed by the text's UTF-16 code units as they lie in memory.
  QByteArray utf16("\xFF\xFE");
  // Its UID becomes m3 because declared.ics imports m1 into the Calendar first, and an event with
  // a UID the folder holds would be left out.
  const QString utf16Text =
      QString::fromUtf8(calendar + QByteArray(event).replace("m1", "m3") +
                        "SUMMARY:K\xC3\xB6ln\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
  // size() counts UTF-16 code units, so twice it is the byte count.
  utf16.append(reinterpret_cast<const char*>(utf16Text.utf16()), utf16Text.size() * 2);
  struct {
    const char* Name;
    QByteArray Text;
    const char* Said;  // the import's message (exit code 1 for "Error: ...")
    const char* Folder;
    const char* Title;  // the item's title afterwards
  } cases[] = {
      {"latin1.ics", calendar + event + "SUMMARY:M\xFCnchen\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
       "Error: Line 6: the text is not valid UTF-8 (byte 0xFC)", "Calendar", nullptr},
      {"declared.ics",
       calendar + event +
           "SUMMARY;CHARSET=ISO-8859-1:M\xFCnchen \r\n am Main\r\nEND:VEVENT\r\n"
           "END:VCALENDAR\r\n",
       "Imported 1 appointment(s)", "Calendar", "M\xC3\xBCnchen am Main"},
      {"bom.ics", utf16, "Imported 1 appointment(s)", "Calendar", "K\xC3\xB6ln"},
      {"latin1.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:M\xFCller;Jo\r\nEND:VCARD\r\n",
       "Error: Line 3: the text is not valid UTF-8 (byte 0xFC)", "Contacts", nullptr},
      {"declared.vcf",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1:M\xFCller;Jo\r\nEND:VCARD\r\n",
       "Imported 1 contact(s)", "Contacts", "Jo M\xC3\xBCller"},
      {"empty.ics", "", "Error: Line 1: the file is empty; expected BEGIN:VCALENDAR", "Calendar",
       nullptr},
      {"cut.ics", calendar + event + "SUMMARY:Cut off",
       "Error: Line 3: BEGIN:VEVENT is never ended", "Calendar", nullptr},
      {"cut.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;An",
       "Error: Line 1: BEGIN:VCARD is never ended", "Contacts", nullptr},
      {"unreadable.ics",
       calendar + "BEGIN:VEVENT\r\nUID:m2\r\nSUMMARY:Bad\r\nDTSTART:someday\r\nEND:VEVENT\r\n"
                  "END:VCALENDAR\r\n",
       "Error: Line 6: event \"Bad\" (UID m2)", "Calendar", nullptr},
      {"not-a-calendar.ics", "Hello\r\n", "Error: Line 1: expected NAME:VALUE", "Calendar",
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // The listing before the import is kept so a refused file can be shown to change nothing;
    // cases run in order on one store, so earlier imports stay in the folder.
    const QString before = Run({"items", c.Folder}).Out;
    const TRun run = Run({"import", WriteFile(QLatin1String(c.Name), c.Text)});
    // Whether a case expects refusal is read from its message: only texts starting with "Error: "
    // are refusals, which must end with 1.
    const bool refused = QByteArray(c.Said).startsWith("Error: ");
    EXPECT_EQ(run.ExitCode, refused ? 1 : 0) << run.Err.toStdString();
    EXPECT_TRUE((refused ? run.Err : run.Out).startsWith(QString::fromUtf8(c.Said)))
        << run.Out.toStdString() << run.Err.toStdString();
    const QString after = Run({"items", c.Folder}).Out;
    if (refused) {
      EXPECT_EQ(after, before) << "a refused file adds nothing";
    } else {
      EXPECT_TRUE(after.contains(QString::fromUtf8(c.Title))) << after.toStdString();
      // No U+FFFD may appear, so a wrongly decoded byte cannot pass as text.
      EXPECT_FALSE(after.contains(QChar::ReplacementCharacter)) << after.toStdString();
    }
  }
}

// A second import of the same file leaves out what the folder holds already
// (events and tasks by their UID, contacts by e-mail address and name) and
// says how many.
TEST_F(StoreToolTest, ASecondImportLeavesOutWhatTheFolderHolds) {
  const QString ics = WriteFile(
      "events.ics",
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:e1\r\nSUMMARY:Talk\r\nDTSTART:20270101T100000Z\r\n"
      "END:VEVENT\r\nBEGIN:VEVENT\r\nUID:e2\r\nSUMMARY:Walk\r\nDTSTART:20270102T100000Z\r\n"
      "END:VEVENT\r\nEND:VCALENDAR\r\n");
  const QString tasks = WriteFile("tasks.ics",
                                  "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:t1\r\nSUMMARY:Report\r\n"
                                  "END:VTODO\r\nEND:VCALENDAR\r\n");
  // Both Fay Gold cards have the same name but different addresses, and Bo Berg has none, so all
  // three are new on the first import.
  const QString vcf = WriteFile(
      "people.vcf",
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Gold;Fay\r\nEMAIL:fay@example.com\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Gold;Fay\r\nEMAIL:fay@work.example\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo Berg\r\nEND:VCARD\r\n");
  struct {
    QString File;
    const char* Folder;
    const char* First;
    const char* Second;
  } cases[] = {
      {ics, "Calendar", "Imported 2 appointment(s)",
       "Imported 0 appointment(s), left out 2 whose UID the folder holds already"},
      {tasks, "Tasks", "Imported 1 task(s)",
       "Imported 0 task(s), left out 1 whose UID the folder holds already"},
      {vcf, "Contacts", "Imported 3 contact(s)",
       "Imported 0 contact(s), left out 3 that the folder holds already (same e-mail address and "
       "name)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    EXPECT_EQ(Run({"import", c.File}).Out.trimmed(), QLatin1String(c.First));
    // The folder's contents without entry IDs and times, which must come out the same after the
    // second import.
    const QStringList held = Contents(QLatin1String(c.Folder));
    EXPECT_EQ(Run({"import", c.File}).Out.trimmed(), QLatin1String(c.Second));
    EXPECT_EQ(Contents(QLatin1String(c.Folder)), held);
  }
}

// export --ics writes a task folder as tasks (VTODO) and export --vcf a contact
// folder as vCards: imported into another store they are the same items, and
// imported into the same folder they are all held already. A folder of
// another kind is refused.
TEST_F(StoreToolTest, ExportsWriteTasksAndContactsThatImportAsTheSameItems) {
  // This hand-added task and the two imported below are the three tasks that the re-import of the
  // export must leave out by UID.
  ASSERT_EQ(Run({"add", "task", "--subject", "Done", "--complete", "true"}).ExitCode, 0);
  // The tasks carry an escaped comma and newline, a date-only DUE, a COMPLETED time, priority,
  // class and categories, so the round trip covers these fields.
  ASSERT_EQ(
      Run({"import",
           WriteFile("one.ics",
                     "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nUID:t9\r\nSUMMARY:Report\\, part 2\r\n"
                     "DESCRIPTION:first line\\nsecond line\r\nDUE;VALUE=DATE:20270105\r\n"
                     "PERCENT-COMPLETE:40\r\nPRIORITY:1\r\nCLASS:PRIVATE\r\n"
                     "CATEGORIES:Work,Home\r\nEND:VTODO\r\nBEGIN:VTODO\r\nUID:t8\r\n"
                     "SUMMARY:Filed\r\nCOMPLETED:20261201T090000Z\r\nPRIORITY:9\r\n"
                     "END:VTODO\r\nEND:VCALENDAR\r\n")})
          .ExitCode,
      0);
  // Two cards: the first with many typed numbers, addresses and fields, the second with only FN
  // and ORG, no N or EMAIL.
  ASSERT_EQ(Run({"import",
                 WriteFile("one.vcf",
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;B.;Dr.\r\nORG:Acme;Sales\r\n"
                           "TITLE:Head\r\nTEL;TYPE=work:+49 1\r\nTEL;TYPE=cell:+49 2\r\n"
                           "TEL;TYPE=home,fax:+49 3\r\nEMAIL:ann@acme.example\r\n"
                           "EMAIL:ann@home.example\r\nADR;TYPE=home,pref:;;Main St 1\\nBack;"
                           "Berlin;;10115;Germany\r\nADR;TYPE=work:1;;Road 2;Bonn;NRW;53111;DE\r\n"
                           "URL:https://acme.example\r\nNOTE:a\\, b\\nc\r\nCATEGORIES:VIP\r\n"
                           "BDAY:1980-05-17\r\nCLASS:CONFIDENTIAL\r\nEND:VCARD\r\n"
                           "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Acme Inc.\r\nORG:Acme Inc.\r\n"
                           "END:VCARD\r\n")})
                .ExitCode,
            0);
  // An empty second store for importing the exported files into.
  TTempStore other;
  struct {
    QStringList Export;
    const char* Folder;
    const char* Holds;  // a line the file holds
    const char* Again;  // the import into the same folder
  } cases[] = {
      {{"export", "--ics", "Tasks"},
       "Tasks",
       "BEGIN:VTODO",
       "Imported 0 task(s), left out 3 whose UID the folder holds already"},
      {{"export", "--vcf"},
       "Contacts",
       "BEGIN:VCARD",
       "Imported 0 contact(s), left out 2 that the folder holds already (same e-mail address and "
       "name)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder);
    // --vcf without a folder name exports the contacts, which is the folder this case compares.
    const TRun exported = Run(c.Export);
    ASSERT_EQ(exported.ExitCode, 0) << exported.Err.toStdString();
    EXPECT_TRUE(exported.Out.contains(QLatin1String(c.Holds))) << exported.Out.toStdString();
    // The extension follows the export option, giving exported-Tasks.ics and
    // exported-Contacts.vcf.
    const QString file = WriteFile(QStringLiteral("exported-%1").arg(QLatin1String(c.Folder)) +
                                       (c.Export.contains("--vcf") ? ".vcf" : ".ics"),
                                   exported.Out.toUtf8());
    // No --folder is given, so the file alone decides where the items go in the other store.
    const TRun copied = Run({"--profile", other.ProfilePath(), "import", file});
    EXPECT_EQ(copied.ExitCode, 0) << copied.Err.toStdString();
    // The lists are joined, so a difference prints line by line.
    EXPECT_EQ(Contents(QLatin1String(c.Folder), other.ProfilePath()).join('\n').toStdString(),
              Contents(QLatin1String(c.Folder)).join('\n').toStdString());
    // Back into the same store every item is left out: three tasks by UID, two contacts by address
    // and name.
    EXPECT_EQ(Run({"import", file}).Out.trimmed(), QLatin1String(c.Again));
  }
  // Each pairs a format with a folder of another kind; Deleted Items cannot be written as a task
  // file.
  const QList<QStringList> refused = {{"export", "--vcf", "Calendar"},
                                      {"export", "--vcf", "Tasks"},
                                      {"export", "--ics", "Contacts"},
                                      {"export", "--ics", "Deleted Items"}};
  for (const QStringList& args : refused) {
    const TRun run = Run(args);
    EXPECT_EQ(run.ExitCode, 1) << args.join(' ').toStdString();
    // A refusal must write nothing to standard output and start its error with the folder.
    EXPECT_TRUE(run.Out.isEmpty() && run.Err.startsWith("Error: The folder "))
        << run.Err.toStdString();
  }
}

}  // namespace
