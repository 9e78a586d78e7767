#include "TimeConv.h"

#include <QHash>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>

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

namespace {

constexpr qint64 MSecsPerDay = 86400000;
// Days from 1899-12-30, the day 0 of TDateTime, to 1970-01-01.
constexpr qint64 EpochDays = 25569;

// The milliseconds since the epoch of a UTC value from 1899-12-30 on, rounded
// as DecodeDateTime rounds; nothing for an earlier or invalid value.
std::optional<qint64> FastMSecs(TDateTime AValue) {
  if (!std::isfinite(AValue) || AValue < 0 || AValue >= 2958466.0) return std::nullopt;
  const double days = std::trunc(AValue);
  qint64 ms = static_cast<qint64>(std::llround((AValue - days) * MSecsPerDay));
  return (static_cast<qint64>(days) - EpochDays) * MSecsPerDay + ms;
}

// The value of milliseconds since the epoch taken as wall-clock time, computed
// as EncodeDateTime computes it from the date and time; nothing before
// 1899-12-30 or after 9999.
std::optional<TDateTime> FastDateTime(qint64 AMSecs) {
  const qint64 days = (AMSecs >= 0 ? AMSecs : AMSecs - (MSecsPerDay - 1)) / MSecsPerDay + EpochDays;
  if (days < 0 || days >= 2958466) return std::nullopt;
  const qint64 ms = AMSecs - (days - EpochDays) * MSecsPerDay;
  return static_cast<TDateTime>(days) + static_cast<double>(ms) / MSecsPerDay;
}

// The offset of a zone at a moment, with the span of moments around it that
// share the offset (between two transitions): stores read many items whose
// times lie close together, and asking the zone for each is slow.
struct TOffsetSpan {
  QTimeZone Zone;
  qint64 From = 0;  // first millisecond of the span
  qint64 To = -1;   // first millisecond after it
  int Offset = 0;   // seconds
};

int ZoneOffset(const QTimeZone& AZone, qint64 AMSecs) {
  // One span for each of the few zones a run uses at once (the local zone for
  // modification times, the zones of the items' starts and ends).
  thread_local std::array<TOffsetSpan, 4> spans;
  thread_local std::size_t lastUsed = 0;
  thread_local std::size_t nextFree = 0;
  auto holds = [&](const TOffsetSpan& ASpan) {
    return AMSecs >= ASpan.From && AMSecs < ASpan.To && ASpan.Zone == AZone;
  };
  if (holds(spans[lastUsed])) return spans[lastUsed].Offset;
  std::size_t slot = spans.size();
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].Zone != AZone) continue;
    lastUsed = i;
    if (holds(spans[i])) return spans[i].Offset;
    slot = i;
  }
  if (slot == spans.size()) {
    slot = nextFree;
    nextFree = (nextFree + 1) % spans.size();
  }
  lastUsed = slot;
  TOffsetSpan& span = spans[slot];
  const QDateTime at = QDateTime::fromMSecsSinceEpoch(AMSecs, Qt::UTC);
  span.Zone = AZone;
  span.Offset = AZone.offsetFromUtc(at);
  span.From = std::numeric_limits<qint64>::min();
  span.To = std::numeric_limits<qint64>::max();
  if (AZone.hasTransitions()) {
    // The last transition at or before the moment, and the next one after it.
    const QTimeZone::OffsetData before = AZone.previousTransition(at.addMSecs(1));
    const QTimeZone::OffsetData after = AZone.nextTransition(at);
    if (before.atUtc.isValid()) span.From = before.atUtc.toMSecsSinceEpoch();
    if (after.atUtc.isValid()) span.To = after.atUtc.toMSecsSinceEpoch();
    // A span that does not hold the moment (data the zone cannot tell), or
    // one without end in a zone that still shifts its clocks (past the
    // transitions the zone lists, where it works them out moment by moment),
    // is used for this moment alone.
    if (AMSecs < span.From || AMSecs >= span.To ||
        (!after.atUtc.isValid() && AZone.hasDaylightTime())) {
      span.From = AMSecs;
      span.To = AMSecs + 1;
    }
  }
  return span.Offset;
}

}  // namespace

TDateTime UtcToZone(TDateTime AUtc, const QTimeZone& AZone) {
  if (PassThrough(AUtc)) return AUtc;
  if (AZone.isValid()) {
    if (const std::optional<qint64> ms = FastMSecs(AUtc)) {
      if (const std::optional<TDateTime> wall =
              FastDateTime(*ms + qint64(ZoneOffset(AZone, *ms)) * 1000))
        return *wall;
    }
  }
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
  if (const std::optional<TDateTime> value = FastDateTime(AMSecs)) return *value;
  return QDateTimeToDateTime(QDateTime::fromMSecsSinceEpoch(AMSecs, Qt::UTC));
}

qint64 UtcDateTimeToMSecs(TDateTime AUtc) {
  return DateTimeToQDateTime(AUtc, Qt::UTC).toMSecsSinceEpoch();
}
