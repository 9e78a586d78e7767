// The recurrence steps of TSynchAppointment: reading the rule from Outlook and
// from a server entry, writing it into Outlook with its changed and deleted
// occurrences, and rendering it as server fields.

#include <cmath>

#include "DateTimeValue.h"
#include "FieldCodec.h"
#include "SynchAppointment.h"
#include "SynchTime.h"

namespace {

// One pairing of a server code with an Outlook recurrence type.
struct TRecurrenceCode {
  const char* Code;
  int Type;
};

// Server codes and Outlook recurrence types map one to one.
constexpr TRecurrenceCode RecurrenceCodes[] = {
    {"D", olRecursDaily},     {"W", olRecursWeekly}, {"M", olRecursMonthly},
    {"M2", olRecursMonthNth}, {"Y", olRecursYearly}, {"Y2", olRecursYearNth},
};

// A type not in the table, such as the 0 left by ResetRecurrence, yields an empty code, and
// ReadRecurrenceFromEntry reads an empty code as no series.
QString RecurrenceCode(int AType) {
  for (const TRecurrenceCode& c : RecurrenceCodes)
    if (c.Type == AType) return QString::fromLatin1(c.Code);
  return QString();
}

// Whole minutes between two values (absolute, fractions dropped), counted in
// milliseconds so that floating-point rests do not cost a minute.
int MinutesBetween(TDateTime A, TDateTime B) {
  // TDateTime counts days, so one hour is about 0.0416667; times 86400000 that may come to
  // 3599999.9, which llround makes 3600000 and so 60 minutes rather than 59.
  const qint64 msecs = std::llround(std::fabs(A - B) * 86400000.0);
  return static_cast<int>(msecs / 60000);
}

// Outlook finds and dates the occurrences of a series by the day in its local
// time (the machine's zone); the server's series dates are days in the
// appointment's own zone. Both name the same occurrence only where the two
// zones agree on its day, so timed series convert through universal time.
// AZone is the appointment's zone; without one it is the local time.
TDateTime LocalToSeriesDate(TDateTime ALocal, IRDOTimezone* AZone) {
  // All-day series have no zone: the local day is the series date.
  if (!AZone) return DateOf(ALocal);
  const QDateTime utc = DateTimeToQDateTime(ALocal, Qt::LocalTime).toUTC();
  // Local time goes to UTC and then into the appointment's zone, whose day is the series date.
  return DateOf(AZone->UtcToLocalTime(QDateTimeToDateTime(utc)));
}

// The local day of the occurrence that starts at ATimeOfDay on the series date.
TDateTime SeriesDateToLocalDay(TDateTime ASeriesDate, TDateTime ATimeOfDay, IRDOTimezone* AZone) {
  // Example: series date D at 00:30 in a zone one hour ahead of the machine is 23:30 on the day
  // before D locally, so that earlier day is returned.
  if (!AZone) return DateOf(ASeriesDate);
  const TDateTime utc = AZone->LocalTimeToUtc(DateOf(ASeriesDate) + ATimeOfDay);
  return DateOf(QDateTimeToDateTime(DateTimeToQDateTime(utc, Qt::UTC).toLocalTime()));
}

}  // namespace

// Both readers call this first, so every field not read below is zero or empty.
void TSynchAppointment::ResetRecurrence() {
  IsRecurring = false;
  RecurrenceType = 0;
  RecurrenceStartDate = 0;
  RecurrenceEndDate = 0;
  RecurrenceOccurrences = 0;
  RecurrenceStartTime = 0;
  RecurrenceDuration = 0;
  RecurrenceInterval = 0;
  RecurrenceInstance = 0;
  RecurrenceDayOfWeekMask = 0;
  RecurrenceDayOfMonth = 0;
  RecurrenceMonthOfYear = 0;
  RecurrenceChanged.clear();
  RecurrenceDeleted.clear();
  RecurrenceOrigDate.clear();
}

