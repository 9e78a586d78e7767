#include "SynchTime.h"

#include <cmath>

#include "CalveroError.h"
#include "Settings.h"

TSynchTime::TSynchTime(int AHour, int AMinute) {
  SetDTValue(EncodeTime(AHour, AMinute, 0, 0));
}

void TSynchTime::SetValue(QStringView AString) {
  switch (AString.size()) {
    case 17:
      Store(AString);
      break;
    case 14:
    case 12:
    case 10:
    case 8:
      Store(AString.toString() + QString(17 - AString.size(), u'0'));
      break;
    default:
      Store({});
  }
}

namespace {
// The number of a text of 17 digits; false for any other text.
bool DigitsNumber(QStringView AText, quint64& ADigits) {
  if (AText.size() != 17) return false;
  quint64 digits = 0;
  for (const QChar c : AText) {
    if (c.unicode() < u'0' || c.unicode() > u'9') return false;
    digits = digits * 10 + (c.unicode() - u'0');
  }
  ADigits = digits;
  return true;
}
}  // namespace

void TSynchTime::Store(QStringView AText) {
  fText.clear();
  if (DigitsNumber(AText, fDigits)) return;
  fDigits = NoDigits;
  fText = AText.toString();
}

namespace {
// The 17 digits of a number below 10^17.
void PutDigits(quint64 ADigits, char16_t* AText) {
  for (int i = 16; i >= 0; --i, ADigits /= 10) AText[i] = u'0' + ADigits % 10;
}
}  // namespace

QString TSynchTime::Value() const {
  if (fDigits == NoDigits) return fText;
  char16_t text[17];
  PutDigits(fDigits, text);
  return QString(reinterpret_cast<const QChar*>(text), 17);
}

bool TSynchTime::IsEqual(QStringView AString) const {
  if (fDigits == NoDigits) return fText == AString;
  // Compared as numbers: a value of digits has exactly one text of 17 digits.
  quint64 digits = 0;
  return DigitsNumber(AString, digits) && digits == fDigits;
}

namespace {
EConvertError InvalidTime(QStringView AText) {
  return EConvertError(QStringLiteral("'%1' is not a valid time value").arg(AText));
}

// The time of 17 digits taken as a number: yyyymmddhhnnsszzz; false for
// digits that are no time.
bool NumberValue(quint64 ADigits, TDateTime& AValue) {
  const int msec = int(ADigits % 1000);
  ADigits /= 1000;
  int parts[5];  // second, minute, hour, day, month
  for (int& part : parts) {
    part = int(ADigits % 100);
    ADigits /= 100;
  }
  try {
    AValue = EncodeDateTime(int(ADigits), parts[4], parts[3], parts[2], parts[1], parts[0], msec);
    return true;
  } catch (const EConvertError&) {
    return false;
  }
}

// The value of a text whose first 17 characters are its digits.
TDateTime DigitsValue(QStringView AText) {
  quint64 digits = 0;
  TDateTime value = 0;
  if (AText.size() < 17 || !DigitsNumber(AText.first(17), digits) || !NumberValue(digits, value))
    throw InvalidTime(AText);
  return value;
}
}  // namespace

TDateTime TSynchTime::DTValue() const {
  if (IsEmpty()) return 0.0;
  if (fDigits == NoDigits) return DigitsValue(fText);
  TDateTime value = 0;
  if (!NumberValue(fDigits, value)) throw InvalidTime(Value());
  return value;
}

void TSynchTime::SetDTValue(TDateTime ADateTime) {
  if (ADateTime == 0.0) {
    Store({});
    return;
  }
  TDateTimeParts p = DecodeDateTime(ADateTime);
  if (p.Year < 0 || p.Year > 9999 || p.Month < 0 || p.Day < 0 || p.Hour < 0 || p.Minute < 0 ||
      p.Second < 0 || p.MSec < 0 || p.MSec > 999) {
    Store(QString::asprintf("%.4d%.2d%.2d%.2d%.2d%.2d%.3d", p.Year, p.Month, p.Day, p.Hour,
                            p.Minute, p.Second, p.MSec));
    return;
  }
  // The number of the digits made directly (each part as many digits as its
  // place holds): this runs for every row of a state list.
  quint64 digits = quint64(p.Year);
  for (const int part : {p.Month, p.Day, p.Hour, p.Minute, p.Second})
    digits = digits * 100 + quint64(part % 100);
  fDigits = digits * 1000 + quint64(p.MSec);
  fText.clear();
}

bool TSynchTime::IsEqual(TDateTime ADateTime) const {
  return IsEqual(TSynchTime(ADateTime));
}

TDateTime TSynchTime::ToDateTime(const QString& AString) {
  return TSynchTime(AString).DTValue();
}
TDateTime TSynchTime::ToDateTime(QStringView AString) {
  if (AString.size() == 17) return DigitsValue(AString);
  return TSynchTime(AString.toString()).DTValue();
}
TDateTime TSynchTime::ToDateTime(int AHour, int AMinute) {
  return TSynchTime(AHour, AMinute).DTValue();
}
QString TSynchTime::ToString(TDateTime ADateTime) {
  return TSynchTime(ADateTime).Value();
}

namespace {
QString Fragment(TDateTime AValue, int APos, int ALen) {
  if (AValue <= 0.0 || AValue >= NoDateValue) return QString();
  return TSynchTime::ToString(AValue).mid(APos, ALen);
}
}  // namespace

QString DatePart(TDateTime AValue) {
  return Fragment(AValue, 0, 8);
}
QString HourPart(TDateTime AValue) {
  return Fragment(AValue, 8, 2);
}
QString MinutePart(TDateTime AValue) {
  return Fragment(AValue, 10, 2);
}
QString MinuteStamp(TDateTime AValue) {
  return Fragment(AValue, 0, 12);
}

bool IsInCalendarWindow(TDateTime AToday, TDateTime AStart, TDateTime AEnd) {
  const double today = std::trunc(AToday);
  const double start = std::trunc(AStart);
  const double end = std::trunc(AEnd);
  return start <= today + Settings().CalendarDaysAfter &&
         end >= today - Settings().CalendarDaysBefore;
}
