/*
 * Fills a new team with demo data: the team itself, one user, two groups, a default access string
 * and a profile. It then adds calendar entries, contacts and tasks, all inserted under the new
 * user's Id with the same access. Every date is counted from AToday, so the data stays current
 * whenever it is seeded. The weekly series carries a deleted and a moved occurrence, whose changed
 * fields are nested as encoded entry text. The function returns the identifier of the new team.
 */
#include "DemoData.h"

#include "FieldCodec.h"
#include "ServerSecurity.h"
#include "ServerStore.h"

namespace {

QString Day(const QDate& ADate) {
  return ADate.toString(QStringLiteral("yyyyMMdd"));
}
// ATime is a four-digit hour and minute appended to the yyyyMMdd day, so the result is twelve
// digits, for example the day followed by 1400.
QString Stamp(const QDate& ADate, const char* ATime) {
  return Day(ADate) + QLatin1String(ATime);
}

TNameValueList Fields(std::initializer_list<std::pair<const char*, QString>> APairs) {
  TNameValueList list;
  for (const auto& [name, value] : APairs) list.SetValue(QString::fromLatin1(name), value);
  return list;
}

// Outlook's day mask: 1 Sunday, 2 Monday, ... 64 Saturday.
int DayMask(const QDate& ADate) {
  // Qt numbers weekdays from Monday 1 to Sunday 7, and modulo 7 turns Sunday into 0. So Sunday
  // gives 1 << 0 = 1, Wednesday 1 << 3 = 8 and Saturday 1 << 6 = 64.
  return 1 << (ADate.dayOfWeek() % 7);
}

}  // namespace

