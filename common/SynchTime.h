#pragma once

#include <QString>

#include "DateTimeValue.h"

// A time value with the 17-digit text form yyyymmddhhnnsszzz, or empty.
// The text form is zone-neutral; the caller decides whether it is local or UTC.
class TSynchTime {
 public:
  TSynchTime() = default;
  explicit TSynchTime(const QString& AString) { SetValue(AString); }
  explicit TSynchTime(TDateTime ADateTime) { SetDTValue(ADateTime); }
  TSynchTime(int AHour, int AMinute);

  const QString& Value() const { return strValue; }
  // Normalises by length: 17 kept, 14/12/10/8 zero-filled, anything else empty.
  void SetValue(const QString& AString);

  // 0.0 for an empty value; raises EConvertError on a malformed one.
  TDateTime DTValue() const;
  void SetDTValue(TDateTime ADateTime);

  bool IsEqual(TDateTime ADateTime) const;
  bool IsEqual(const QString& AString) const { return strValue == AString; }
  bool IsEqual(const TSynchTime& ASynchTime) const { return strValue == ASynchTime.strValue; }

  static TDateTime ToDateTime(const QString& AString);
  // The value of a text of 17 digits (others as ToDateTime(QString) reads them).
  static TDateTime ToDateTime(QStringView AString);
  static TDateTime ToDateTime(int AHour, int AMinute);
  static QString ToString(TDateTime ADateTime);

 private:
  QString strValue;
};

QString DatePart(TDateTime AValue);
QString HourPart(TDateTime AValue);
QString MinutePart(TDateTime AValue);
QString MinuteStamp(TDateTime AValue);

// True when [AStart, AEnd] touches the calendar window of the settings around
// AToday (whole days, both bounds inclusive).
bool IsInCalendarWindow(TDateTime AToday, TDateTime AStart, TDateTime AEnd);
