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

  QString Value() const;
  bool IsEmpty() const { return fDigits == NoDigits && fText.isEmpty(); }
  // Normalises by length: 17 kept, 14/12/10/8 zero-filled, anything else empty.
  void SetValue(QStringView AString);
  void SetValue(const QString& AString) { SetValue(QStringView(AString)); }

  // 0.0 for an empty value; raises EConvertError on a malformed one.
  TDateTime DTValue() const;
  void SetDTValue(TDateTime ADateTime);

  bool IsEqual(TDateTime ADateTime) const;
  bool IsEqual(QStringView AString) const;
  bool IsEqual(const TSynchTime& ASynchTime) const {
    return fDigits == ASynchTime.fDigits && fText == ASynchTime.fText;
  }

  static TDateTime ToDateTime(const QString& AString);
  // The value of a text of 17 digits (others as ToDateTime(QString) reads them).
  static TDateTime ToDateTime(QStringView AString);
  static TDateTime ToDateTime(int AHour, int AMinute);
  static QString ToString(TDateTime ADateTime);

 private:
  // Takes a text as it stands (no normalisation).
  void Store(QStringView AText);

  // A text of 17 digits is kept as their number, without a text of its own
  // (a state list holds two per row); any other text as it is.
  static constexpr quint64 NoDigits = ~quint64(0);
  quint64 fDigits = NoDigits;
  QString fText;
};

QString DatePart(TDateTime AValue);
QString HourPart(TDateTime AValue);
QString MinutePart(TDateTime AValue);
QString MinuteStamp(TDateTime AValue);

// True when [AStart, AEnd] touches the calendar window of the settings around
// AToday (whole days, both bounds inclusive).
bool IsInCalendarWindow(TDateTime AToday, TDateTime AStart, TDateTime AEnd);