void TSynchAppointment::ReadRecurrenceFromOutlook(IRDOAppointmentItem* IAppointment,
                                                  const QString& ACategory, const QString& AMarker,
                                                  const QString& AOrigDate) {
  ResetRecurrence();
  // Only the master of a series carries the pattern; a single appointment or an occurrence reads
  // as not recurring.
  if (IAppointment->IsRecurring() && IAppointment->RecurrenceState() == olApptMaster) {
    IRDORecurrencePatternPtr pattern = IAppointment->GetRecurrencePattern();
    IsRecurring = true;
    RecurrenceType = pattern->RecurrenceType();
    // The series starts with the appointment; its own start date is not read.
    RecurrenceStartDate = StartDateTime;
    // Holds the whole start; AddRecurrenceFields writes only its hour and minute.
    RecurrenceStartTime = StartDateTime;
    RecurrenceDuration = pattern->Duration();
    RecurrenceInterval = pattern->Interval();
    RecurrenceInstance = pattern->Instance();
    RecurrenceDayOfWeekMask = pattern->DayOfWeekMask();
    RecurrenceDayOfMonth = pattern->DayOfMonth();
    RecurrenceMonthOfYear = pattern->MonthOfYear();
    // Only one end is kept; a series without end leaves both zero, which WriteRecurrence turns
    // into SetNoEndDate.
    switch (pattern->EndType()) {
      case retAfterCount:
        RecurrenceOccurrences = pattern->Occurrences();
        break;
      case retByDate:
        RecurrenceEndDate = pattern->PatternEndDate();
        break;
      default:
        break;
    }

    // A null zone makes the conversions below use the local day, as for all-day series.
    IRDOTimezonePtr zone = AllDay ? IRDOTimezonePtr() : IAppointment->StartTimeZone();
    IRDOExceptionsPtr exceptions = pattern->Exceptions();
    const int count = exceptions->Count();
    // The exceptions collection is counted from 1.
    for (int i = 1; i <= count; ++i) {
      IRDOExceptionPtr exception = exceptions->Item(i);
      const QString seriesDate =
          TSynchTime(LocalToSeriesDate(exception->OriginalDate(), zone.get())).Value().left(8);
      if (exception->Deleted()) {
        // Deleted dates are joined by single spaces; WriteRecurrence splits them at spaces.
        if (!RecurrenceDeleted.isEmpty()) RecurrenceDeleted += QLatin1Char(' ');
        RecurrenceDeleted += seriesDate;
      } else {
        IRDOAppointmentItemPtr occurrence = exception->Item();
        // Each changed occurrence becomes an appointment of its own, given its series date as
        // original date.
        RecurrenceChanged.push_back(
            std::make_unique<TSynchAppointment>(occurrence.get(), ACategory, AMarker, seriesDate));
      }
    }
  }
  // An exception keeps the series date it replaces; anything else keeps the empty value from
  // ResetRecurrence.
  if (IAppointment->RecurrenceState() == olApptException) RecurrenceOrigDate = AOrigDate;
}

