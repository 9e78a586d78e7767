/*
 * Converts a TRecurrenceRule into RFC 5545 RRULE text and expands it with the libical iterator,
 * and stores rules as JSON. The public expanders go through Iterate, which takes a TExpansion from
 * a small per-thread cache keyed by rule and first start; TExpansion pulls starts from the
 * iterator only as far as asked and stores them for later calls. Invalid rule fields raise
 * EOutlookError while the text is built.
 */
#include "Recurrence.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <libical/ical.h>

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "ComBase.h"

namespace {

// Cap on the starts one expansion stores; a longer series looks as if it ends here.
constexpr size_t MaxExpansion = 100000;

// The day mask of the weekday of a value (1 Sunday ... 64 Saturday).
int WeekdayMask(TDateTime AValue) {
  const int dayOfWeek = DateTimeToQDate(AValue).dayOfWeek();  // 1 Monday ... 7 Sunday
  // The % 7 moves Sunday from 7 to bit 0, so Wednesday (3) gives mask 8.
  return 1 << (dayOfWeek % 7);
}

QString ByDay(int AMask) {
  static const char* const names[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
  QStringList days;
  for (int i = 0; i < 7; ++i) {
    // Bit i maps to names[i], so mask 0x41 gives "SU,SA".
    if (AMask & (1 << i)) days.append(QLatin1String(names[i]));
  }
  return days.join(QLatin1Char(','));
}

// A day of the month that falls on the last day in shorter months.
QString ByMonthDay(int ADay) {
  if (ADay <= 28) return QStringLiteral("BYMONTHDAY=%1").arg(ADay);
  QStringList days;
  for (int d = 28; d <= ADay; ++d) days.append(QString::number(d));
  // Day 30 gives "BYMONTHDAY=28,29,30;BYSETPOS=-1": the last of those days that exists in a month,
  // so February yields its last day and April the 30th.
  return QStringLiteral("BYMONTHDAY=%1;BYSETPOS=-1").arg(days.join(QLatin1Char(',')));
}

void Check(bool ACondition, const QString& AMessage) {
  if (!ACondition) throw EOutlookError(AMessage);
}

QByteArray IcalText(TDateTime AValue) {
  const TDateTimeParts p = DecodeDateTime(AValue);
  // Produces "YYYYMMDDTHHMMSS" with no zone suffix; milliseconds are dropped.
  return QStringLiteral("%1%2%3T%4%5%6")
      .arg(p.Year, 4, 10, QLatin1Char('0'))
      .arg(p.Month, 2, 10, QLatin1Char('0'))
      .arg(p.Day, 2, 10, QLatin1Char('0'))
      .arg(p.Hour, 2, 10, QLatin1Char('0'))
      .arg(p.Minute, 2, 10, QLatin1Char('0'))
      .arg(p.Second, 2, 10, QLatin1Char('0'))
      .toLatin1();
}

TDateTime FromIcal(const icaltimetype& ATime) {
  return EncodeDateTime(ATime.year, ATime.month, ATime.day, ATime.hour, ATime.minute, ATime.second,
                        0);
}

// The first start of the series: the pattern's start day at the master's time of day.
TDateTime SeriesStart(const TRecurrenceRule& ARule, TDateTime AStart) {
  // A PatternStartDate of 0 means none is set, and the master's start is used as is.
  if (ARule.PatternStartDate == 0) return AStart;
  return DateOf(ARule.PatternStartDate) + TimeOf(AStart);
}

// The occurrences of one rule from one first start, expanded as far as some
// caller asked. Setting up the iterator is dear (it builds calendars for every
// rule), and saving or reading a series expands the same rule several times:
// each thread keeps the expansions of its last few rules.
class TExpansion {
 public:
  TExpansion(const TRecurrenceRule& ARule, TDateTime AFirst) : fRule(ARule), fFirst(AFirst) {
    // The rule text is built from the first start, so defaulted day, month and weekday fields come
    // from it.
    const QByteArray rule = RecurrenceRuleText(ARule, AFirst).toLatin1();
    icalrecurrencetype recurrence = icalrecurrencetype_from_string(rule.constData());
    // A rule text libical cannot parse comes back with ICAL_NO_RECURRENCE.
    Check(recurrence.freq != ICAL_NO_RECURRENCE,
          QStringLiteral("Invalid recurrence rule %1").arg(QString::fromLatin1(rule)));
    const icaltimetype start = icaltime_from_string(IcalText(AFirst).constData());
    fIterator = icalrecur_iterator_new(recurrence, start);
    Check(fIterator != nullptr,
          QStringLiteral("Invalid recurrence rule %1").arg(QString::fromLatin1(rule)));
  }
  ~TExpansion() { Finish(); }
  TExpansion(const TExpansion&) = delete;
  TExpansion& operator=(const TExpansion&) = delete;

  bool Is(const TRecurrenceRule& ARule, TDateTime AFirst) const {
    return fFirst == AFirst && fRule == ARule;
  }
  // The start of occurrence AIndex (from 0); false after the last one.
  bool At(size_t AIndex, TDateTime& AStart) {
    // Only the missing starts are pulled, so an earlier index answered before is read from fStarts
    // without touching the iterator.
    while (fStarts.size() <= AIndex && fIterator) {
      const icaltimetype t = icalrecur_iterator_next(fIterator);
      // A null time marks the end of the series; reaching the cap ends it the same way, and the
      // iterator is freed, so later calls serve only the stored starts.
      if (icaltime_is_null_time(t) || fStarts.size() >= MaxExpansion) {
        Finish();
        break;
      }
      fStarts.push_back(FromIcal(t));
    }
    if (AIndex >= fStarts.size()) return false;
    AStart = fStarts[AIndex];
    return true;
  }

 private:
  void Finish() {
    if (fIterator) icalrecur_iterator_free(fIterator);
    // Nulling the pointer keeps the destructor from freeing an iterator that Finish already freed.
    fIterator = nullptr;
  }

  TRecurrenceRule fRule;
  TDateTime fFirst;
  icalrecur_iterator* fIterator = nullptr;
  std::vector<TDateTime> fStarts;
};

std::shared_ptr<TExpansion> ExpansionOf(const TRecurrenceRule& ARule, TDateTime AStart) {
  constexpr size_t Kept = 4;
  // A hit does not move an entry forward; new expansions go to the front and the oldest is dropped
  // past four, while callers holding a shared_ptr keep a dropped one alive.
  thread_local std::deque<std::shared_ptr<TExpansion>> kept;
  // The key is the computed first start, so callers with different master dates but the same
  // pattern start and time of day share an expansion.
  const TDateTime first = SeriesStart(ARule, AStart);
  for (const auto& expansion : kept)
    if (expansion->Is(ARule, first)) return expansion;
  auto expansion = std::make_shared<TExpansion>(ARule, first);
  kept.push_front(expansion);
  if (kept.size() > Kept) kept.pop_back();
  return expansion;
}

// Visits the occurrences in order; AVisit returns false to stop.
template <class F>
void Iterate(const TRecurrenceRule& ARule, TDateTime AStart, F AVisit) {
  const std::shared_ptr<TExpansion> expansion = ExpansionOf(ARule, AStart);
  TDateTime start = 0;
  for (size_t i = 0; expansion->At(i, start); ++i)
    if (!AVisit(start)) break;
}

}  // namespace

QString TRecurrenceRule::ToJson() const {
  QJsonObject o;
  o[QStringLiteral("type")] = RecurrenceType;
  o[QStringLiteral("interval")] = Interval;
  o[QStringLiteral("instance")] = Instance;
  o[QStringLiteral("mask")] = DayOfWeekMask;
  o[QStringLiteral("day")] = DayOfMonth;
  o[QStringLiteral("month")] = MonthOfYear;
  o[QStringLiteral("start")] = PatternStartDate;
  o[QStringLiteral("endType")] = EndType;
  o[QStringLiteral("count")] = Occurrences;
  o[QStringLiteral("end")] = PatternEndDate;
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

TRecurrenceRule TRecurrenceRule::FromJson(const QString& AText) {
  // Text that is not a JSON object gives an empty object, so every field takes its default below.
  const QJsonObject o = QJsonDocument::fromJson(AText.toUtf8()).object();
  TRecurrenceRule r;
  // Missing fields default to type 1, interval 1 and end type 3; the rest become 0.
  r.RecurrenceType = o.value(QStringLiteral("type")).toInt(1);
  r.Interval = o.value(QStringLiteral("interval")).toInt(1);
  r.Instance = o.value(QStringLiteral("instance")).toInt();
  r.DayOfWeekMask = o.value(QStringLiteral("mask")).toInt();
  r.DayOfMonth = o.value(QStringLiteral("day")).toInt();
  r.MonthOfYear = o.value(QStringLiteral("month")).toInt();
  r.PatternStartDate = o.value(QStringLiteral("start")).toDouble();
  r.EndType = o.value(QStringLiteral("endType")).toInt(3);
  r.Occurrences = o.value(QStringLiteral("count")).toInt();
  r.PatternEndDate = o.value(QStringLiteral("end")).toDouble();
  return r;
}

QString RecurrenceRuleText(const TRecurrenceRule& ARule, TDateTime AStart) {
  const QDate startDate = DateTimeToQDate(AStart);
  // An interval below 1 is treated as 1.
  const int interval = std::max(1, ARule.Interval);
  // Bits above 0x7F are ignored; with no day bits the start's weekday is used.
  const int mask =
      (ARule.DayOfWeekMask & 0x7F) ? (ARule.DayOfWeekMask & 0x7F) : WeekdayMask(AStart);
  const int dayOfMonth = ARule.DayOfMonth > 0 ? ARule.DayOfMonth : startDate.day();
  const int month = ARule.MonthOfYear > 0 ? ARule.MonthOfYear : startDate.month();
  const int instance = ARule.Instance > 0 ? ARule.Instance : 1;
  Check(dayOfMonth >= 1 && dayOfMonth <= 31,
        QStringLiteral("Invalid day of month %1").arg(ARule.DayOfMonth));
  Check(month >= 1 && month <= 12, QStringLiteral("Invalid month %1").arg(ARule.MonthOfYear));
  Check(instance >= 1 && instance <= 5, QStringLiteral("Invalid instance %1").arg(ARule.Instance));
  // Instance 5 stands for the last one, written as BYSETPOS=-1.
  const QString setPos = instance == 5 ? QStringLiteral("-1") : QString::number(instance);

  QString rule;
  switch (ARule.RecurrenceType) {
    case 0:  // daily; with a day mask: on those days only
      rule = QStringLiteral("FREQ=DAILY;INTERVAL=%1").arg(interval);
      // BYDAY is added only for an explicit mask; the start weekday default is not applied to
      // daily series.
      if (ARule.DayOfWeekMask & 0x7F) rule += QStringLiteral(";BYDAY=") + ByDay(mask);
      break;
    case 1:
      rule =
          QStringLiteral("FREQ=WEEKLY;INTERVAL=%1;BYDAY=%2;WKST=SU").arg(interval).arg(ByDay(mask));
      break;
    case 2:
      rule =
          QStringLiteral("FREQ=MONTHLY;INTERVAL=%1;%2").arg(interval).arg(ByMonthDay(dayOfMonth));
      break;
    case 3:
      // Instance 2 with mask 2 gives "BYDAY=MO;BYSETPOS=2", the second Monday.
      rule = QStringLiteral("FREQ=MONTHLY;INTERVAL=%1;BYDAY=%2;BYSETPOS=%3")
                 .arg(interval)
                 .arg(ByDay(mask), setPos);
      break;
    case 5: {
      // The interval of a yearly series counts months (12 a year); 0 or 1 mean every year.
      const int years = ARule.Interval >= 12 ? ARule.Interval / 12 : 1;
      rule = QStringLiteral("FREQ=YEARLY;INTERVAL=%1;BYMONTH=%2;%3")
                 .arg(years)
                 .arg(month)
                 .arg(ByMonthDay(dayOfMonth));
      break;
    }
    case 6: {
      const int years = ARule.Interval >= 12 ? ARule.Interval / 12 : 1;
      rule = QStringLiteral("FREQ=YEARLY;INTERVAL=%1;BYMONTH=%2;BYDAY=%3;BYSETPOS=%4")
                 .arg(years)
                 .arg(month)
                 .arg(ByDay(mask), setPos);
      break;
    }
    default:
      throw EOutlookError(QStringLiteral("Unknown recurrence type %1").arg(ARule.RecurrenceType));
  }
  // End type 1 limits by count and 2 by date; any other value, such as the default 3, leaves the
  // rule open.
  if (ARule.EndType == 1) {
    Check(ARule.Occurrences > 0,
          QStringLiteral("Invalid number of occurrences %1").arg(ARule.Occurrences));
    rule += QStringLiteral(";COUNT=%1").arg(ARule.Occurrences);
  } else if (ARule.EndType == 2) {
    Check(!(ARule.PatternEndDate <= 0 || ARule.PatternEndDate >= NoDateValue),
          QStringLiteral("The series has no end date"));
    rule += QStringLiteral(";UNTIL=") +
            QString::fromLatin1(IcalText(DateOf(ARule.PatternEndDate) + EncodeTime(23, 59, 59, 0)));
  }
  return rule;
}

QList<TDateTime> ExpandOccurrences(const TRecurrenceRule& ARule, TDateTime AStart, TDateTime ALimit,
                                   int AMaxCount) {
  QList<TDateTime> result;
  Iterate(ARule, AStart, [&](TDateTime AOccurrence) {
    // Stops at the first start after ALimit or once AMaxCount starts are collected; an AMaxCount
    // of 0 or less yields an empty list.
    if (AOccurrence > ALimit || result.size() >= AMaxCount) return false;
    result.append(AOccurrence);
    return true;
  });
  return result;
}

TDateTime OccurrenceOnDate(const TRecurrenceRule& ARule, TDateTime AStart, TDateTime ADate) {
  const TDateTime day = DateOf(ADate);
  TDateTime found = 0;
  Iterate(ARule, AStart, [&](TDateTime AOccurrence) {
    const TDateTime occurrenceDay = DateOf(AOccurrence);
    if (occurrenceDay == day) found = AOccurrence;
    // Walking stops at the first start on or after the target day, so found is the first start on
    // that day, or stays 0 when none falls on it.
    return occurrenceDay < day;
  });
  return found;
}

TDateTime LastOccurrence(const TRecurrenceRule& ARule, TDateTime AStart) {
  // Open-ended series return 0 without expanding.
  if (ARule.EndType != 1 && ARule.EndType != 2) return 0;
  TDateTime last = 0;
  // Every start is visited, so the result is bounded by MaxExpansion.
  Iterate(ARule, AStart, [&](TDateTime AOccurrence) {
    last = AOccurrence;
    return true;
  });
  return last;
}
