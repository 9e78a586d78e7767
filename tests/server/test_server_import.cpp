// Calendar files into a team: each event with its series and occurrences
// becomes the entry a client would send; a second import of the same file
// adds nothing, a file that cannot be read adds nothing either.
#include <gtest/gtest.h>

#include <QFile>

#include "ServerProcess.h"

namespace {

// ASSERT_TRUE may only sit in a void function, and a failed open ends just this helper, so the
// calling test carries on with whatever is at that path.
void WriteFile(const QString& AName, const QByteArray& AText) {
  QFile file(AName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // The QFile is closed when it leaves scope here, so the bytes are on disk before the server
  // process reads the file.
  file.write(AText);
}

TEST(ServerImport, EventsBecomeTheEntriesAClientWouldSendOnce) {
  TServerProcess server;
  const QString team = server.Admin({"add-team", "--name", "Imports"});
  const QString ics = server.TempPath(QStringLiteral("team.ics"));
  // The file holds a weekly series of four with one excluded date, a second VEVENT with the same
  // UID whose RECURRENCE-ID moves one occurrence, and an all-day event with no DTEND.
  WriteFile(ics,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n"
            "BEGIN:VEVENT\r\nUID:weekly-1\r\nSUMMARY:Weekly\r\nDESCRIPTION:a\\nb\r\n"
            "DTSTART;TZID=Europe/Berlin:20260302T090000\r\n"
            "DTEND;TZID=Europe/Berlin:20260302T100000\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n"
            "EXDATE;TZID=Europe/Berlin:20260309T090000\r\n"
            "ATTENDEE;CN=Ann Lee:mailto:ann@example.com\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:weekly-1\r\nRECURRENCE-ID;TZID=Europe/Berlin:20260316T090000\r\n"
            "SUMMARY:Weekly (moved)\r\nDTSTART;TZID=Europe/Berlin:20260316T110000\r\n"
            "DTEND;TZID=Europe/Berlin:20260316T120000\r\nEND:VEVENT\r\n"
            "BEGIN:VEVENT\r\nUID:day-1\r\nSUMMARY:Off\r\nDTSTART;VALUE=DATE:20260401\r\n"
            "END:VEVENT\r\nEND:VCALENDAR\r\n");
  // Two entries and not three: the moved occurrence shares UID weekly-1 and is expected inside the
  // series entry as RecurrenceChanged rather than as an entry of its own.
  EXPECT_EQ(server.Admin({"import", "--team", team, ics}),
            QStringLiteral("Imported 2 calendar entries"));
  const QString list = server.Admin({"list", "--team", team});
  const QStringList lines = list.split(QLatin1Char('\n')).filter(QStringLiteral("calendar\t"));
  ASSERT_EQ(lines.size(), 2) << list.toStdString();
  // value(0) yields an empty string when no line matches, so the checks below fail with a message
  // instead of indexing past the list.
  const QString weekly = lines.filter(QStringLiteral("UID=weekly-1")).value(0);
  // The trailing '|' anchors a value's end, so "RecurrenceOccurrences=4|" cannot match 40. The
  // start stays in Berlin local time beside a Timezone field. Inside RecurrenceChanged the markers
  // are escaped one level deeper: "[ESC]" decodes to "[", so "[ESC]EQ]" becomes "[EQ]" and then
  // "=".
  for (const char* field :
       {"Title=Weekly|", "Description=a[CR]b|", "Timezone=Europe/Berlin|",
        "StartDateTime=202603020900|", "RecurrenceType=W|", "RecurrenceOccurrences=4|",
        "RecurrenceDeleted=20260309", "Participants=Ann Lee[EQ]ann@example.com|",
        "RecurrenceChanged=20260316[EQ]", "Title[ESC]EQ]Weekly (moved)[ESC]PI]",
        "StartDateTime[ESC]EQ]202603161100"})
    EXPECT_TRUE(weekly.contains(QLatin1String(field))) << field << "\n" << weekly.toStdString();
  // With no DTEND the all-day event is expected to end on its own start date.
  EXPECT_TRUE(lines.filter(QStringLiteral("UID=day-1|Title=Off|"))
                  .value(0)
                  .contains(QStringLiteral("StartDateTime=20260401|EndDateTime=20260401")));

  // Entries are matched by UID, so a second import of the same file stores nothing and reports
  // both as held already.
  EXPECT_EQ(server.Admin({"import", "--team", team, ics}),
            QStringLiteral("Imported 0 calendar entries, left out 2 whose UID the team holds "
                           "already"));
  const QString broken = server.TempPath(QStringLiteral("broken.ics"));
  WriteFile(broken, "not a calendar");
  // Admin reports a refused command by throwing; the exact text is checked in the contacts test.
  EXPECT_ANY_THROW(server.Admin({"import", "--team", team, broken}));
  // Comparing the whole listing with the earlier one proves the refused file stored nothing at
  // all.
  EXPECT_EQ(server.Admin({"list", "--team", team}), list);
}

TEST(ServerImport, ContactsAndTasksBecomeTheEntriesAClientWouldSend) {
  TServerProcess server;
  const QString team = server.Admin({"add-team", "--name", "Imports"});
  const QString vcf = server.TempPath(QStringLiteral("team.vcf"));
  // The first card exercises structured fields: N split into names, ORG into company and
  // department, ADR by position. The second has only FN.
  WriteFile(vcf,
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nORG:Acme;Sales\r\n"
            "EMAIL:ann@acme.example\r\nTEL;TYPE=work:+49 1\r\n"
            "ADR;TYPE=work:;;Main St 1;Berlin;;10115;Germany\r\nBDAY:19800517\r\n"
            "NOTE:a\\nb\r\nEND:VCARD\r\n"
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo Berg\r\nEND:VCARD\r\n");
  EXPECT_EQ(server.Admin({"import", "--team", team, vcf}),
            QStringLiteral("Imported 2 contact entries"));
  const QString tasks = server.TempPath(QStringLiteral("tasks.ics"));
  WriteFile(tasks,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:t1\r\nSUMMARY:Report\r\n"
            "DUE;VALUE=DATE:20270105\r\nPRIORITY:1\r\nPERCENT-COMPLETE:40\r\nEND:VTODO\r\n"
            "END:VCALENDAR\r\n");
  EXPECT_EQ(server.Admin({"import", "--team", team, tasks}),
            QStringLiteral("Imported 1 task entries"));
  const QString list = server.Admin({"list", "--team", team});
  // The indexes below assume the listing keeps import order, Ann before Bo.
  const QStringList contacts = list.split(QLatin1Char('\n')).filter(QStringLiteral("contacts\t"));
  ASSERT_EQ(contacts.size(), 2) << list.toStdString();
  // ADR components are positional: the third becomes the street and the fourth the city.
  // Sensitivity has no trailing '|' because it may close the line.
  for (const char* field :
       {"FirstName=Ann|", "LastName=Lee|", "Company=Acme|", "Department=Sales|",
        "PhoneOffice=+49 1|", "EMail=ann@acme.example|", "Remark=a[CR]b|", "Birthday=19800517|",
        "BusinessAddressCity=Berlin|", "BusinessAddressStreet=Main St 1|", "Sensitivity=0"})
    EXPECT_TRUE(contacts[0].contains(QLatin1String(field))) << field << "\n"
                                                            << contacts[0].toStdString();
  // With only FN "Bo Berg", the name is expected split at the space into first and last name.
  EXPECT_TRUE(contacts[1].contains(QLatin1String("FirstName=Bo|LastName=Berg|")))
      << contacts[1].toStdString();
  const QString task = list.split(QLatin1Char('\n')).filter(QStringLiteral("tasks\t")).value(0);
  // endsWith pins both the field order and that nothing follows. PRIORITY 1 is expected to arrive
  // as Importance=2.
  EXPECT_TRUE(
      task.endsWith(QLatin1String("Title=Report|DueDate=20270105|PercentComplete=40|Importance=2")))
      << task.toStdString();

  // The same contacts again are left out; a file that cannot be read names its
  // line and stores nothing.
  EXPECT_EQ(server.Admin({"import", "--team", team, vcf}),
            QStringLiteral(
                "Imported 0 contact entries, left out 2 that the team or the file holds already "
                "(same e-mail address and name)"));
  const QString broken = server.TempPath(QStringLiteral("broken.vcf"));
  WriteFile(broken,
            "BEGIN:VCARD\r\nN:New;One\r\nEND:VCARD\r\nBEGIN:VCARD\r\nN Lee\r\nEND:VCARD\r\n");
  // A try block with ADD_FAILURE rather than EXPECT_THROW lets the test read the error text.
  try {
    server.Admin({"import", "--team", team, broken});
    ADD_FAILURE() << "a broken file was imported";
  } catch (const std::exception& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String("Line 5: expected NAME:VALUE")))
        << e.what();
  }
  EXPECT_EQ(server.Admin({"list", "--team", team}), list);
}

// A file is read in the charset it declares or as UTF-8; one that is neither,
// or that is cut or empty, is refused with its line and stores nothing.
TEST(ServerImport, FilesAreReadInTheirCharsetOrRefusedByTheirLine) {
  TServerProcess server;
  const QString team = server.Admin({"add-team", "--name", "Imports"});
  struct {
    const char* Name;
    QByteArray Text;
    const char* Said;  // the message of a refused file; empty: stored
  } cases[] = {
      {"latin1.ics",
       "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:k1\r\nSUMMARY:K\xF6ln\r\n"
       "DTSTART:20270101T100000Z\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
       "Line 5: the text is not valid UTF-8 (byte 0xF6)"},
      {"empty.vcf", "", "Line 1: the file is empty"},
      {"cut.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee", "Line 1: BEGIN:VCARD is never ended"},
      {"declared.vcf",
       "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1:M\xFCller;J\xF6rg\r\n"
       "EMAIL:joerg@example.com\r\nEND:VCARD\r\n",
       ""},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the file name to every failure raised in this iteration.
    SCOPED_TRACE(c.Name);
    const QString file = server.TempPath(QLatin1String(c.Name));
    WriteFile(file, c.Text);
    // The snapshot is taken per case, so each refusal is compared with the state left by the cases
    // before it, including the stored contact.
    const QString before = server.Admin({"list", "--team", team});
    // An empty message marks the one case that must be stored.
    if (*c.Said == 0) {
      EXPECT_EQ(server.Admin({"import", "--team", team, file}),
                QStringLiteral("Imported 1 contact entries"));
      EXPECT_TRUE(server.Admin({"list", "--team", team})
                      .contains(QStringLiteral("FirstName=J\u00F6rg|LastName=M\u00FCller|")));
      // The stored case skips the refusal checks below.
      continue;
    }
    try {
      server.Admin({"import", "--team", team, file});
      ADD_FAILURE() << "imported";
    } catch (const std::exception& e) {
      EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QLatin1String(c.Said))) << e.what();
    }
    EXPECT_EQ(server.Admin({"list", "--team", team}), before);
  }
}

}  // namespace