void TSynchAppointment::ReadRecurrenceFromEntry(const TNameValueList& AVandoraEntry,
                                                const QString& AOrigDate) {
  ResetRecurrence();
  const QString code = AVandoraEntry.Value(QStringLiteral("RecurrenceType"));
  // A missing or empty code leaves the appointment without series; only its original date is set
  // below.
  if (!code.isEmpty()) {
    IsRecurring = true;
    RecurrenceStartDate = EntryDateTime(AVandoraEntry, QStringLiteral("RecurrenceStartDate"));
    RecurrenceEndDate = EntryDateTime(AVandoraEntry, QStringLiteral("RecurrenceEndDate"));
    // Read leniently: an unreadable count becomes 0, meaning no end by count.
    RecurrenceOccurrences =
        EntryIntLenient(AVandoraEntry, QStringLiteral("RecurrenceOccurrences"), 0);
    // Only the time of day: the series date itself comes from RecurrenceStartDate.
    RecurrenceStartTime = TimeOf(StartDateTime);
    // Example: 09:00 to 10:30 gives 90; an all-day series always lasts 1440 minutes, one day.
    RecurrenceDuration = AllDay ? 1440 : MinutesBetween(StartDateTime, EndDateTime);

    // The fields each type needs are read with EntryIntStrict, unlike the lenient occurrence
    // count.
    const auto strict = [&AVandoraEntry](const char* AName) {
      return EntryIntStrict(AVandoraEntry, QString::fromLatin1(AName));
    };
    if (code == QLatin1String("D") || code == QLatin1String("W")) {
      RecurrenceType = code == QLatin1String("D") ? olRecursDaily : olRecursWeekly;
      RecurrenceInterval = strict("RecurrenceInterval");
      RecurrenceDayOfWeekMask = strict("RecurrenceDayOfWeekMask");
    } else if (code == QLatin1String("M")) {
      RecurrenceType = olRecursMonthly;
      RecurrenceInterval = strict("RecurrenceInterval");
      RecurrenceDayOfMonth = strict("RecurrenceDayOfMonth");
    } else if (code == QLatin1String("M2")) {
      RecurrenceType = olRecursMonthNth;
      RecurrenceInterval = strict("RecurrenceInterval");
      RecurrenceInstance = strict("RecurrenceInstance");
      RecurrenceDayOfWeekMask = strict("RecurrenceDayOfWeekMask");
    } else if (code == QLatin1String("Y")) {
      RecurrenceType = olRecursYearly;
      RecurrenceDayOfMonth = strict("RecurrenceDayOfMonth");
      RecurrenceMonthOfYear = strict("RecurrenceMonthOfYear");
    } else if (code == QLatin1String("Y2")) {
      RecurrenceType = olRecursYearNth;
      RecurrenceInstance = strict("RecurrenceInstance");
      RecurrenceDayOfWeekMask = strict("RecurrenceDayOfWeekMask");
      RecurrenceMonthOfYear = strict("RecurrenceMonthOfYear");
    }

    // Every changed occurrence is a complete field text of its own, escaped
    // once more as a value of the outer list.
    const std::unique_ptr<TNameValueList> changed =
        ParseEntry(AVandoraEntry.Value(QStringLiteral("RecurrenceChanged")));
    // Each pair names the series date of an occurrence; its value is parsed again as that
    // occurrence's own fields.
    for (const TNameValueList::TPair& pair : changed->Items()) {
      const std::unique_ptr<TNameValueList> fields = ParseEntry(pair.Value);
      RecurrenceChanged.push_back(std::make_unique<TSynchAppointment>(*fields, pair.Name));
    }

    // Kept as the server's space-separated list of series dates.
    RecurrenceDeleted = AVandoraEntry.Value(QStringLiteral("RecurrenceDeleted"));
  }
  // Set for single appointments too, so an exception read from the server keeps its series date.
  RecurrenceOrigDate = AOrigDate;
}

