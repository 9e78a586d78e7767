#pragma once

// Time zones by Windows key name and conversions of TDateTime values between
// universal time and the wall-clock time of a zone.

#include <QString>
#include <QTimeZone>

#include "DateTimeValue.h"

// The key name that the zone data lists for a Windows zone name: the name
// itself, or for a name that Windows also uses for a zone but the zone data
// does not list ("Malay Peninsula Standard Time") the listed key name of that
// zone ("Singapore Standard Time").
QString ListedWindowsName(const QString& AWindowsName);
// The zone of a Windows key name ("W. Europe Standard Time") or of a name that
// ListedWindowsName resolves; invalid when unknown.
QTimeZone ZoneOfWindowsName(const QString& AWindowsName);
// The Windows key name of the machine's zone ("UTC" when it has none).
QString CurrentWindowsZoneName();
QTimeZone LocalZone();

// 0 and values from NoDateValue on are passed through unchanged.
TDateTime UtcToZone(TDateTime AUtc, const QTimeZone& AZone);
TDateTime ZoneToUtc(TDateTime AWallClock, const QTimeZone& AZone);
inline TDateTime UtcToLocal(TDateTime AUtc) {
  return UtcToZone(AUtc, LocalZone());
}
inline TDateTime LocalToUtc(TDateTime ALocal) {
  return ZoneToUtc(ALocal, LocalZone());
}

// Milliseconds since the epoch and TDateTime (UTC).
TDateTime MSecsToUtcDateTime(qint64 AMSecs);
qint64 UtcDateTimeToMSecs(TDateTime AUtc);
