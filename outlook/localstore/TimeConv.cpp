#include "TimeConv.h"

#include <QHash>
#include <chrono>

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
  // Building a zone reads the zone data; a zone of a name never changes while
  // the program runs. Each thread keeps its own zones.
  thread_local QHash<QString, QTimeZone> zones;
  if (auto it = zones.constFind(AWindowsName); it != zones.cend()) return *it;
  QTimeZone zone;
  if (AWindowsName == QLatin1String("UTC")) {
    zone = QTimeZone(QByteArrayLiteral("UTC"));
  } else {
    const QByteArray iana =
        QTimeZone::windowsIdToDefaultIanaId(ListedWindowsName(AWindowsName).toUtf8());
    if (!iana.isEmpty()) zone = QTimeZone(iana);
  }
  zones.insert(AWindowsName, zone);
  return zone;
}

namespace {

// The machine's zone with its Windows name. Asking the system for it reads
// files, so each thread looks again at most once a second: a zone the user
// changes takes effect within that time.
struct TLocalZone {
  QByteArray Id;
  QTimeZone Zone;
  QString WindowsName;
};

const TLocalZone& CurrentLocalZone() {
  using TClock = std::chrono::steady_clock;
  thread_local TLocalZone local;
  thread_local TClock::time_point checked;
  thread_local bool known = false;
  const TClock::time_point now = TClock::now();
  if (known && now - checked < std::chrono::seconds(1)) return local;
  checked = now;
  known = true;
  const QByteArray id = QTimeZone::systemTimeZoneId();
  if (!local.Id.isEmpty() && local.Id == id) return local;
  local.Id = id;
  local.Zone = QTimeZone::systemTimeZone();
  const QByteArray windows = QTimeZone::ianaIdToWindowsId(id);
  local.WindowsName = windows.isEmpty() ? QStringLiteral("UTC") : QString::fromUtf8(windows);
  return local;
}

}  // namespace

QString CurrentWindowsZoneName() {
  return CurrentLocalZone().WindowsName;
}

QTimeZone LocalZone() {
  return CurrentLocalZone().Zone;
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