void TSynchAppointment::WriteRecurrence(IRDOAppointmentItem* IAppointment,
                                        IRDOSession* ASession) const {
  IRDORecurrencePatternPtr pattern = IAppointment->GetRecurrencePattern();
  pattern->SetRecurrenceType(RecurrenceType);
  // A zero start date leaves the pattern's own start; an end date wins over a count, and neither
  // gives a series without end.
  if (RecurrenceStartDate != 0) pattern->SetPatternStartDate(RecurrenceStartDate);
  if (RecurrenceEndDate != 0)
    pattern->SetPatternEndDate(RecurrenceEndDate);
  else if (RecurrenceOccurrences != 0)
    pattern->SetOccurrences(RecurrenceOccurrences);
  else
    pattern->SetNoEndDate(true);

  switch (RecurrenceType) {
    case olRecursDaily:
      pattern->SetInterval(RecurrenceInterval);
      break;
    case olRecursWeekly:
      pattern->SetInterval(RecurrenceInterval);
      // Zero values are not written, leaving Outlook's own day or mask in place.
      if (RecurrenceDayOfWeekMask != 0) pattern->SetDayOfWeekMask(RecurrenceDayOfWeekMask);
      break;
    case olRecursMonthly:
      pattern->SetInterval(RecurrenceInterval);
      if (RecurrenceDayOfMonth != 0) pattern->SetDayOfMonth(RecurrenceDayOfMonth);
      break;
    case olRecursMonthNth:
      pattern->SetInterval(RecurrenceInterval);
      pattern->SetInstance(RecurrenceInstance);
      if (RecurrenceDayOfWeekMask != 0) pattern->SetDayOfWeekMask(RecurrenceDayOfWeekMask);
      break;
    case olRecursYearly:
      if (RecurrenceMonthOfYear != 0) pattern->SetMonthOfYear(RecurrenceMonthOfYear);
      if (RecurrenceDayOfMonth != 0) pattern->SetDayOfMonth(RecurrenceDayOfMonth);
      break;
    case olRecursYearNth:
      pattern->SetInstance(RecurrenceInstance);
      if (RecurrenceDayOfWeekMask != 0) pattern->SetDayOfWeekMask(RecurrenceDayOfWeekMask);
      pattern->SetMonthOfYear(RecurrenceMonthOfYear);
      break;
    default:
      break;
  }
  // The pattern is saved before any occurrence of it is looked up below.
  IAppointment->Save();

  // The occurrence of a series date, asked for at midnight of its local day.
  IRDOTimezonePtr zone = AllDay ? IRDOTimezonePtr() : IAppointment->StartTimeZone();
  // The start's time of day as a fraction of a day; 14:30 gives about 0.604.
  const TDateTime timeOfDay = StartDateTime - DateOf(StartDateTime);
  auto occurrenceOn = [&](const QString& ASeriesDate) {
    return pattern->GetOccurrence(
        SeriesDateToLocalDay(TSynchTime(ASeriesDate).DTValue(), timeOfDay, zone.get()));
  };
  // One missing or unreachable occurrence must not stop the others.
  for (const auto& sub : RecurrenceChanged) {
    try {
      // A changed occurrence is found by its original series date, the key it was read under.
      IRDOAppointmentItemPtr occurrence = occurrenceOn(sub->RecurrenceOrigDate);
      sub->UpdateOutlook(false, occurrence.get(), ASession);
    } catch (const std::exception&) {
    }
  }
  if (!RecurrenceDeleted.isEmpty()) {
    // Parts are trimmed, so extra spaces in the server's list do not spoil a date.
    for (const QString& part : SplitText(RecurrenceDeleted, QLatin1Char(' '))) {
      try {
        IRDOAppointmentItemPtr occurrence = occurrenceOn(part.trimmed());
        // Each date is removed on its own; a failure skips only that date.
        occurrence->Delete(dfRemove);
      } catch (const std::exception&) {
      }
    }
  }
}

void TSynchAppointment::AddRecurrenceFields(TNameValueList& AFields) const {
  // Every field is written; a single appointment gets an empty type, which the reader takes as no
  // series.
  AFields.SetValue(QStringLiteral("RecurrenceType"), RecurrenceCode(RecurrenceType));
  AFields.SetValue(QStringLiteral("RecurrenceStartDate"), DatePart(RecurrenceStartDate));
  AFields.SetValue(QStringLiteral("RecurrenceEndDate"), DatePart(RecurrenceEndDate));
  AFields.SetValue(QStringLiteral("RecurrenceOccurrences"), QString::number(RecurrenceOccurrences));
  AFields.SetValue(QStringLiteral("RecurrenceStartHour"), HourPart(RecurrenceStartTime));
  AFields.SetValue(QStringLiteral("RecurrenceStartMinute"), MinutePart(RecurrenceStartTime));
  AFields.SetValue(QStringLiteral("RecurrenceDuration"), QString::number(RecurrenceDuration));
  AFields.SetValue(QStringLiteral("RecurrenceInterval"), QString::number(RecurrenceInterval));
  AFields.SetValue(QStringLiteral("RecurrenceInstance"), QString::number(RecurrenceInstance));
  AFields.SetValue(QStringLiteral("RecurrenceDayOfWeekMask"),
                   QString::number(RecurrenceDayOfWeekMask));
  AFields.SetValue(QStringLiteral("RecurrenceDayOfMonth"), QString::number(RecurrenceDayOfMonth));
  AFields.SetValue(QStringLiteral("RecurrenceMonthOfYear"), QString::number(RecurrenceMonthOfYear));

  // The inverse of the double parse in ReadRecurrenceFromEntry: occurrence entries keyed by series
  // date, built into one field text.
  if (!RecurrenceChanged.empty()) {
    TNameValueList changed;
    for (const auto& sub : RecurrenceChanged)
      changed.SetValue(sub->RecurrenceOrigDate, sub->GetVandoraData());
    AFields.SetValue(QStringLiteral("RecurrenceChanged"), BuildEntry(changed));
  }
  // Written even when empty, so a server copy loses deletions that Outlook no longer has.
  AFields.SetValue(QStringLiteral("RecurrenceDeleted"), RecurrenceDeleted);
}
