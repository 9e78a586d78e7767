/*
 * Turns the entry line a client sends into checked fields, and derives what the store needs from
 * them. PrepareFields splits and filters the line, then validates dates and numbers per kind.
 * AnalyzeFields then reads the accepted fields for the day range, participant keys and duplicate
 * keys. FieldsChecksum hashes a name-sorted form of the fields, so the same fields give the same
 * checksum in any order. Day texts are produced and read by DayOf and DayText; SplitDelimitedLines
 * and IsParticipant share the one-per-line participant form written into TEntryFacts.
 */
#include "EntryRules.h"

#include <QCryptographicHash>
#include <QDate>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "Conversions.h"
#include "FieldCodec.h"
#include "RequestError.h"
#include "SynchTime.h"

namespace {

// Caps on one entry line: at most 400 named parts (counted before any are dropped) and 64
// characters per name.
constexpr int kMaxFields = 400;
constexpr int kMaxNameLength = 64;

// Names the server fills in itself; PrepareFields drops them in any letter case so a client cannot
// set them.
const QStringList& ReservedNames() {
  static const QStringList names = {QStringLiteral("ID"), QStringLiteral("SynchStatus"),
                                    QStringLiteral("MD5Checksum"), QStringLiteral("Capabilities")};
  return names;
}

// The lists are made once; they are asked for on every entry.
const QStringList& DateFields(TEntryKind AKind) {
  static const QStringList calendar = {
      QStringLiteral("StartDateTime"), QStringLiteral("EndDateTime"),
      QStringLiteral("RecurrenceStartDate"), QStringLiteral("RecurrenceEndDate")};
  static const QStringList contacts = {QStringLiteral("Birthday")};
  static const QStringList tasks = {QStringLiteral("DueDate"), QStringLiteral("DateCompleted")};
  static const QStringList none;
  switch (AKind) {
    case ekCalendar:
      return calendar;
    case ekContacts:
      return contacts;
    case ekTasks:
      return tasks;
  }
  return none;
}

// Fields that must read as integers when present; an empty value is accepted.
const QStringList& NumberFields(TEntryKind AKind) {
  static const QStringList calendar = {QStringLiteral("Sensitivity"),
                                       QStringLiteral("Availability"),
                                       QStringLiteral("RecurrenceOccurrences"),
                                       QStringLiteral("RecurrenceStartHour"),
                                       QStringLiteral("RecurrenceStartMinute"),
                                       QStringLiteral("RecurrenceDuration"),
                                       QStringLiteral("RecurrenceInterval"),
                                       QStringLiteral("RecurrenceInstance"),
                                       QStringLiteral("RecurrenceDayOfWeekMask"),
                                       QStringLiteral("RecurrenceDayOfMonth"),
                                       QStringLiteral("RecurrenceMonthOfYear")};
  static const QStringList contacts = {QStringLiteral("Sensitivity")};
  static const QStringList tasks = {QStringLiteral("Sensitivity"),
                                    QStringLiteral("PercentComplete"),
                                    QStringLiteral("Importance")};
  static const QStringList none;
  switch (AKind) {
    case ekCalendar:
      return calendar;
    case ekContacts:
      return contacts;
    case ekTasks:
      return tasks;
  }
  return none;
}

// A time in one of the lengths the client writes (8, 10, 12, 14 or 17
// digits) that is a real date and time.
bool IsTimeText(const QString& AText) {
  // TSynchTime leaves Value empty for a text of any other length, so the conversion is tried only
  // on a text of a known form.
  const TSynchTime time(AText);
  if (time.Value().isEmpty()) return false;  // not one of the lengths
  try {
    time.DTValue();
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

}  // namespace

// Checks each UTF-16 unit, so a tab or a line break counts as control as well.
bool HasControl(const QString& AText) {
  for (QChar c : AText)
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
  return false;
}

namespace {

// The day of a time text "yyyyMMdd...". Digits, as every stored time has,
// are read directly; anything else goes through Qt's format parser.
QDate DayOf(const QString& ATimeText) {
  // Fast path: "20240315T0900" gives year 2024, month 3, day 15. Out-of-range numbers such as
  // month 13 give an invalid QDate, the same result the parser would give.
  if (ATimeText.size() >= 8) {
    int digits[8];
    bool plain = true;
    for (int i = 0; i < 8 && plain; ++i) {
      const char16_t c = ATimeText.at(i).unicode();
      plain = c >= u'0' && c <= u'9';
      digits[i] = c - u'0';
    }
    if (plain)
      return QDate(digits[0] * 1000 + digits[1] * 100 + digits[2] * 10 + digits[3],
                   digits[4] * 10 + digits[5], digits[6] * 10 + digits[7]);
  }
  // Shorter or non-digit texts fall back to Qt; an empty text yields an invalid date.
  return QDate::fromString(ATimeText.left(8), QStringLiteral("yyyyMMdd"));
}

// Years 1 to 9999 are written with fixed widths by snprintf; any other date, invalid ones
// included, is left to Qt's formatting.
QString DayText(const QDate& ADate) {
  if (!ADate.isValid() || ADate.year() < 1 || ADate.year() > 9999)
    return ADate.toString(QStringLiteral("yyyyMMdd"));
  char text[9];
  std::snprintf(text, sizeof text, "%04d%02d%02d", ADate.year(), ADate.month(), ADate.day());
  return QString::fromLatin1(text, 8);
}

// The last day on which a series can have an occurrence; a series that ends
// after a count is given a generous bound (every period at its longest).
QString SeriesEnd(const TNameValueList& AFields, const QDate& AEnd) {
  // An explicit series end wins, but never before the first occurrence's end day.
  const QDate endDate = DayOf(AFields.Value(QStringLiteral("RecurrenceEndDate")));
  if (endDate.isValid()) return DayText(std::max(endDate, AEnd));
  int count = 0;
  TryStrToInt(AFields.Value(QStringLiteral("RecurrenceOccurrences")), count);
  // A series with no positive count and no end date is open and runs to the last representable
  // day.
  if (count <= 0) return QStringLiteral("99991231");
  int interval = 1;
  TryStrToInt(AFields.Value(QStringLiteral("RecurrenceInterval")), interval);
  interval = std::max(interval, 1);
  const QString type = AFields.Value(QStringLiteral("RecurrenceType"));
  qint64 periodDays = 1;
  if (type == QLatin1String("W"))
    periodDays = 7;
  else if (type.startsWith(QLatin1Char('M')))
    periodDays = 31;
  else if (type.startsWith(QLatin1Char('Y')))
    periodDays = 366;
  // Example: a weekly series of 10 occurrences every 2 weeks gives 10 * 2 * 7 = 140 days after
  // AEnd. Types other than W, M* or Y* count one day per period.
  const qint64 span = static_cast<qint64>(count) * interval * periodDays;
  // Spans above 3650000 days (about ten thousand years) cannot end before year 9999, so they skip
  // the date arithmetic.
  if (span > 3650000) return QStringLiteral("99991231");
  const QDate last = AEnd.addDays(span);
  return last.isValid() && last.year() <= 9999 ? DayText(last) : QStringLiteral("99991231");
}

// Lower-casing makes the duplicate test ignore letter case.
QString ContactKey(const QString& AText) {
  return QStringLiteral("contact:") + AText.toLower();
}

}  // namespace

QString EntryKindName(TEntryKind AKind) {
  switch (AKind) {
    case ekCalendar:
      return QStringLiteral("calendar");
    case ekContacts:
      return QStringLiteral("contacts");
    case ekTasks:
      return QStringLiteral("tasks");
  }
  return {};
}

// The digit test comes first, so only the fast path of DayOf is used and a Qt-parsable text with
// other characters is refused.
bool IsDayText(const QString& AText) {
  if (AText.size() != 8) return false;
  for (QChar c : AText)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return DayOf(AText).isValid();
}

// Steps: reject empty or multi-line data, split on "|", keep name=value parts, then check the
// kind's dates and numbers and, for appointments, the start.
TNameValueList PrepareFields(TEntryKind AKind, const QString& AData) {
  if (AData.isEmpty()) throw ERequestError(QStringLiteral("The entry has no data"));
  if (AData.contains(QLatin1Char('\r')) || AData.contains(QLatin1Char('\n')) ||
      AData.contains(QChar(0)))
    throw ERequestError(QStringLiteral("The entry data must be one line"));
  TNameValueList fields;
  int count = 0;
  for (const QString& part : SplitText(AData, QLatin1Char('|'))) {
    const qsizetype eq = part.indexOf(QLatin1Char('='));
    // A part without "=" is skipped silently, so "a=1|junk|b=2" keeps a and b.
    if (eq < 0) continue;
    const QString name = part.left(eq);
    if (name.isEmpty() || name.size() > kMaxNameLength || HasControl(name))
      throw ERequestError(QStringLiteral("Invalid field name in the entry data"));
    // Names that are dropped below still count toward the field limit.
    if (++count > kMaxFields) throw ERequestError(QStringLiteral("The entry has too many fields"));
    if (name.startsWith(QLatin1Char('_'))) continue;
    if (ReservedNames().contains(name, Qt::CaseInsensitive)) continue;
    fields.SetValue(name, UnescapeField(part.mid(eq + 1)));
  }
  // Raised as well when every part was dropped as reserved or underscore-prefixed.
  if (fields.IsEmpty()) throw ERequestError(QStringLiteral("The entry has no fields"));
  for (const QString& name : DateFields(AKind)) {
    const QString value = fields.Value(name);
    if (!value.isEmpty() && !IsTimeText(value))
      throw ERequestError(QStringLiteral("Invalid date in field %1").arg(name));
  }
  for (const QString& name : NumberFields(AKind)) {
    const QString value = fields.Value(name);
    int number = 0;
    if (!value.isEmpty() && !TryStrToInt(value, number))
      throw ERequestError(QStringLiteral("Invalid number in field %1").arg(name));
  }
  if (AKind == ekCalendar && fields.Value(QStringLiteral("StartDateTime")).isEmpty())
    throw ERequestError(QStringLiteral("The appointment has no start"));
  return fields;
}

// Only calendar and contact entries yield facts; tasks get an empty TEntryFacts.
TEntryFacts AnalyzeFields(TEntryKind AKind, const TNameValueList& AFields) {
  TEntryFacts facts;
  if (AKind == ekCalendar) {
    QDate start = DayOf(AFields.Value(QStringLiteral("StartDateTime")));
    QDate end = DayOf(AFields.Value(QStringLiteral("EndDateTime")));
    // A missing end, or one before the start, is taken as the start day.
    if (!end.isValid() || (start.isValid() && end < start)) end = start;
    if (!AFields.Value(QStringLiteral("RecurrenceType")).isEmpty()) {
      const QDate seriesStart = DayOf(AFields.Value(QStringLiteral("RecurrenceStartDate")));
      // The series start, when earlier, widens the range so that early occurrences fall inside
      // StartDay.
      if (seriesStart.isValid() && (!start.isValid() || seriesStart < start)) start = seriesStart;
      facts.StartDay = start.isValid() ? DayText(start) : QString();
      facts.EndDay = SeriesEnd(AFields, end);
    } else {
      facts.StartDay = start.isValid() ? DayText(start) : QString();
      // If neither day is readable, both stay empty.
      facts.EndDay = end.isValid() ? DayText(end) : facts.StartDay;
    }
    QStringList people;
    // Each line is "name=address" or a bare name; both parts are unescaped, trimmed and
    // lower-cased, so IsParticipant can compare exactly.
    for (const QString& line : SplitDelimitedLines(AFields.Value(QStringLiteral("Participants")))) {
      const qsizetype eq = line.indexOf(QLatin1Char('='));
      const QString name = UnescapeField(eq < 0 ? line : line.left(eq)).trimmed().toLower();
      const QString address =
          eq < 0 ? QString() : UnescapeField(line.mid(eq + 1)).trimmed().toLower();
      if (!name.isEmpty()) people << name;
      if (!address.isEmpty()) people << address;
    }
    facts.Participants = people.join(QLatin1Char('\n'));
    const QString uid = AFields.Value(QStringLiteral("UID"));
    if (!uid.isEmpty()) facts.Keys << QStringLiteral("uid:") + uid;
  } else if (AKind == ekContacts) {
    const QString first = AFields.Value(QStringLiteral("FirstName"));
    const QString last = AFields.Value(QStringLiteral("LastName"));
    for (const char* mailName : {"EMail", "EMail2", "EMail3"}) {
      const QString mail = AFields.Value(QString::fromLatin1(mailName));
      if (!mail.isEmpty()) facts.Keys << ContactKey(mail + first + last);
    }
    // The name and company are used only when no e-mail address is set.
    if (facts.Keys.isEmpty()) {
      const QString company = AFields.Value(QStringLiteral("Company"));
      const QString identity = first + last + company;
      // An entry without any name has no identity and is never a duplicate.
      if (!identity.isEmpty()) facts.Keys << ContactKey(identity);
    }
  }
  return facts;
}

// Sorting by pointer avoids copying the pairs; BuildEntry then writes the sorted list as one line.
QString FieldsChecksum(const TNameValueList& AFields) {
  // The entry line of the fields sorted by name (without regard to case first).
  const QList<TNameValueList::TPair>& items = AFields.Items();
  std::vector<const TNameValueList::TPair*> pairs;
  pairs.reserve(items.size());
  for (const auto& pair : items) pairs.push_back(&pair);
  // Ties in case-insensitive order are broken case-sensitively, so "A" sorts before "a" whatever
  // order they arrived in, and the checksum stays stable.
  std::sort(pairs.begin(), pairs.end(), [](const auto* a, const auto* b) {
    const int c = a->Name.compare(b->Name, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a->Name < b->Name;
  });
  TNameValueList sorted;
  for (const auto* pair : pairs) sorted.Append(pair->Name, pair->Value);
  return QString::fromLatin1(
      QCryptographicHash::hash(BuildEntry(sorted).toUtf8(), QCryptographicHash::Md5)
          .toHex()
          .toUpper());
}

// Example: the text "x|y"|z with x|y in double quotes gives the lines "x|y" and "z". A trailing
// "|" adds no empty line, a leading one gives an empty first line, and an unclosed quote takes the
// rest of the text.
QStringList SplitDelimitedLines(const QString& AText) {
  QStringList lines;
  qsizetype pos = 0;
  const qsizetype len = AText.size();
  while (pos < len) {
    QString line;
    if (AText.at(pos) == QLatin1Char('"')) {
      ++pos;
      while (pos < len) {
        if (AText.at(pos) == QLatin1Char('"')) {
          if (pos + 1 < len && AText.at(pos + 1) == QLatin1Char('"')) {
            line += QLatin1Char('"');
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        line += AText.at(pos++);
      }
      // Anything between the closing quote and the next delimiter belongs to the line.
      while (pos < len && AText.at(pos) != QLatin1Char('|')) line += AText.at(pos++);
    } else {
      const qsizetype next = AText.indexOf(QLatin1Char('|'), pos);
      const qsizetype stop = next < 0 ? len : next;
      line = AText.mid(pos, stop - pos);
      pos = stop;
    }
    lines << line;
    // Skipping the delimiter here is why "a|" ends the loop with one line.
    if (pos < len) ++pos;  // the delimiter
  }
  return lines;
}

// Each key must equal a whole line exactly; empty keys never match, and an empty participant text
// matches nobody.
bool IsParticipant(const QString& AParticipants, const QStringList& AUserKeys) {
  if (AParticipants.isEmpty()) return false;
  const QStringList people = AParticipants.split(QLatin1Char('\n'));
  for (const QString& key : AUserKeys)
    if (!key.isEmpty() && people.contains(key)) return true;
  return false;
}
