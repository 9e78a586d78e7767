// calvero-store as a person uses it: create an entry, list it, change it and
// see its modification time move; bad values and unknown ids fail clearly.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "StoreFixture.h"

namespace {

struct TRun {
  int ExitCode = -1;
  QString Out;
  QString Err;
};

class StoreToolTest : public ::testing::Test {
 protected:
  TRun Run(const QStringList& AArgs) {
    QProcess process;
    // Local dates of the output do not depend on the machine's zone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    process.setProcessEnvironment(environment);
    const QString tool = QDir(QFileInfo(TTempStore::LibraryPath()).absolutePath())
                             .filePath(QStringLiteral("calvero-store"));
    process.start(tool, QStringList{QStringLiteral("--profile"), Store.ProfilePath()} + AArgs);
    EXPECT_TRUE(process.waitForFinished(30000)) << tool.toStdString();
    TRun run;
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Out = QString::fromUtf8(process.readAllStandardOutput());
    run.Err = QString::fromUtf8(process.readAllStandardError());
    return run;
  }
  static QString Field(const QString& AShow, const QString& AName) {
    const QRegularExpression line(QStringLiteral("^%1: (.*)$").arg(AName),
                                  QRegularExpression::MultilineOption);
    return line.match(AShow).captured(1).trimmed();
  }

  TTempStore Store;
};

TEST_F(StoreToolTest, CreateListChangeAndSeeTheModificationTimeMove) {
  const TRun added = Run({"add", "appointment", "--subject", "Planning", "--start",
                          "2012-03-05 14:00", "--end=2012-03-05 15:30", "--timezone",
                          "Europe/Berlin", "--attendee", "Ann Lee <ann@example.com>",
                          "--recurrence", "weekly", "--days", "mon,wed", "--count", "10"});
  ASSERT_EQ(added.ExitCode, 0) << added.Err.toStdString();
  const QString id = added.Out.trimmed();
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(id).hasMatch());

  const TRun items = Run({"items", "Calendar"});
  EXPECT_EQ(items.ExitCode, 0);
  EXPECT_TRUE(items.Out.contains(id));
  EXPECT_TRUE(items.Out.contains(QStringLiteral("Planning")));

  const TRun before = Run({"show", id});
  ASSERT_EQ(before.ExitCode, 0);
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
  EXPECT_GT(Field(after.Out, QStringLiteral("LastModificationTime")),
            Field(before.Out, QStringLiteral("LastModificationTime")));

  // One occurrence changed, one deleted: both are listed with their series dates.
  EXPECT_EQ(
      Run({"set", id, "--occurrence", "2012-03-07", "subject=Moved", "start=2012-03-07 16:00"})
          .ExitCode,
      0);
  EXPECT_EQ(Run({"delete", id, "--occurrence=2012-03-12"}).ExitCode, 0);
  const TRun series = Run({"show", id});
  EXPECT_TRUE(series.Out.contains(
      QStringLiteral("Exception: 2012-03-07 changed: 2012-03-07 16:00 - 2012-03-07 17:30 Moved")))
      << series.Out.toStdString();
  EXPECT_TRUE(series.Out.contains(QStringLiteral("Exception: 2012-03-12 deleted")));
  const TRun noOccurrence = Run({"delete", id, "--occurrence", "2012-03-13"});
  EXPECT_EQ(noOccurrence.ExitCode, 1);
  EXPECT_TRUE(noOccurrence.Err.contains(QStringLiteral("no occurrence on 2012-03-13")));

  const TRun exported = Run({"export", "Calendar"});
  EXPECT_EQ(exported.ExitCode, 0);
  EXPECT_EQ(exported.Out.count(QLatin1Char('\n')), 1);
  EXPECT_TRUE(exported.Out.startsWith(QStringLiteral("EntryID=") + id +
                                      QStringLiteral("|Type=appointment|")));
  EXPECT_TRUE(exported.Out.contains(QStringLiteral("|Count=10")));
}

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
    EXPECT_EQ(run.ExitCode, c.ExitCode) << c.Args.join(' ').toStdString();
    EXPECT_TRUE(run.Err.contains(QLatin1String(c.Message))) << run.Err.toStdString();
  }
}

TEST_F(StoreToolTest, ContactsTasksPoliciesAndDelete) {
  const TRun contact =
      Run({"add", "contact", "--first-name", "Ann", "--last-name", "Lee", "--email1address",
           "ann@example.com", "--birthday", "1980-02-29", "--business-address-city", "Town"});
  ASSERT_EQ(contact.ExitCode, 0) << contact.Err.toStdString();
  const TRun shown = Run({"show", contact.Out.trimmed()});
  EXPECT_EQ(Field(shown.Out, QStringLiteral("LastName")), QStringLiteral("Lee"));
  EXPECT_EQ(Field(shown.Out, QStringLiteral("Birthday")), QStringLiteral("1980-02-29"));
  EXPECT_EQ(Field(shown.Out, QStringLiteral("BusinessAddressCity")), QStringLiteral("Town"));

  const TRun task =
      Run({"add", "task", "--subject", "Report", "--due", "2012-03-05", "--complete", "true"});
  ASSERT_EQ(task.ExitCode, 0) << task.Err.toStdString();
  const QString taskId = task.Out.trimmed();
  EXPECT_EQ(Field(Run({"show", taskId}).Out, QStringLiteral("Status")), QStringLiteral("2"));

  EXPECT_EQ(Run({"policy", "Tasks", "refuse-delete"}).Out.trimmed(),
            QStringLiteral("Tasks: refuse-delete"));
  const TRun refused = Run({"delete", taskId});
  EXPECT_EQ(refused.ExitCode, 1);
  EXPECT_TRUE(refused.Err.contains(QStringLiteral("does not allow deleting")));
  EXPECT_EQ(Run({"policy", "Tasks", "none"}).Out.trimmed(), QStringLiteral("Tasks: none"));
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
    EXPECT_EQ((c.ExitCode ? run.Err : run.Out).trimmed(), QLatin1String(c.Text))
        << c.Args.join(' ').toStdString();
  }
  EXPECT_TRUE(Run({"items", "Contacts"}).Out.contains(QStringLiteral("1 item(s)")));
  EXPECT_TRUE(Run({"items", "Tasks"}).Out.contains(QStringLiteral("2 item(s)")));
  EXPECT_TRUE(Run({"items", "Calendar"}).Out.contains(QStringLiteral("1 item(s)")));
}

}  // namespace
