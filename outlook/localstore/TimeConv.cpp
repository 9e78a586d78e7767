#include "TimeConv.h"

namespace {

bool PassThrough(TDateTime AValue) {
  return IsNoDate(AValue);
}

// Windows names of zones that CLDR lists under another key name.
struct TWindowsAlias {
  const char* Name;
  const char* Listed;
};
const TWindowsAlias WindowsAliases[] = {
    {"Malay Peninsula Standard Time", "Singapore Standard Time"},
};

}  // namespace

QString ListedWindowsName(const QString& AWindowsName) {
  for (const TWindowsAlias& alias : WindowsAliases)
    if (AWindowsName == QLatin1String(alias.Name)) return QString::fromLatin1(alias.Listed);
  return AWindowsName;
}

QTimeZone ZoneOfWindowsName(const QString& AWindowsName) {
  if (AWindowsName.isEmpty()) return QTimeZone();
  if (AWindowsName == QLatin1String("UTC")) return QTimeZone(QByteArrayLiteral("UTC"));
  const QByteArray iana =
      QTimeZone::windowsIdToDefaultIanaId(ListedWindowsName(AWindowsName).toUtf8());
  if (iana.isEmpty()) return QTimeZone();
  return QTimeZone(iana);
}

QString CurrentWindowsZoneName() {
  const QByteArray windows = QTimeZone::ianaIdToWindowsId(QTimeZone::systemTimeZoneId());
  return windows.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(windows);
}

QTimeZone LocalZone() {
  return QTimeZone::systemTimeZone();
}

TDateTime UtcToZone(TDateTime AUtc, const QTimeZone& AZone) {
  if (PassThrough(AUtc)) return AUtc;
  const QDateTime utc = DateTimeToQDateTime(AUtc, Qt::UTC);
  return QDateTimeToDateTime(AZone.isValid() ? utc.toTimeZone(AZone) : utc.toLocalTime());
}

TDateTime ZoneToUtc(TDateTime AWallClock, const QTimeZone& AZone) {
  if (PassThrough(AWallClock)) return AWallClock;
  const QDateTime wall = DateTimeToQDateTime(AWallClock, Qt::UTC);
  const QDateTime zoned(wall.date(), wall.time(), AZone.isValid() ? AZone : LocalZone());
  return QDateTimeToDateTime(zoned.toUTC());
}

TDateTime MSecsToUtcDateTime(qint64 AMSecs) {
  return QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(AMSecs, Qt::UTC));
}

qint64 UtcDateTimeToMSecs(TDateTime AUtc) {
  return DateTimeToQDateTime(AUtc, Qt::UTC).toMSecsSinceEpoch();
}
