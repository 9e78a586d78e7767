// Calendar files into a team: each event with its series and occurrences
// becomes the entry a client would send; a second import of the same file
// adds nothing, a file that cannot be read adds nothing either.
#include <gtest/gtest.h>

#include <QFile>

#include "ServerProcess.h"

namespace {

void WriteFile(const QString& AName, const QByteArray& AText) {
  QFile file(AName);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(AText);
}

TEST(ServerImport, EventsBecomeTheEntriesAClientWouldSendOnce) {
  TServerProcess server;
  const QString team = server.Admin({"add-team", "--name", "Imports"});
  const QString ics = server.TempPath(QStringLiteral("team.ics"));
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
  EXPECT_EQ(server.Admin({"import", "--team", team, ics}),
            QStringLiteral("Imported 2 calendar entries"));
  const QString list = server.Admin({"list", "--team", team});
  const QStringList lines = list.split(QLatin1Char('\n')).filter(QStringLiteral("calendar\t"));
  ASSERT_EQ(lines.size(), 2) << list.toStdString();
  const QString weekly = lines.filter(QStringLiteral("UID=weekly-1")).value(0);
  for (const char* field :
       {"Title=Weekly|", "Description=a[CR]b|", "Timezone=Europe/Berlin|",
        "StartDateTime=202603020900|", "RecurrenceType=W|", "RecurrenceOccurrences=4|",
        "RecurrenceDeleted=20260309", "Participants=Ann Lee[EQ]ann@example.com|",
        "RecurrenceChanged=20260316[EQ]", "Title[ESC]EQ]Weekly (moved)[ESC]PI]",
        "StartDateTime[ESC]EQ]202603161100"})
    EXPECT_TRUE(weekly.contains(QLatin1String(field))) << field << "\n" << weekly.toStdString();
  EXPECT_TRUE(lines.filter(QStringLiteral("UID=day-1|Title=Off|"))
                  .value(0)
                  .contains(QStringLiteral("StartDateTime=20260401|EndDateTime=20260401")));

  EXPECT_EQ(server.Admin({"import", "--team", team, ics}),
            QStringLiteral("Imported 0 calendar entries, left out 2 whose UID the team holds "
                           "already"));
  const QString broken = server.TempPath(QStringLiteral("broken.ics"));
  WriteFile(broken, "not a calendar");
  EXPECT_ANY_THROW(server.Admin({"import", "--team", team, broken}));
  EXPECT_EQ(server.Admin({"list", "--team", team}), list);
}

}  // namespace