QString SeedDemo(TServerStore& AStore, const QString& ATeamName, const QString& AUserName,
                 const QString& APassword, const QString& AEMail, const QDate& AToday) {
  // The empty identifier leaves the choice of the team identifier to AddTeam, and the user name
  // doubles as the display name.
  const TTeam team = AStore.AddTeam(QString(), ATeamName);
  const TUser user = AStore.AddUser(team.Ident, AUserName, APassword, AUserName, AEMail);
  AStore.AddGroup(team.Ident, QStringLiteral("1"), QStringLiteral("Staff"));
  AStore.AddGroup(team.Ident, QStringLiteral("2"), QStringLiteral("Management"));
  // The same access string is the team's default and, through access below, that of every demo
  // entry.
  AStore.SetDefaultAccess(team.Ident, QStringLiteral("1=10,2=11"));
  TProfile profile;
  profile.Name = QStringLiteral("All items");
  profile.Description = QStringLiteral("Calendar, contacts and tasks of the team");
  profile.Color = QStringLiteral("#3A7BD5");
  AStore.AddProfile(team.Ident, profile);

  const TAccess access{QStringLiteral("1=10,2=11"), 0, 0};
  auto add = [&](TEntryKind AKind, const TNameValueList& AFields) {
    AStore.InsertEntry(team.Id, AKind, user.Id, AFields, access);
  };

  // A weekly series that began two weeks ago: the second occurrence was
  // deleted, the third moved to the afternoon.
  const QDate seriesStart = AToday.addDays(-14);
  // Because the series starts 14 days before AToday, the deleted occurrence falls 7 days before
  // today and the moved one on AToday itself.
  const QDate deleted = seriesStart.addDays(7);
  const QDate changed = seriesStart.addDays(14);
  // These are the moved occurrence's own fields, with RecurrenceOrigDate naming the day it
  // replaces. BuildEntry encodes them into a list keyed by that same day, and the list is encoded
  // again as the series' RecurrenceChanged field.
  TNameValueList moved = Fields({{"Title", QStringLiteral("Team meeting (moved)")},
                                 {"Location", QStringLiteral("Room 2")},
                                 {"Availability", QStringLiteral("2")},
                                 {"Sensitivity", QStringLiteral("0")},
                                 {"Timezone", QStringLiteral("Europe/Berlin")},
                                 {"StartDateTime", Stamp(changed, "1400")},
                                 {"EndDateTime", Stamp(changed, "1500")},
                                 {"RecurrenceOrigDate", Day(changed)}});
  TNameValueList changedList;
  changedList.SetValue(Day(changed), BuildEntry(moved));
  // The weekly pattern repeats the start: the day mask comes from the start date, the start hour
  // and minute match the 1000 start time, and the 60-minute duration matches the end at 1100. The
  // series runs for eight occurrences from the start day.
  add(ekCalendar, Fields({{"UID", QStringLiteral("calvero-demo-") + RandomHex(8)},
                          {"Title", QStringLiteral("Team meeting")},
                          {"Description", QStringLiteral("Weekly status of the team")},
                          {"Location", QStringLiteral("Room 1")},
                          {"Availability", QStringLiteral("2")},
                          {"Sensitivity", QStringLiteral("0")},
                          {"Timezone", QStringLiteral("Europe/Berlin")},
                          {"StartDateTime", Stamp(seriesStart, "1000")},
                          {"EndDateTime", Stamp(seriesStart, "1100")},
                          {"RecurrenceType", QStringLiteral("W")},
                          {"RecurrenceStartDate", Day(seriesStart)},
                          {"RecurrenceOccurrences", QStringLiteral("8")},
                          {"RecurrenceStartHour", QStringLiteral("10")},
                          {"RecurrenceStartMinute", QStringLiteral("00")},
                          {"RecurrenceDuration", QStringLiteral("60")},
                          {"RecurrenceInterval", QStringLiteral("1")},
                          {"RecurrenceInstance", QStringLiteral("0")},
                          {"RecurrenceDayOfWeekMask", QString::number(DayMask(seriesStart))},
                          {"RecurrenceDayOfMonth", QStringLiteral("0")},
                          {"RecurrenceMonthOfYear", QStringLiteral("0")},
                          {"RecurrenceChanged", BuildEntry(changedList)},
                          {"RecurrenceDeleted", Day(deleted)}}));
  // Two participants, the first being the seeded user. Each name and address goes through
  // EscapeField before being joined with "=", and the two pairs are joined with "|".
  const QString participant = EscapeField(AUserName) + QLatin1Char('=') + EscapeField(AEMail) +
                              QStringLiteral("|") + EscapeField(QStringLiteral("Ann Lee")) +
                              QLatin1Char('=') + EscapeField(QStringLiteral("ann.lee@example.com"));
  add(ekCalendar, Fields({{"UID", QStringLiteral("calvero-demo-") + RandomHex(8)},
                          {"Title", QStringLiteral("Project review")},
                          {"Location", QStringLiteral("Meeting room")},
                          {"Availability", QStringLiteral("2")},
                          {"Sensitivity", QStringLiteral("0")},
                          {"Participants", participant},
                          {"Timezone", QStringLiteral("Europe/Berlin")},
                          {"StartDateTime", Stamp(AToday.addDays(2), "1400")},
                          {"EndDateTime", Stamp(AToday.addDays(2), "1530")}}));
  // Start and end are the same bare day, with no time, no Timezone and no UID.
  add(ekCalendar, Fields({{"Title", QStringLiteral("Company holiday")},
                          {"Availability", QStringLiteral("3")},
                          {"Sensitivity", QStringLiteral("0")},
                          {"StartDateTime", Day(AToday.addDays(10))},
                          {"EndDateTime", Day(AToday.addDays(10))}}));
  // Half an hour, three days before AToday.
  add(ekCalendar, Fields({{"Title", QStringLiteral("Dentist")},
                          {"Availability", QStringLiteral("3")},
                          {"Sensitivity", QStringLiteral("2")},
                          {"Timezone", QStringLiteral("Europe/Berlin")},
                          {"StartDateTime", Stamp(AToday.addDays(-3), "0830")},
                          {"EndDateTime", Stamp(AToday.addDays(-3), "0900")}}));

  // Between them, the contacts cover a business address, a multi-line remark with CR LF, a
  // birthday, a company name with a non-ASCII letter and an ampersand, and the home and other
  // address fields.
  add(ekContacts, Fields({{"FirstName", QStringLiteral("Ann")},
                          {"LastName", QStringLiteral("Lee")},
                          {"Company", QStringLiteral("Acme")},
                          {"Position", QStringLiteral("Buyer")},
                          {"PhoneOffice", QStringLiteral("+49 30 1234567")},
                          {"EMail", QStringLiteral("ann.lee@example.com")},
                          {"BusinessAddressStreet", QStringLiteral("Main Street 1")},
                          {"BusinessAddressPostalCode", QStringLiteral("10115")},
                          {"BusinessAddressCity", QStringLiteral("Berlin")},
                          {"BusinessAddressCountry", QStringLiteral("Germany")},
                          {"Sensitivity", QStringLiteral("0")}}));
  add(ekContacts,
      Fields({{"Title", QStringLiteral("Mr")},
              {"FirstName", QStringLiteral("Bob")},
              {"LastName", QStringLiteral("Miller")},
              {"PhoneMobile", QStringLiteral("+49 170 7654321")},
              {"Remark", QStringLiteral("Met at the trade fair.\r\nCall back in spring.")},
              {"Sensitivity", QStringLiteral("0")}}));
  add(ekContacts, Fields({{"FirstName", QStringLiteral("Carla")},
                          {"LastName", QStringLiteral("Schmidt")},
                          {"Company", QStringLiteral("Schmidt & Söhne")},
                          {"EMail", QStringLiteral("c.schmidt@example.org")},
                          {"Birthday", QStringLiteral("19800415")},
                          {"Sensitivity", QStringLiteral("0")}}));

  // The address as one text, a home address and an other address with the
  // fields that only capable clients write.
  add(ekContacts, Fields({{"FirstName", QStringLiteral("Dora")},
                          {"LastName", QStringLiteral("Weiss")},
                          {"Company", QStringLiteral("Weiss Consulting")},
                          {"Address", QStringLiteral("Harbour Road 7\r\n20457 Hamburg")},
                          {"EMail", QStringLiteral("dora@weiss.example")},
                          {"EMail2", QStringLiteral("d.weiss@home.example")},
                          {"Sensitivity", QStringLiteral("0")}}));
  add(ekContacts, Fields({{"FirstName", QStringLiteral("Emil")},
                          {"LastName", QStringLiteral("Braun")},
                          {"PhonePrivate", QStringLiteral("+49 89 555123")},
                          {"PhonePrivate2", QStringLiteral("+49 89 555124")},
                          {"HomeAddressStreet", QStringLiteral("Lindenweg 3")},
                          {"HomeAddressPostalCode", QStringLiteral("80331")},
                          {"HomeAddressCity", QStringLiteral("Munich")},
                          {"HomeAddressState", QStringLiteral("Bavaria")},
                          {"HomeAddressCountry", QStringLiteral("Germany")},
                          {"Sensitivity", QStringLiteral("2")}}));
  add(ekContacts, Fields({{"FirstName", QStringLiteral("Frida")},
                          {"LastName", QStringLiteral("Lang")},
                          {"Department", QStringLiteral("Logistics")},
                          {"PhoneOther", QStringLiteral("+43 1 4000")},
                          {"PhoneFaxOther", QStringLiteral("+43 1 4001")},
                          {"OtherAddressStreet", QStringLiteral("Ring 12")},
                          {"OtherAddressPostOfficeBox", QStringLiteral("PO 44")},
                          {"OtherAddressPostalCode", QStringLiteral("1010")},
                          {"OtherAddressCity", QStringLiteral("Vienna")},
                          {"OtherAddressCountry", QStringLiteral("Austria")},
                          {"URL", QStringLiteral("https://lang.example")},
                          {"Sensitivity", QStringLiteral("0")}}));

  // Four tasks: one half done and due in five days, one finished a day after its due date, one
  // with no dates at all, and one due in thirty days.
  add(ekTasks, Fields({{"Title", QStringLiteral("Prepare quarterly report")},
                       {"Description", QStringLiteral("Numbers from sales and support")},
                       {"DueDate", Day(AToday.addDays(5))},
                       {"PercentComplete", QStringLiteral("50")},
                       {"Importance", QStringLiteral("2")}}));
  add(ekTasks, Fields({{"Title", QStringLiteral("Book travel")},
                       {"DueDate", Day(AToday.addDays(-2))},
                       {"DateCompleted", Day(AToday.addDays(-1))},
                       {"PercentComplete", QStringLiteral("100")},
                       {"Importance", QStringLiteral("1")}}));
  add(ekTasks, Fields({{"Title", QStringLiteral("Order office supplies")},
                       {"PercentComplete", QStringLiteral("0")},
                       {"Importance", QStringLiteral("0")}}));
  add(ekTasks, Fields({{"Title", QStringLiteral("Renew certificates")},
                       {"Description", QStringLiteral("Both web servers")},
                       {"DueDate", Day(AToday.addDays(30))},
                       {"PercentComplete", QStringLiteral("25")},
                       {"Importance", QStringLiteral("1")},
                       {"Sensitivity", QStringLiteral("2")}}));
  // Returns the identifier that AddTeam chose; seed-demo prints it.
  return team.Ident;
}
