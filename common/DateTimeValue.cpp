/*
 * Converts between TDateTime numbers and calendar fields: EncodeDate counts days from the base
 * date, EncodeTime adds the day fraction, and DecodeDateTime reverses both after rounding to the
 * millisecond. The QDateTime, QDate and ISO text conversions are built on these three, so all of
 * them share the same year range and raise or reject the same invalid values.
 */
#include "DateTimeValue.h"

#include <QRegularExpression>
#include <cmath>

#include "CalveroError.h"

namespace {
constexpr qint64 MSecsPerDay = 86400000;
const QDate& BaseDate() {
  static const QDate base(1899, 12, 30);
  return base;
}
}  // namespace

TDateTimeParts DecodeDateTime(TDateTime AValue) {
  // Years 1 to 9999 are the range of the value (and of its 17-digit text).
  if (!std::isfinite(AValue) || AValue < -693593.0 || AValue >= 2958466.0)
    throw EConvertError(QStringLiteral("Invalid date-time value %1").arg(AValue));
  // Round the whole value to milliseconds first so that 23:59:59.9996 becomes
  // the next day rather than a 24:00 time.
  double days = std::trunc(AValue);
  // The fraction is taken as a magnitude: -1.25 gives days -1 and frac 0.25, that is six o'clock
  // on the day before the base date.
  double frac = std::fabs(AValue - days);
  qint64 ms = static_cast<qint64>(std::llround(frac * MSecsPerDay));
  qint64 whole = static_cast<qint64>(days);
  // A fraction that rounds to a whole day moves one day away from zero: 0.9999999999 gives ms
  // 86400000, so whole becomes 1 and the time 00:00.
  if (ms >= MSecsPerDay) {
    ms -= MSecsPerDay;
    whole += (AValue < 0) ? -1 : 1;
  }
  QDate date = BaseDate().addDays(whole);
  TDateTimeParts p;
  p.Year = date.year();
  p.Month = date.month();
  p.Day = date.day();
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>((ms / 60000) % 60);
  p.Second = static_cast<int>((ms / 1000) % 60);
  p.MSec = static_cast<int>(ms % 1000);
  return p;
}

TDateTime EncodeDate(int AYear, int AMonth, int ADay) {
  QDate date(AYear, AMonth, ADay);
  if (!date.isValid() || AYear < 1 || AYear > 9999)
    throw EConvertError(QStringLiteral("Invalid argument to date encode"));
  return static_cast<TDateTime>(BaseDate().daysTo(date));
}

TDateTime EncodeTime(int AHour, int AMinute, int ASecond, int AMSec) {
  if (AHour < 0 || AHour > 23 || AMinute < 0 || AMinute > 59 || ASecond < 0 || ASecond > 59 ||
      AMSec < 0 || AMSec > 999)
    throw EConvertError(QStringLiteral("Invalid argument to time encode"));
  // The 60LL keeps the product in 64 bits; 12:00:00.000 gives 43200000 ms, half of MSecsPerDay, so
  // 0.5.
  qint64 ms = ((AHour * 60LL + AMinute) * 60 + ASecond) * 1000 + AMSec;
  return static_cast<double>(ms) / MSecsPerDay;
}

TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                         int AMSec) {
  TDateTime date = EncodeDate(AYear, AMonth, ADay);
  // Day -1 at 06:00 becomes -1 - 0.25 = -1.25, the value DecodeDateTime splits back into the same
  // fields.
  TDateTime time = EncodeTime(AHour, AMinute, ASecond, AMSec);
  // Before the base date the fraction is still the positive time of day.
  return date < 0 ? date - time : date + time;
}

std::optional<TDateTime> TryParseIsoDateTime(const QString& AText, bool AStrict) {
  static const QRegularExpression strict(
      QStringLiteral(R"(^\s*(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?)?\s*$)"));
  static const QRegularExpression loose(QStringLiteral(
      R"(^\s*(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2}))?)?\s*$)"));
  const auto match = (AStrict ? strict : loose).match(AText);
  if (!match.hasMatch()) return std::nullopt;
  try {
    // Absent time groups capture empty text, which toInt turns into 0, so a date alone means
    // midnight; a 30th of February or an hour of 24 raises inside the encoders and comes back as
    // nullopt.
    return EncodeDateTime(match.captured(1).toInt(), match.captured(2).toInt(),
                          match.captured(3).toInt(), match.captured(4).toInt(),
                          match.captured(5).toInt(), match.captured(6).toInt(), 0);
  } catch (const ECalveroError&) {
    return std::nullopt;
  }
}

QDateTime DateTimeToQDateTime(TDateTime AValue, Qt::TimeSpec ASpec) {
  TDateTimeParts p = DecodeDateTime(AValue);
  return QDateTime(QDate(p.Year, p.Month, p.Day), QTime(p.Hour, p.Minute, p.Second, p.MSec), ASpec);
}

TDateTime QDateTimeToDateTime(const QDateTime& AValue) {
  QDate d = AValue.date();
  QTime t = AValue.time();
  return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

QDate DateTimeToQDate(TDateTime AValue) {
  TDateTimeParts p = DecodeDateTime(AValue);
  return QDate(p.Year, p.Month, p.Day);
}

TDateTime QDateToDateTime(const QDate& ADate) {
  return EncodeDate(ADate.year(), ADate.month(), ADate.day());
}

TDateTime DateOf(TDateTime AValue) {
  // Truncation towards zero keeps -1.25 on day -1, the day it belongs to under the negative
  // convention.
  return std::trunc(AValue);
}
TDateTime TimeOf(TDateTime AValue) {
  return std::fabs(AValue - std::trunc(AValue));
}

TDateTime Now() {
  return QDateTimeToDateTime(QDateTime::currentDateTime());
}
TDateTime Today() {
  return QDateToDateTime(QDate::currentDate());
}
