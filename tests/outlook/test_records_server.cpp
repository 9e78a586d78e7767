// Item records built from server entries and rendered back: the field texts,
// the lenient and strict conversions, UIDs and recurrence fields.

#include <gtest/gtest.h>

#include "CalveroError.h"
#include "FieldCodec.h"
#include "SynchAppointment.h"
#include "SynchTask.h"
#include "SynchTime.h"

// Readable texts in failure messages.
inline void PrintTo(const QString& AText, std::ostream* AOut) {
  *AOut << '"' << AText.toStdString() << '"';
}

namespace {

std::unique_ptr<TNameValueList> Entry(const QString& ALine) {
  return ParseEntry(ALine);
}

// Builds an appointment from one server line and renders it straight back, so a test compares only
// what survives both conversions; a strict-field failure in the constructor leaves this helper as
// an exception.
QString Roundtrip(const QString& ALine) {
  return TSynchAppointment(*Entry(ALine)).GetVandoraData();
}

// ID and MD5Checksum go into VDEntryID and VDChecksum and are not written back. GetVandoraData
// writes only the item fields, in its own fixed order.
TEST(TaskFromServer, ReportExampleAndDefaults) {
  TSynchTask task(*Entry(QStringLiteral(
      "ID=17|MD5Checksum=abc|Title=Report|DueDate=20120305|PercentComplete=50|Importance=1")));
  EXPECT_EQ(task.VDEntryID, QStringLiteral("17"));
  EXPECT_EQ(task.VDChecksum, QStringLiteral("abc"));
  EXPECT_EQ(task.GetVandoraData(),
            QStringLiteral("Title=Report|DueDate=20120305|PercentComplete=50|Importance=1"));

  // lenient fields: missing or unreadable numbers give their defaults
  TSynchTask bare(
      *Entry(QStringLiteral("Title=x|PercentComplete=lots|Capabilities=z|Sensitivity=")));
  // Importance falls back to 1 when absent. The unreadable PercentComplete "lots", the
  // Capabilities "z" and the empty Sensitivity all become 0 instead of failing the constructor.
  EXPECT_EQ(bare.Importance, 1);
  EXPECT_EQ(bare.PercentComplete, 0);
  EXPECT_EQ(bare.VDCapabilities, 0);
  EXPECT_EQ(bare.Sensitivity, 0);
  EXPECT_EQ(bare.DateCompleted, 0);

  // DueDate is strict, unlike the numbers above: letters inside the date make the constructor
  // raise EConvertError.
  EXPECT_THROW(TSynchTask(*Entry(QStringLiteral("Title=x|DueDate=2012xx05"))), EConvertError);
}

TEST(TaskFromServer, DueDatesWithoutValueAreLeftOut) {
  // Each of these values, the empty one included, must leave DueDate out of the rendered text
  // altogether, not write it with an empty value.
  for (const char* due : {"", "45010101", "45020304"}) {
    TSynchTask task(*Entry(QStringLiteral("Title=t|DueDate=") + QLatin1String(due)));
    EXPECT_FALSE(task.GetVandoraData().contains(QLatin1String("DueDate"))) << due;
  }
  TSynchTask task(*Entry(QStringLiteral("Title=t")));
  // Setting DueDate to 0 after construction also drops the field. The rest of the expected text
  // shows the defaults a bare title still writes: PercentComplete=0 and Importance=1.
  task.DueDate = 0;
  EXPECT_EQ(task.GetVandoraData(), QStringLiteral("Title=t|PercentComplete=0|Importance=1"));
}

// The title holds the separator, "=", brackets and a tab, and the description holds a CR LF pair.
// Reading the rendered text back must return both unchanged, so escaping in GetVandoraData and
// unescaping in ParseEntry must be exact inverses.
TEST(TaskFromServer, EscapedValuesReadBackUnchanged) {
  TSynchTask task(*Entry(QStringLiteral("Title=t")));
  task.Title = QStringLiteral("a|b=c[d]\te");
  task.Description = QStringLiteral("line 1\r\nline 2");
  TSynchTask back(*Entry(task.GetVandoraData()));
  EXPECT_EQ(back.Title, task.Title);
  EXPECT_EQ(back.Description, task.Description);
}

// A timed, non-recurring appointment renders back to exactly the line it came from, with the same
// field order and the Timezone value kept.
TEST(AppointmentFromServer, ReviewExample) {
  const QString line = QStringLiteral(
      "Title=Review|Availability=2|Sensitivity=0|Timezone=Europe/Berlin|"
      "StartDateTime=201203051400|EndDateTime=201203051530");
  TSynchAppointment appointment(*Entry(line));
  EXPECT_FALSE(appointment.AllDay);
  EXPECT_FALSE(appointment.IsRecurring);
  EXPECT_EQ(appointment.GetVandoraData(), line);
}

TEST(AppointmentFromServer, AllDayEntryEndsTheDayAfter) {
  // The start carries only a date, which makes the item all-day. The end, 12:00 on the 6th, is
  // stored as midnight of the 7th and rendered as the date 20120306, one day before the stored
  // end.
  TSynchAppointment appointment(*Entry(QStringLiteral(
      "Title=Fair|Availability=3|Sensitivity=0|StartDateTime=20120305|EndDateTime=201203061200")));
  EXPECT_TRUE(appointment.AllDay);
  EXPECT_EQ(TSynchTime::ToString(appointment.StartDateTime), QStringLiteral("20120305000000000"));
  EXPECT_EQ(TSynchTime::ToString(appointment.EndDateTime), QStringLiteral("20120307000000000"));
  EXPECT_EQ(appointment.GetVandoraData(),
            QStringLiteral("Title=Fair|Availability=3|Sensitivity=0|StartDateTime=20120305|"
                           "EndDateTime=20120306"));
}

TEST(AppointmentFromServer, EndBeforeStartBecomesTheStart) {
  // The end, 10:00 on 4 March, lies before the start, 14:00 on 5 March. The constructor sets the
  // end to the start instead of throwing.
  TSynchAppointment appointment(*Entry(QStringLiteral(
      "Availability=2|Sensitivity=0|StartDateTime=201203051400|EndDateTime=201203041000")));
  EXPECT_EQ(appointment.EndDateTime, appointment.StartDateTime);
}

// Fields that a task would default instead make the appointment constructor throw; the trailing
// notes name the cause in each line.
TEST(AppointmentFromServer, StrictFieldsFail) {
  const char* lines[] = {
      "Availability=2|StartDateTime=201203051400",                   // no Sensitivity
      "Availability=busy|Sensitivity=0|StartDateTime=201203051400",  // not a number
      "Availability=2|Sensitivity=0|StartDateTime=201203051400|RecurrenceType=W|"
      "RecurrenceInterval=1",  // W without RecurrenceDayOfWeekMask
      "Availability=2|Sensitivity=0|StartDateTime=201203051400|RecurrenceType=Y2|"
      "RecurrenceInstance=1|RecurrenceDayOfWeekMask=2",  // Y2 without month
  };
  for (const char* line : lines)
    EXPECT_THROW(TSynchAppointment(*Entry(QString::fromLatin1(line))), EConvertError) << line;
}

TEST(AppointmentUID, WrapsIntoGlobalObjectIDAndBack) {
  const QString id = TSynchAppointment::UIDToGlobalObjectID(QStringLiteral("abc"));
  EXPECT_EQ(id.length(), 112);
  // The expected id is 32 + 40 + 8 + 24 + 8 = 112 hex characters. By the count shown further down,
  // 12 + 3 + 1 = 16 = 0x10 is written little-endian as 10000000.
  EXPECT_EQ(id, QStringLiteral("040000008200E00074C5B7101A82E008") + QString(40, QLatin1Char('0')) +
                    QStringLiteral("10000000") + QStringLiteral("7643616C2D55696401000000") +
                    QStringLiteral("61626300"));

  // The constructor wraps the UID field into OLGOID with the same function, while rendering writes
  // the UID text as received, first in the line.
  TSynchAppointment appointment(
      *Entry(QStringLiteral("UID=abc|Availability=0|Sensitivity=0|StartDateTime=201203051400")));
  EXPECT_EQ(QString::fromUtf8(appointment.OLGOID), id);
  EXPECT_TRUE(appointment.GetVandoraData().startsWith(QLatin1String("UID=abc|")));

  // an id that already is a global object id stays as it is, both ways
  const QString goid = QStringLiteral("040000008200E00074C5B7101A82E00800000000A1B2C3D4");
  // An id that already begins with the fixed prefix passes through both functions unchanged, and
  // an empty UID gives an empty id rather than a prefix alone.
  EXPECT_EQ(TSynchAppointment::UIDToGlobalObjectID(goid), goid);
  EXPECT_EQ(TSynchAppointment::GlobalObjectIDToUID(goid), goid);
  EXPECT_EQ(TSynchAppointment::UIDToGlobalObjectID(QString()), QString());

  // a longer UID: the size counts bytes, written little-endian
  const QString uid = QString(300, QLatin1Char('u'));
  // With 300 bytes the size needs more than one byte, so its order shows at character 72 (32
  // prefix + 40 zeros). GlobalObjectIDToUID must still recover all 300 characters.
  const QString longID = TSynchAppointment::UIDToGlobalObjectID(uid);
  EXPECT_EQ(longID.mid(72, 8), QStringLiteral("39010000"));  // 12 + 300 + 1 = 313 = 0x139
  EXPECT_EQ(TSynchAppointment::GlobalObjectIDToUID(longID), uid);
}

TEST(AppointmentLists, DelimitedTextWithQuotes) {
  const QStringList lines = {QStringLiteral("Ann Lee=ann@example.com"),
                             QStringLiteral("say \"hi\"="), QStringLiteral("Room 1")};
  const QString text = TSynchAppointment::ListToText(lines);
  // Only the element with quotes is wrapped, and each inner quote is doubled. An element with a
  // space or "=" stays bare, and "|" joins the elements.
  EXPECT_EQ(text, QStringLiteral("Ann Lee=ann@example.com|\"say \"\"hi\"\"=\"|Room 1"));
  EXPECT_EQ(TSynchAppointment::TextToList(text), lines);
  // Empty text gives an empty list, which is why a single empty element must be written as a
  // quoted "" to survive. Doubled and trailing separators give empty elements.
  EXPECT_EQ(TSynchAppointment::TextToList(QString()), QStringList());
  EXPECT_EQ(TSynchAppointment::TextToList(QStringLiteral("a||b|")),
            (QStringList{QStringLiteral("a"), QString(), QStringLiteral("b"), QString()}));
  EXPECT_EQ(TSynchAppointment::ListToText({QString()}), QStringLiteral("\"\""));
}

TEST(RecurrenceFromServer, WeeklySeriesExample) {
  const QString out = Roundtrip(
      QStringLiteral("Title=Jour fixe|Availability=2|Sensitivity=0|StartDateTime=201203051400|"
                     "EndDateTime=201203051500|RecurrenceType=W|RecurrenceStartDate=20120305|"
                     "RecurrenceOccurrences=10|RecurrenceInterval=1|RecurrenceDayOfWeekMask=10|"
                     "RecurrenceDeleted=20120307|RecurrenceStartHour=09|RecurrenceDuration=5|"
                     "RecurrenceDayOfMonth=17"));
  // The received RecurrenceStartHour 09, Duration 5 and DayOfMonth 17 are replaced by values taken
  // from the appointment. Hour 14 and minute 00 come from the start, Duration 60 is 15:00 − 14:00
  // in minutes, and DayOfMonth is 0 for a weekly type. Instance and MonthOfYear are written as 0,
  // and Deleted is kept.
  EXPECT_EQ(out, QStringLiteral(
                     "Title=Jour fixe|Availability=2|Sensitivity=0|StartDateTime=201203051400|"
                     "EndDateTime=201203051500|RecurrenceType=W|RecurrenceStartDate=20120305|"
                     "RecurrenceOccurrences=10|RecurrenceStartHour=14|RecurrenceStartMinute=00|"
                     "RecurrenceDuration=60|RecurrenceInterval=1|RecurrenceInstance=0|"
                     "RecurrenceDayOfWeekMask=10|RecurrenceDayOfMonth=0|RecurrenceMonthOfYear=0|"
                     "RecurrenceDeleted=20120307"));
}

TEST(RecurrenceFromServer, TypeCodes) {
  struct TCase {
    const char* Fields;
    int Type;
    // Type is the number RecurrenceType must hold after parsing the Fields text.
    const char* Sent;  // the fields as sent back, from RecurrenceType to RecurrenceMonthOfYear
  };
  // "Q" and lower-case "w" both fall back to type 0 and go back as D, with every pattern number
  // reset to 0. M keeps interval and day but drops the month, and Y drops the interval 9. M2 and
  // Y2 keep instance and day mask, and Y2 also keeps its month. Duration is 30 from 00:00 to
  // 00:30.
  const TCase cases[] = {
      {"RecurrenceType=Q|RecurrenceInterval=3", 0,
       "RecurrenceType=D|RecurrenceOccurrences=0|RecurrenceDuration=30|RecurrenceInterval=0|"
       "RecurrenceInstance=0|RecurrenceDayOfWeekMask=0|RecurrenceDayOfMonth=0|"
       "RecurrenceMonthOfYear=0"},
      {"RecurrenceType=w|RecurrenceInterval=3|RecurrenceDayOfWeekMask=2", 0,
       "RecurrenceType=D|RecurrenceOccurrences=0|RecurrenceDuration=30|RecurrenceInterval=0|"
       "RecurrenceInstance=0|RecurrenceDayOfWeekMask=0|RecurrenceDayOfMonth=0|"
       "RecurrenceMonthOfYear=0"},
      {"RecurrenceType=M|RecurrenceInterval=2|RecurrenceDayOfMonth=15|RecurrenceMonthOfYear=4", 2,
       "RecurrenceType=M|RecurrenceOccurrences=0|RecurrenceDuration=30|RecurrenceInterval=2|"
       "RecurrenceInstance=0|RecurrenceDayOfWeekMask=0|RecurrenceDayOfMonth=15|"
       "RecurrenceMonthOfYear=0"},
      {"RecurrenceType=M2|RecurrenceInterval=1|RecurrenceInstance=5|RecurrenceDayOfWeekMask=32", 3,
       "RecurrenceType=M2|RecurrenceOccurrences=0|RecurrenceDuration=30|RecurrenceInterval=1|"
       "RecurrenceInstance=5|RecurrenceDayOfWeekMask=32|RecurrenceDayOfMonth=0|"
       "RecurrenceMonthOfYear=0"},
      {"RecurrenceType=Y|RecurrenceDayOfMonth=24|RecurrenceMonthOfYear=12|RecurrenceInterval=9", 5,
       "RecurrenceType=Y|RecurrenceOccurrences=0|RecurrenceDuration=30|RecurrenceInterval=0|"
       "RecurrenceInstance=0|RecurrenceDayOfWeekMask=0|RecurrenceDayOfMonth=24|"
       "RecurrenceMonthOfYear=12"},
      {"RecurrenceType=Y2|RecurrenceInstance=2|RecurrenceDayOfWeekMask=1|RecurrenceMonthOfYear=5",
       6,
       "RecurrenceType=Y2|RecurrenceOccurrences=0|RecurrenceDuration=30|RecurrenceInterval=0|"
       "RecurrenceInstance=2|RecurrenceDayOfWeekMask=1|RecurrenceDayOfMonth=0|"
       "RecurrenceMonthOfYear=5"},
  };
  for (const TCase& c : cases) {
    TSynchAppointment appointment(
        *Entry(QStringLiteral("Availability=2|Sensitivity=0|StartDateTime=201203050000|"
                              "EndDateTime=201203050030|") +
               QLatin1String(c.Fields)));
    // Even an unknown type code leaves the item recurring.
    EXPECT_TRUE(appointment.IsRecurring) << c.Fields;
    EXPECT_EQ(appointment.RecurrenceType, c.Type) << c.Fields;
    // a series from the server that starts at midnight sends no start hour and minute
    EXPECT_TRUE(appointment.GetVandoraData().endsWith(QLatin1String(c.Sent))) << c.Fields;
  }
}

TEST(RecurrenceFromServer, AllDaySeriesLastsADay) {
  // Start and end on the same date make the series all-day. Its duration becomes 1440 minutes (24
  // × 60) instead of 0, and the end date is read at midnight.
  TSynchAppointment appointment(*Entry(
      QStringLiteral("Availability=0|Sensitivity=0|StartDateTime=20120305|EndDateTime=20120305|"
                     "RecurrenceType=D|RecurrenceInterval=1|RecurrenceDayOfWeekMask=0|"
                     "RecurrenceEndDate=20120310")));
  EXPECT_EQ(appointment.RecurrenceDuration, 1440);
  EXPECT_EQ(TSynchTime::ToString(appointment.RecurrenceEndDate),
            QStringLiteral("20120310000000000"));
}

TEST(RecurrenceFromServer, ChangedOccurrencesAreEscapedTwice) {
  // a sub-record whose own text holds "|", "=" and "["
  TSynchAppointment inner(*Entry(
      QStringLiteral("Title=a|b=c [x]|Availability=2|Sensitivity=0|StartDateTime=201203071600|"
                     "EndDateTime=201203071700")));
  ASSERT_EQ(inner.Subject, QStringLiteral("a"));  // "|" splits the line itself
  // Set after parsing, the subject reaches GetVandoraData whole, so its special characters must be
  // escaped there.
  inner.Subject = QStringLiteral("a|b=c [x]");
  const QString innerText = inner.GetVandoraData();

  TNameValueList changed;
  // The changed list is keyed by the occurrence's original date, and its value is the complete
  // sub-record text.
  changed.SetValue(QStringLiteral("20120307"), innerText);
  TNameValueList outer;
  outer.SetValue(QStringLiteral("Availability"), QStringLiteral("2"));
  outer.SetValue(QStringLiteral("Sensitivity"), QStringLiteral("0"));
  outer.SetValue(QStringLiteral("StartDateTime"), QStringLiteral("201203051400"));
  outer.SetValue(QStringLiteral("EndDateTime"), QStringLiteral("201203051500"));
  outer.SetValue(QStringLiteral("RecurrenceType"), QStringLiteral("W"));
  outer.SetValue(QStringLiteral("RecurrenceInterval"), QStringLiteral("1"));
  outer.SetValue(QStringLiteral("RecurrenceDayOfWeekMask"), QStringLiteral("10"));
  outer.SetValue(QStringLiteral("RecurrenceChanged"), BuildEntry(changed));
  // BuildEntry escapes the already escaped sub-record a second time. Each "[" of the first level's
  // tokens becomes [ESC], which is why the first-level escape token for "|" shows up as [ESC]PI].
  const QString line = BuildEntry(outer);
  // inside the parsed outer line the sub-record's text is escaped once more
  EXPECT_TRUE(ParseEntry(line)
                  ->Value(QStringLiteral("RecurrenceChanged"))
                  .startsWith(QLatin1String("20120307=Title[EQ]a[ESC]PI]b[ESC]EQ]c [ESC]ESC]x]")))
      << qPrintable(line);

  // Parsing builds one sub-appointment per changed entry. It takes RecurrenceOrigDate from the
  // key, is not recurring itself, and renders its own text with RecurrenceOrigDate appended last.
  TSynchAppointment series(*ParseEntry(line));
  ASSERT_EQ(series.RecurrenceChanged.size(), 1u);
  const TSynchAppointment& sub = *series.RecurrenceChanged.front();
  EXPECT_EQ(sub.Subject, QStringLiteral("a|b=c [x]"));
  EXPECT_EQ(sub.RecurrenceOrigDate, QStringLiteral("20120307"));
  EXPECT_FALSE(sub.IsRecurring);
  EXPECT_EQ(sub.GetVandoraData(), innerText + QStringLiteral("|RecurrenceOrigDate=20120307"));
  // and back to the server unchanged
  EXPECT_EQ(
      TSynchAppointment(*ParseEntry(series.GetVandoraData())).RecurrenceChanged.front()->Subject,
      sub.Subject);
}

TEST(RecurrenceFromServer, SameSeriesDateKeepsThePlaceOfTheFirstAndTheLaterText) {
  TNameValueList changed;
  changed.SetValue(
      QStringLiteral("20120306"),
      QStringLiteral("Title=one|Availability=2|Sensitivity=0|StartDateTime=201203061400"));
  TSynchAppointment series(
      *Entry(QStringLiteral("Availability=2|Sensitivity=0|StartDateTime=201203051400|"
                            "EndDateTime=201203051500|RecurrenceType=D|RecurrenceInterval=1|"
                            "RecurrenceDayOfWeekMask=0|RecurrenceChanged=") +
             EscapeField(BuildEntry(changed))));
  ASSERT_EQ(series.RecurrenceChanged.size(), 1u);
  EXPECT_EQ(series.RecurrenceChanged.front()->Subject, QStringLiteral("one"));
  // The second constructor argument supplies the original date that a parsed key would otherwise
  // give.
  series.RecurrenceChanged.push_back(std::make_unique<TSynchAppointment>(
      *Entry(QStringLiteral("Title=two|Availability=2|Sensitivity=0|StartDateTime=201203081400")),
      QStringLiteral("20120308")));
  series.RecurrenceChanged.push_back(std::make_unique<TSynchAppointment>(
      *Entry(QStringLiteral("Title=three|Availability=2|Sensitivity=0|StartDateTime=201203061500")),
      QStringLiteral("20120306")));
  // The rendered line is parsed once for the outer fields and its RecurrenceChanged value a second
  // time for the changed list.
  const auto sent =
      ParseEntry(ParseEntry(series.GetVandoraData())->Value(QStringLiteral("RecurrenceChanged")));
  // Two entries go out for three changes. The later 20120306 change replaces the text of the
  // earlier one but keeps its first place, ahead of 20120308.
  ASSERT_EQ(sent->Count(), 2);
  EXPECT_EQ(sent->At(0).Name, QStringLiteral("20120306"));
  EXPECT_TRUE(sent->At(0).Value.startsWith(QLatin1String("Title=three|")));
  EXPECT_EQ(sent->At(1).Name, QStringLiteral("20120308"));
}

}  // namespace
