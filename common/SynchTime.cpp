#include "SynchTime.h"

#include <cmath>

#include "CalveroError.h"
#include "Settings.h"

TSynchTime::TSynchTime(int AHour, int AMinute) {
  SetDTValue(EncodeTime(AHour, AMinute, 0, 0));
}

void TSynchTime::SetValue(const QString& AString) {
  switch (AString.length()) {
    case 17:
      strValue = AString;
      break;
    case 14:
      strValue = AString + QStringLiteral("000");
      break;
    case 12:
      strValue = AString + QStringLiteral("00000");
      break;
    case 10:
      strValue = AString + QStringLiteral("0000000");
      break;
    case 8:
      strValue = AString + QStringLiteral("000000000");
      break;
    default:
      strValue.clear();
  }
}

namespace {
// The value of a text of 17 characters; its digits are checked in one pass.
TDateTime DigitsValue(QStringView AText) {
  int d[17];
  for (int i = 0; i < 17; ++i) {
    const char16_t c = AText[i].unicode();
    if (c < u'0' || c > u'9')
      throw EConvertError(QStringLiteral("'%1' is not a valid time value").arg(AText));
    d[i] = c - u'0';
  }
  const auto number = [&d](int APos, int ALen) {
    int result = 0;
    for (int i = APos; i < APos + ALen; ++i) result = result * 10 + d[i];
    return result;
  };
  try {
    return EncodeDateTime(number(0, 4), number(4, 2), number(6, 2), number(8, 2), number(10, 2),
                          number(12, 2), number(14, 3));
  } catch (const EConvertError&) {
    throw EConvertError(QStringLiteral("'%1' is not a valid time value").arg(AText));
  }
}
}  // namespace

TDateTime TSynchTime::DTValue() const {
  if (strValue.isEmpty()) return 0.0;
  return DigitsValue(strValue);
}

void TSynchTime::SetDTValue(TDateTime ADateTime) {
  if (ADateTime == 0.0) {
    strValue.clear();
    return;
  }
  TDateTimeParts p = DecodeDateTime(ADateTime);
  if (p.Year < 0 || p.Year > 9999 || p.Month < 0 || p.Day < 0 || p.Hour < 0 || p.Minute < 0 ||
      p.Second < 0 || p.MSec < 0 || p.MSec > 999) {
    strValue = QString::asprintf("%.4d%.2d%.2d%.2d%.2d%.2d%.3d", p.Year, p.Month, p.Day, p.Hour,
                                 p.Minute, p.Second, p.MSec);
    return;
  }
  // The digits written directly: this runs for every row of a state list.
  char16_t text[17];
  int at = 0;
  const auto put = [&](int AValue, int AWidth) {
    for (int i = AWidth - 1; i >= 0; --i, AValue /= 10) text[at + i] = u'0' + AValue % 10;
    at += AWidth;
  };
  put(p.Year, 4);
  put(p.Month, 2);
  put(p.Day, 2);
  put(p.Hour, 2);
  put(p.Minute, 2);
  put(p.Second, 2);
  put(p.MSec, 3);
  strValue = QString(reinterpret_cast<const QChar*>(text), 17);
}

bool TSynchTime::IsEqual(TDateTime ADateTime) const {
  return strValue == TSynchTime(ADateTime).strValue;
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
