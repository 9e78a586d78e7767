#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The date-time value of the system: days since 1899-12-30, the fraction being
// the time of day. 0 means no value; NoDateValue (4501-01-01) and later mean no
// date. All conversions to and from QDateTime live here and round to the
// millisecond.
using TDateTime = double;

inline constexpr TDateTime NoDateValue = 949998.0;

// True for 0 and for the empty date (NoDateValue and later).
inline bool IsNoDate(TDateTime AValue) {
  return AValue == 0 || AValue >= NoDateValue;
}

struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

// Splits a value into its fields (rounded to the millisecond). Negative values
// follow the convention of the format: the whole part counts days, the
// fraction is always the positive time of that day.
TDateTimeParts DecodeDateTime(TDateTime AValue);
// Builds a value; raises EConvertError on an impossible date or time.
TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                         int AMSec);
TDateTime EncodeDate(int AYear, int AMonth, int ADay);
TDateTime EncodeTime(int AHour, int AMinute, int ASecond, int AMSec);

// The value as a local (zone-less) QDateTime and back. Both keep the wall-clock
// fields; the QDateTime's time zone setting is ignored on the way in.
QDateTime DateTimeToQDateTime(TDateTime AValue, Qt::TimeSpec ASpec = Qt::LocalTime);
TDateTime QDateTimeToDateTime(const QDateTime& AValue);
QDate DateTimeToQDate(TDateTime AValue);
TDateTime QDateToDateTime(const QDate& ADate);

// Reads "yyyy-mm-dd" with an optional " hh:mm" or " hh:mm:ss" ('T' also
// separates), surrounding blanks allowed; month and day take exactly two digits
// when AStrict, one or two otherwise. nullopt when the text does not match or
// names an impossible date or time.
std::optional<TDateTime> TryParseIsoDateTime(const QString& AText, bool AStrict);

// Whole-day part of a value (dropped towards zero) and its time of day.
TDateTime DateOf(TDateTime AValue);
TDateTime TimeOf(TDateTime AValue);

// The current local date and time.
TDateTime Now();
TDateTime Today();
