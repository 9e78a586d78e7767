#include "IcsCalendar.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QTimeZone>

#include <libical/ical.h>

#include <cstdlib>
#include <memory>

#include "CalveroError.h"
#include "DateTimeValue.h"
#include "IcsText.h"
#include "ImportBatch.h"
#include "SynchAppointment.h"

namespace {

// Days between 1899-12-30 and the Unix epoch.
constexpr double UnixEpochDays = 25569.0;

QByteArray Utf8(const QString& AText) {
  return AText.toUtf8();
}

QString WithLf(const QString& AText) {
  if (!AText.contains(QLatin1Char('\r'))) return AText;
  QString text = AText;
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

TDateTime WallClock(const icaltimetype& ATime) {
  if (ATime.is_date) return EncodeDate(ATime.year, ATime.month, ATime.day);
  return EncodeDateTime(ATime.year, ATime.month, ATime.day, ATime.hour, ATime.minute, ATime.second,
                        0);
}

icaltimetype IcalTime(TDateTime AValue, bool AIsDate) {
  const TDateTimeParts p = DecodeDateTime(AValue);
  icaltimetype t = icaltime_null_time();
  t.year = p.Year;
  t.month = p.Month;
  t.day = p.Day;
  if (AIsDate) {
    t.is_date = 1;
  } else {
    t.hour = p.Hour;
    t.minute = p.Minute;
    t.second = p.Second;
  }
  return t;
}

icaltimetype IcalUtcTime(TDateTime AUtc) {
  icaltimetype t = IcalTime(AUtc, false);
  t.zone = icaltimezone_get_utc_timezone();
  return t;
}

bool IsUtcName(const QString& AName) {
  return AName == QLatin1String("UTC") || AName == QLatin1String("Etc/UTC") ||
         AName == QLatin1String("Etc/GMT") || AName == QLatin1String("GMT");
}

// ---- Reading

// Zone objects of the session by name, looked up once per import.
class TZoneCache {
 public:
  explicit TZoneCache(IRDOSession* ASession) : fSession(ASession) {}

  // The session's zone for a TZID (a Windows or an IANA name); null when it
  // knows none.
  IRDOTimezonePtr Find(const QString& ATzid) {
    auto it = fZones.constFind(ATzid);
    if (it != fZones.constEnd()) return *it;
    IRDOTimezonesPtr zones = fSession->Timezones();
    IRDOTimezonePtr zone;
    if (IsUtcName(ATzid)) zone = zones->ItemByName(QStringLiteral("UTC"));
    if (!zone && !ATzid.contains(QLatin1Char('/'))) zone = zones->ItemByName(ATzid);
    if (!zone) {
      const QByteArray windows = QTimeZone::ianaIdToWindowsId(ATzid.toUtf8());
      if (!windows.isEmpty()) zone = zones->ItemByName(QString::fromUtf8(windows));
    }
    fZones.insert(ATzid, zone);
    return zone;
  }

  IRDOTimezonePtr Local() {
    if (!fLocal) fLocal = fSession->Timezones()->CurrentTimeZone();
    return fLocal;
  }

 private:
  IRDOSession* fSession;
  QHash<QString, IRDOTimezonePtr> fZones;
  IRDOTimezonePtr fLocal;
};

// One time value of an event: wall clock, all-day or not, and its zone.
struct TEventTime {
  bool Present = false;
  bool IsDate = false;
  bool IsUtc = false;
  TDateTime Wall = 0;  // wall clock of the zone (the day for dates)
  QString Tzid;        // empty: UTC or floating
  icaltimezone* IcalZone = nullptr;
};

class TIcsReader {
 public:
  TIcsReader(IRDOSession* ASession, icalcomponent* ARoot)
      : fSession(ASession), fRoot(ARoot), fZones(ASession) {}

  TEventTime TimeOf(icalcomponent* AEvent, icalproperty_kind AKind) {
    TEventTime result;
    icalproperty* property = icalcomponent_get_first_property(AEvent, AKind);
    if (!property) return result;
    return TimeOf(property, icalvalue_get_datetime(icalproperty_get_value(property)));
  }

  TEventTime TimeOf(icalproperty* AProperty, const icaltimetype& AValue) {
    TEventTime result;
    result.Present = !icaltime_is_null_time(AValue);
    result.IsDate = AValue.is_date;
    result.IsUtc = icaltime_is_utc(AValue);
    result.Wall = WallClock(AValue);
    if (const char* tzid = icalproperty_get_parameter_as_string(AProperty, "TZID")) {
      result.Tzid = IcsText(tzid);
      result.IcalZone = icalcomponent_get_timezone(fRoot, tzid);
      if (!result.IcalZone) result.IcalZone = icaltimezone_get_builtin_timezone(tzid);
    }
    return result;
  }

  // The session's zone of a time value: by its TZID or by the place that the
  // file's definition of it names.
  IRDOTimezonePtr ZoneOf(const TEventTime& ATime) {
    if (ATime.IsUtc) return fZones.Find(QStringLiteral("UTC"));
    if (ATime.Tzid.isEmpty()) return {};
    IRDOTimezonePtr zone = fZones.Find(ATime.Tzid);
    if (!zone && ATime.IcalZone) {
      const QString location = IcsText(icaltimezone_get_location(ATime.IcalZone));
      if (!location.isEmpty()) zone = fZones.Find(location);
    }
    return zone;
  }

  // The instant of a time value in UTC; floating times are local time.
  TDateTime Utc(const TEventTime& ATime) {
    if (ATime.IsUtc) return ATime.Wall;
    if (!ATime.Tzid.isEmpty()) {
      if (IRDOTimezonePtr zone = ZoneOf(ATime)) return zone->LocalTimeToUtc(ATime.Wall);
      if (ATime.IcalZone) {
        icaltimetype t = IcalTime(ATime.Wall, false);
        const time_t seconds = icaltime_as_timet_with_zone(t, ATime.IcalZone);
        return UnixEpochDays + static_cast<double>(seconds) / 86400.0;
      }
      throw ECalveroError(QStringLiteral("Unknown time zone \"%1\"").arg(ATime.Tzid));
    }
    return fZones.Local()->LocalTimeToUtc(ATime.Wall);
  }

  // The local time of an occurrence's original start, as GetOccurrence takes it.
  TDateTime OccurrenceDay(const TEventTime& ATime) {
    if (ATime.IsDate) return ATime.Wall;
    return fZones.Local()->UtcToLocalTime(Utc(ATime));
  }

  void SetTimes(IRDOAppointmentItem* AItem, icalcomponent* AEvent, bool AOccurrence) {
    const TEventTime start = TimeOf(AEvent, ICAL_DTSTART_PROPERTY);
    if (!start.Present) throw ECalveroError(QStringLiteral("The event has no start"));
    TEventTime end = TimeOf(AEvent, ICAL_DTEND_PROPERTY);
    if (!end.Present) {
      // A duration, or the length of the start's day or instant.
      end = start;
      if (icalproperty* duration =
              icalcomponent_get_first_property(AEvent, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype d = icalproperty_get_duration(duration);
        end.Wall += static_cast<double>(icaldurationtype_as_int(d)) / 86400.0;
      } else if (start.IsDate) {
        end.Wall += 1;
      }
    }
    if (start.IsDate) {
      AItem->SetAllDayEvent(true);
      AItem->SetStart(start.Wall);
      AItem->SetEnd(std::max(end.Wall, start.Wall + 1));
      return;
    }
    if (AOccurrence) {
      // An occurrence keeps the zones of its series.
      AItem->SetStartUTC(Utc(start));
      AItem->SetEndUTC(std::max(Utc(end), Utc(start)));
      return;
    }
    IRDOTimezonePtr startZone = ZoneOf(start);
    IRDOTimezonePtr endZone = ZoneOf(end);
    const bool floating = !start.IsUtc && start.Tzid.isEmpty();
    if (floating) {
      AItem->SetStart(start.Wall);
      AItem->SetEnd(std::max(end.Wall, start.Wall));
      return;
    }
    if (!startZone) {
      // A zone only the file defines: the instants in local time.
      AItem->SetStartUTC(Utc(start));
      AItem->SetEndUTC(std::max(Utc(end), Utc(start)));
      return;
    }
    if (!endZone) endZone = startZone;
    AItem->SetStartTimeZone(startZone.get());
    AItem->SetEndTimeZone(endZone.get());
    AItem->SetStartInStartTimeZone(start.Wall);
    const TDateTime endWall = endZone->UtcToLocalTime(std::max(Utc(end), Utc(start)));
    AItem->SetEndInEndTimeZone(endWall);
  }

  static void SetTexts(IRDOAppointmentItem* AItem, icalcomponent* AEvent) {
    AItem->SetSubject(IcsWithCrLf(IcsText(icalcomponent_get_summary(AEvent))));
    AItem->SetBody(IcsWithCrLf(IcsText(icalcomponent_get_description(AEvent))));
    AItem->SetLocation(IcsWithCrLf(IcsText(icalcomponent_get_location(AEvent))));
    AItem->SetCategories(IcsCategories(AEvent));

    int sensitivity = IcsSensitivity(AEvent);
    int busy = 2;
    if (icalproperty* p = icalcomponent_get_first_property(AEvent, ICAL_TRANSP_PROPERTY))
      busy = icalproperty_get_transp(p) == ICAL_TRANSP_TRANSPARENT ? 0 : 2;
    for (icalproperty* p = icalcomponent_get_first_property(AEvent, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(AEvent, ICAL_X_PROPERTY)) {
      const QByteArray name = QByteArray(icalproperty_get_x_name(p)).toUpper();
      const QString value = IcsText(icalproperty_get_value_as_string(p)).trimmed().toUpper();
      if (name == "X-MICROSOFT-CDO-BUSYSTATUS") {
        static const QStringList words = {QStringLiteral("FREE"), QStringLiteral("TENTATIVE"),
                                          QStringLiteral("BUSY"), QStringLiteral("OOF")};
        if (words.contains(value)) busy = static_cast<int>(words.indexOf(value));
      } else if (name == "X-CALVERO-SENSITIVITY") {
        bool ok = false;
        const int v = value.toInt(&ok);
        if (ok && v >= 0 && v <= 3) sensitivity = v;
      }
    }
    AItem->SetSensitivity(sensitivity);
    AItem->SetBusyStatus(busy);
    int importance = 1;
    if (icalproperty* p = icalcomponent_get_first_property(AEvent, ICAL_PRIORITY_PROPERTY)) {
      const int priority = icalproperty_get_priority(p);
      importance = priority >= 1 && priority <= 4 ? 2 : priority >= 6 ? 0 : 1;
    }
    AItem->SetImportance(importance);
  }

  static void SetRecipients(IRDOAppointmentItem* AItem, icalcomponent* AEvent) {
    IRDORecipientsPtr list = AItem->Recipients();
    list->Clear();
    auto add = [&list](icalproperty* AProperty, const char* AAddress, bool AOrganizer) {
      QString address = IcsText(AAddress);
      if (address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
        address = address.mid(7);
      QString name;
      if (icalparameter* cn = icalproperty_get_first_parameter(AProperty, ICAL_CN_PARAMETER))
        name = IcsText(icalparameter_get_cn(cn));
      if (name.isEmpty()) name = address;
      if (name.isEmpty()) return;
      bool resource = false;
      if (icalparameter* cu = icalproperty_get_first_parameter(AProperty, ICAL_CUTYPE_PARAMETER))
        resource = icalparameter_get_cutype(cu) == ICAL_CUTYPE_RESOURCE;
      IRDORecipientPtr r = list->Add(name);
      r->SetAddress(address);
      r->SetType(resource ? olResource : olRequired);
      if (AOrganizer) r->SetFields(PR_RECIPIENT_FLAGS, recipOrganizer);
      r->Resolve();
    };
    if (icalproperty* p = icalcomponent_get_first_property(AEvent, ICAL_ORGANIZER_PROPERTY))
      add(p, icalproperty_get_organizer(p), true);
    for (icalproperty* p = icalcomponent_get_first_property(AEvent, ICAL_ATTENDEE_PROPERTY); p;
         p = icalcomponent_get_next_property(AEvent, ICAL_ATTENDEE_PROPERTY))
      add(p, icalproperty_get_attendee(p), false);
  }

  // The rule as Outlook's pattern; raises for rules it cannot hold.
  void SetPattern(IRDOAppointmentItem* AItem, const icalrecurrencetype& ARule,
                  const TEventTime& AStart) {
    auto refuse = [](const QString& AWhy) {
      throw ECalveroError(QStringLiteral("The repeat rule cannot be taken over: %1").arg(AWhy));
    };
    if (ARule.by_second[0] != ICAL_RECURRENCE_ARRAY_MAX ||
        ARule.by_minute[0] != ICAL_RECURRENCE_ARRAY_MAX ||
        ARule.by_hour[0] != ICAL_RECURRENCE_ARRAY_MAX ||
        ARule.by_year_day[0] != ICAL_RECURRENCE_ARRAY_MAX ||
        ARule.by_week_no[0] != ICAL_RECURRENCE_ARRAY_MAX)
      refuse(QStringLiteral("it repeats by hour, minute, second, week or day of the year"));
    const QDate startDay = DateTimeToQDate(AStart.Wall);
    int mask = 0, position = 0;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && ARule.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
      const int weekday = static_cast<int>(icalrecurrencetype_day_day_of_week(ARule.by_day[i]));
      mask |= 1 << (weekday - 1);  // 1 Sunday ... 7 Saturday
      const int pos = icalrecurrencetype_day_position(ARule.by_day[i]);
      if (pos != 0) {
        if (position != 0 && position != pos) refuse(QStringLiteral("several positions"));
        position = pos;
      }
    }
    if (ARule.by_set_pos[0] != ICAL_RECURRENCE_ARRAY_MAX) {
      if (ARule.by_set_pos[1] != ICAL_RECURRENCE_ARRAY_MAX || position != 0)
        refuse(QStringLiteral("several positions"));
      position = ARule.by_set_pos[0];
    }
    if (position < -1 || position > 4) refuse(QStringLiteral("position %1").arg(position));
    const int instance = position == -1 ? 5 : position;
    const int monthDay =
        ARule.by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX ? ARule.by_month_day[0] : startDay.day();
    if (ARule.by_month_day[0] != ICAL_RECURRENCE_ARRAY_MAX &&
        (ARule.by_month_day[1] != ICAL_RECURRENCE_ARRAY_MAX || monthDay < 1))
      refuse(QStringLiteral("several or negative days of the month"));
    const int month =
        ARule.by_month[0] != ICAL_RECURRENCE_ARRAY_MAX ? ARule.by_month[0] : startDay.month();
    if (ARule.by_month[0] != ICAL_RECURRENCE_ARRAY_MAX &&
        ARule.by_month[1] != ICAL_RECURRENCE_ARRAY_MAX)
      refuse(QStringLiteral("several months"));
    const int startMask = 1 << (startDay.dayOfWeek() % 7);

    int type = 0;
    switch (ARule.freq) {
      case ICAL_DAILY_RECURRENCE:
        if (mask != 0) {
          if (position != 0 || ARule.interval > 1)
            refuse(QStringLiteral("a daily rule with days and interval or position"));
          type = olRecursWeekly;  // every weekday and the like
        } else {
          type = olRecursDaily;
        }
        break;
      case ICAL_WEEKLY_RECURRENCE:
        if (position != 0) refuse(QStringLiteral("a weekly rule with a position"));
        type = olRecursWeekly;
        if (mask == 0) mask = startMask;
        break;
      case ICAL_MONTHLY_RECURRENCE:
        type = mask != 0 ? olRecursMonthNth : olRecursMonthly;
        if (type == olRecursMonthNth && position == 0)
          refuse(QStringLiteral("a monthly rule on weekdays without a position"));
        break;
      case ICAL_YEARLY_RECURRENCE:
        type = mask != 0 ? olRecursYearNth : olRecursYearly;
        if (type == olRecursYearNth && position == 0)
          refuse(QStringLiteral("a yearly rule on weekdays without a position"));
        break;
      default:
        refuse(QStringLiteral("it repeats more often than daily"));
    }
    IRDORecurrencePatternPtr pattern = AItem->GetRecurrencePattern();
    pattern->SetRecurrenceType(type);
    pattern->SetPatternStartDate(DateOf(AStart.Wall));
    int interval = ARule.interval > 0 ? ARule.interval : 1;
    // Outlook counts yearly rules in months.
    if (type == olRecursYearly || type == olRecursYearNth) interval *= 12;
    if (interval > 999) refuse(QStringLiteral("an interval of %1").arg(interval));
    pattern->SetInterval(interval);
    if (type == olRecursWeekly) pattern->SetDayOfWeekMask(mask);
    if (type == olRecursMonthly || type == olRecursYearly) pattern->SetDayOfMonth(monthDay);
    if (type == olRecursMonthNth || type == olRecursYearNth) {
      pattern->SetInstance(instance);
      pattern->SetDayOfWeekMask(mask);
    }
    if (type == olRecursYearly || type == olRecursYearNth) pattern->SetMonthOfYear(month);
    if (ARule.count > 0) {
      pattern->SetOccurrences(ARule.count);
    } else if (!icaltime_is_null_time(ARule.until)) {
      TDateTime last = WallClock(ARule.until);
      if (!ARule.until.is_date && icaltime_is_utc(ARule.until) && !AStart.IsDate) {
        TEventTime startTime = AStart;
        // The last day in the series' own zone.
        const TDateTime utc = last;
        if (!startTime.Tzid.isEmpty()) {
          if (IRDOTimezonePtr zone = ZoneOf(startTime)) last = zone->UtcToLocalTime(utc);
        } else if (!startTime.IsUtc) {
          last = fZones.Local()->UtcToLocalTime(utc);
        }
      }
      pattern->SetPatternEndDate(DateOf(last));
    } else {
      pattern->SetNoEndDate(true);
    }
  }

  // One appointment from a master event and the events that change its occurrences.
  void Import(IRDOItems* AItems, icalcomponent* AMaster, const QList<icalcomponent*>& AChanges) {
    IRDOMailPtr mail = AItems->Add(olAppointmentItem);
    auto item = QueryAs<IRDOAppointmentItem>(mail);
    if (!item) throw ECalveroError(QStringLiteral("The folder does not hold appointments"));
    item->SetFlagStatus(0);
    SetTexts(item.get(), AMaster);
    const QString uid = IcsText(icalcomponent_get_uid(AMaster));
    if (!uid.isEmpty()) item->SetGlobalAppointmentID(TSynchAppointment::UIDToGlobalObjectID(uid));
    SetTimes(item.get(), AMaster, false);
    SetRecipients(item.get(), AMaster);
    icalproperty* rule = icalcomponent_get_first_property(AMaster, ICAL_RRULE_PROPERTY);
    const TEventTime start = TimeOf(AMaster, ICAL_DTSTART_PROPERTY);
    if (rule) SetPattern(item.get(), icalproperty_get_rrule(rule), start);
    item->Save();
    if (!rule) return;
    IRDORecurrencePatternPtr pattern = item->GetRecurrencePattern();
    for (icalproperty* p = icalcomponent_get_first_property(AMaster, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(AMaster, ICAL_EXDATE_PROPERTY)) {
      const TEventTime date = TimeOf(p, icalproperty_get_exdate(p));
      IRDOAppointmentItemPtr occurrence = pattern->GetOccurrence(OccurrenceDay(date));
      occurrence->Delete(dfRemove);
    }
    for (icalcomponent* change : AChanges) {
      icalproperty* id = icalcomponent_get_first_property(change, ICAL_RECURRENCEID_PROPERTY);
      const TEventTime date = TimeOf(id, icalproperty_get_recurrenceid(id));
      IRDOAppointmentItemPtr occurrence = pattern->GetOccurrence(OccurrenceDay(date));
      SetTexts(occurrence.get(), change);
      SetTimes(occurrence.get(), change, !start.IsDate);
      if (icalcomponent_get_first_property(change, ICAL_ATTENDEE_PROPERTY) ||
          icalcomponent_get_first_property(change, ICAL_ORGANIZER_PROPERTY))
        SetRecipients(occurrence.get(), change);
      occurrence->Save();
    }
  }

 private:
  IRDOSession* fSession;
  icalcomponent* fRoot;
  TZoneCache fZones;
};

// ---- Writing

void AddText(icalcomponent* AEvent, icalproperty* (*ANew)(const char*), const QString& AText) {
  if (AText.isEmpty()) return;
  icalcomponent_add_property(AEvent, ANew(Utf8(WithLf(AText)).constData()));
}

class TIcsWriter {
 public:
  TIcsWriter(IRDOSession* ASession, icalcomponent* ACalendar)
      : fCalendar(ACalendar), fLocal(ASession->Timezones()->CurrentTimeZone()) {}

  // A time property: a date, a UTC instant, a zone's wall clock or floating.
  icalproperty* TimeProperty(icalproperty* (*ANew)(icaltimetype), TDateTime AWall, bool AIsDate,
                             IRDOTimezone* AZone, TDateTime AUtc) {
    if (AIsDate) return ANew(IcalTime(AWall, true));
    if (!AZone) return ANew(IcalTime(AWall, false));
    const QString iana = AZone->IanaName();
    if (IsUtcName(iana) || AZone->Name() == QLatin1String("UTC")) return ANew(IcalUtcTime(AUtc));
    icalproperty* property = ANew(IcalTime(AWall, false));
    icalproperty_add_parameter(property, icalparameter_new_tzid(Utf8(iana).constData()));
    fZonesUsed.insert(iana);
    return property;
  }

  void AddTexts(icalcomponent* AEvent, IRDOAppointmentItem* AItem) {
    AddText(AEvent, icalproperty_new_summary, AItem->Subject());
    AddText(AEvent, icalproperty_new_description, AItem->Body());
    AddText(AEvent, icalproperty_new_location, AItem->Location());
    for (const QString& c : AItem->Categories().split(QLatin1Char(';'), Qt::SkipEmptyParts))
      if (!c.trimmed().isEmpty()) AddText(AEvent, icalproperty_new_categories, c.trimmed());
    const int sensitivity = AItem->Sensitivity();
    if (sensitivity == 2)
      icalcomponent_add_property(AEvent, icalproperty_new_class(ICAL_CLASS_PRIVATE));
    else if (sensitivity == 3)
      icalcomponent_add_property(AEvent, icalproperty_new_class(ICAL_CLASS_CONFIDENTIAL));
    if (sensitivity == 1) {
      icalproperty* p = icalproperty_new_x("1");
      icalproperty_set_x_name(p, "X-CALVERO-SENSITIVITY");
      icalcomponent_add_property(AEvent, p);
    }
    const int importance = AItem->Importance();
    if (importance != 1)
      icalcomponent_add_property(AEvent, icalproperty_new_priority(importance == 2 ? 1 : 9));
    const int busy = AItem->BusyStatus();
    icalcomponent_add_property(
        AEvent, icalproperty_new_transp(busy == 0 ? ICAL_TRANSP_TRANSPARENT : ICAL_TRANSP_OPAQUE));
    static const char* const words[] = {"FREE", "TENTATIVE", "BUSY", "OOF"};
    if (busy >= 0 && busy <= 3) {
      icalproperty* p = icalproperty_new_x(words[busy]);
      icalproperty_set_x_name(p, "X-MICROSOFT-CDO-BUSYSTATUS");
      icalcomponent_add_property(AEvent, p);
    }
  }

  void AddRecipients(icalcomponent* AEvent, IRDOAppointmentItem* AItem) {
    IRDORecipientsPtr list = AItem->Recipients();
    for (int i = 1; i <= list->Count(); ++i) {
      IRDORecipientPtr r = list->Item(i);
      const bool organizer = r->Fields(PR_RECIPIENT_FLAGS).toInt() == recipOrganizer;
      const QString address = r->Address();
      // A bare "mailto:" for a recipient without address keeps the value from being empty.
      const QByteArray value = Utf8(QStringLiteral("mailto:") + address);
      icalproperty* p = organizer ? icalproperty_new_organizer(value.constData())
                                  : icalproperty_new_attendee(value.constData());
      if (!r->Name().isEmpty())
        icalproperty_add_parameter(p, icalparameter_new_cn(Utf8(r->Name()).constData()));
      if (!organizer && r->Type() == olResource)
        icalproperty_add_parameter(p, icalparameter_new_cutype(ICAL_CUTYPE_RESOURCE));
      icalcomponent_add_property(AEvent, p);
    }
  }

  void AddTimes(icalcomponent* AEvent, IRDOAppointmentItem* AItem) {
    if (AItem->AllDayEvent()) {
      icalcomponent_add_property(
          AEvent, TimeProperty(icalproperty_new_dtstart, AItem->Start(), true, nullptr, 0));
      icalcomponent_add_property(
          AEvent, TimeProperty(icalproperty_new_dtend, AItem->End(), true, nullptr, 0));
      return;
    }
    IRDOTimezonePtr startZone = AItem->StartTimeZone();
    IRDOTimezonePtr endZone = AItem->EndTimeZone();
    icalcomponent_add_property(
        AEvent, TimeProperty(icalproperty_new_dtstart,
                             startZone ? AItem->StartInStartTimeZone() : AItem->Start(), false,
                             startZone.get(), AItem->StartUTC()));
    icalcomponent_add_property(
        AEvent,
        TimeProperty(icalproperty_new_dtend, endZone ? AItem->EndInEndTimeZone() : AItem->End(),
                     false, endZone.get(), AItem->EndUTC()));
  }

  static icalrecurrencetype Rule(IRDORecurrencePattern* APattern) {
    icalrecurrencetype rule;
    icalrecurrencetype_clear(&rule);
    const int type = APattern->RecurrenceType();
    int interval = std::max(1, APattern->Interval());
    auto byDay = [&rule](int AMask, int APosition) {
      int n = 0;
      for (int i = 0; i < 7; ++i) {
        if (!(AMask & (1 << i))) continue;
        const int weekday = i + 1;  // 1 Sunday ... 7 Saturday
        rule.by_day[n++] = static_cast<short>(weekday);
      }
      rule.by_day[n] = ICAL_RECURRENCE_ARRAY_MAX;
      if (APosition != 0) {
        rule.by_set_pos[0] = static_cast<short>(APosition);
        rule.by_set_pos[1] = ICAL_RECURRENCE_ARRAY_MAX;
      }
    };
    switch (type) {
      case olRecursDaily:
        rule.freq = ICAL_DAILY_RECURRENCE;
        break;
      case olRecursWeekly:
        rule.freq = ICAL_WEEKLY_RECURRENCE;
        byDay(APattern->DayOfWeekMask(), 0);
        break;
      case olRecursMonthly:
        rule.freq = ICAL_MONTHLY_RECURRENCE;
        rule.by_month_day[0] = static_cast<short>(APattern->DayOfMonth());
        rule.by_month_day[1] = ICAL_RECURRENCE_ARRAY_MAX;
        break;
      case olRecursMonthNth:
        rule.freq = ICAL_MONTHLY_RECURRENCE;
        byDay(APattern->DayOfWeekMask(), APattern->Instance() == 5 ? -1 : APattern->Instance());
        break;
      case olRecursYearly:
      case olRecursYearNth:
        rule.freq = ICAL_YEARLY_RECURRENCE;
        interval = std::max(1, interval / 12);
        rule.by_month[0] = static_cast<short>(APattern->MonthOfYear());
        rule.by_month[1] = ICAL_RECURRENCE_ARRAY_MAX;
        if (type == olRecursYearly) {
          rule.by_month_day[0] = static_cast<short>(APattern->DayOfMonth());
          rule.by_month_day[1] = ICAL_RECURRENCE_ARRAY_MAX;
        } else {
          byDay(APattern->DayOfWeekMask(), APattern->Instance() == 5 ? -1 : APattern->Instance());
        }
        break;
      default:
        throw ECalveroError(QStringLiteral("Unknown repeat type %1").arg(type));
    }
    rule.interval = static_cast<short>(interval);
    if (APattern->EndType() == retAfterCount) {
      rule.count = APattern->Occurrences();
    } else if (!APattern->NoEndDate()) {
      rule.until = IcalTime(APattern->PatternEndDate(), true);
    }
    return rule;
  }

  // The original start of an occurrence: its day for all-day series, else
  // the instant in UTC.
  icaltimetype OriginalTime(TDateTime ALocal, bool AAllDay) {
    if (AAllDay) return IcalTime(ALocal, true);
    return IcalUtcTime(fLocal->LocalTimeToUtc(ALocal));
  }

  void AddSeries(icalcomponent* AEvent, IRDOAppointmentItem* AItem, const QString& AUid) {
    IRDORecurrencePatternPtr pattern = AItem->GetRecurrencePattern();
    icalcomponent_add_property(AEvent, icalproperty_new_rrule(Rule(pattern.get())));
    const bool allDay = AItem->AllDayEvent();
    IRDOExceptionsPtr exceptions = pattern->Exceptions();
    for (int i = 1; i <= exceptions->Count(); ++i) {
      IRDOExceptionPtr e = exceptions->Item(i);
      const icaltimetype original = OriginalTime(e->OriginalDate(), allDay);
      if (e->Deleted()) {
        icalcomponent_add_property(AEvent, icalproperty_new_exdate(original));
        continue;
      }
      IRDOAppointmentItemPtr changed = e->Item();
      icalcomponent* event = icalcomponent_new_vevent();
      icalcomponent_add_property(event, icalproperty_new_uid(Utf8(AUid).constData()));
      icalcomponent_add_property(event, icalproperty_new_dtstamp(fStamp));
      icalcomponent_add_property(event, icalproperty_new_recurrenceid(original));
      AddTexts(event, changed.get());
      if (allDay) {
        icalcomponent_add_property(
            event, TimeProperty(icalproperty_new_dtstart, changed->Start(), true, nullptr, 0));
        icalcomponent_add_property(
            event, TimeProperty(icalproperty_new_dtend, changed->End(), true, nullptr, 0));
      } else {
        icalcomponent_add_property(event,
                                   icalproperty_new_dtstart(IcalUtcTime(changed->StartUTC())));
        icalcomponent_add_property(event, icalproperty_new_dtend(IcalUtcTime(changed->EndUTC())));
      }
      AddRecipients(event, changed.get());
      fChanges.append(event);
    }
  }

  void Add(IRDOAppointmentItem* AItem) {
    icalcomponent* event = icalcomponent_new_vevent();
    const QString uid = TSynchAppointment::GlobalObjectIDToUID(AItem->GlobalAppointmentID());
    icalcomponent_add_property(event, icalproperty_new_uid(Utf8(uid).constData()));
    fStamp = IcalUtcTime(fLocal->LocalTimeToUtc(AItem->LastModificationTime()));
    icalcomponent_add_property(event, icalproperty_new_dtstamp(fStamp));
    AddTexts(event, AItem);
    AddTimes(event, AItem);
    AddRecipients(event, AItem);
    if (AItem->RecurrenceState() == olApptMaster) AddSeries(event, AItem, uid);
    fEvents.append(event);
    fEvents.append(fChanges);
    fChanges.clear();
  }

  // The definitions of the zones used (from libical's zone data), then the events.
  void Finish() {
    QStringList names(fZonesUsed.begin(), fZonesUsed.end());
    names.sort();
    for (const QString& iana : names) {
      icaltimezone* zone = icaltimezone_get_builtin_timezone(Utf8(iana).constData());
      if (!zone) continue;
      icalcomponent* definition = icaltimezone_get_component(zone);
      if (!definition) continue;
      // The definition under the name the events use (libical's own carries a prefix).
      icalcomponent* copy = icalcomponent_new_clone(definition);
      if (icalproperty* tzid = icalcomponent_get_first_property(copy, ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(tzid, Utf8(iana).constData());
      icalcomponent_add_component(fCalendar, copy);
    }
    for (icalcomponent* event : fEvents) icalcomponent_add_component(fCalendar, event);
    fEvents.clear();
  }

  ~TIcsWriter() {
    for (icalcomponent* event : fEvents) icalcomponent_free(event);
    for (icalcomponent* event : fChanges) icalcomponent_free(event);
  }

 private:
  icalcomponent* fCalendar;
  IRDOTimezonePtr fLocal;
  QSet<QString> fZonesUsed;
  icaltimetype fStamp = icaltime_null_time();
  QList<icalcomponent*> fChanges;
  QList<icalcomponent*> fEvents;
};

}  // namespace

int ImportIcs(IRDOSession* ASession, IRDOFolder* AFolder, const QByteArray& AText,
              const TIcsProgress& AProgress, int* ASkipped) {
  const TIcsFile file = ReadIcsFile(AText);
  const QList<icalcomponent*> events = IcsComponents(file, ICAL_VEVENT_COMPONENT);
  const QList<TIcsComponentLines> lines =
      PairIcsComponents(file, ICAL_VEVENT_COMPONENT, events, QStringLiteral("event"));
  QHash<icalcomponent*, int> beginLines;
  for (qsizetype i = 0; i < events.size(); ++i) beginLines.insert(events[i], lines[i].Begin);

  // Masters in file order; the changes of their occurrences by UID.
  QList<icalcomponent*> masters;
  QHash<QString, QList<icalcomponent*>> changes;
  for (icalcomponent* e : events) {
    if (icalcomponent_get_first_property(e, ICAL_RECURRENCEID_PROPERTY))
      changes[IcsText(icalcomponent_get_uid(e))].append(e);
    else
      masters << e;
  }
  // A change without its series stands alone.
  QSet<QString> seriesUids;
  for (icalcomponent* m : masters)
    if (icalcomponent_get_first_property(m, ICAL_RRULE_PROPERTY))
      seriesUids.insert(IcsText(icalcomponent_get_uid(m)));
  for (auto it = changes.begin(); it != changes.end(); ++it) {
    if (seriesUids.contains(it.key())) continue;
    for (icalcomponent* e : it.value()) masters << e;
  }
  // The events whose UID the folder holds already are left out.
  QSet<QString> held;
  {
    IRDOItemsPtr items = AFolder->Items();
    const int count = items->Count();
    for (int i = 1; i <= count; ++i)
      if (auto item = QueryAs<IRDOAppointmentItem>(items->Item(i)))
        held.insert(item->GlobalAppointmentID());
  }
  QList<icalcomponent*> added;
  for (icalcomponent* m : masters) {
    const QString uid = IcsText(icalcomponent_get_uid(m));
    if (uid.isEmpty() || !held.contains(TSynchAppointment::UIDToGlobalObjectID(uid))) added << m;
  }
  if (ASkipped) *ASkipped = static_cast<int>(masters.size() - added.size());

  TIcsReader reader(ASession, file.Root.get());
  IRDOItemsPtr items = AFolder->Items();
  return ImportAllOrNothing(
      ASession, static_cast<int>(added.size()),
      [&](int AIndex) {
        icalcomponent* master = added[AIndex];
        const QString uid = IcsText(icalcomponent_get_uid(master));
        const bool series = icalcomponent_get_first_property(master, ICAL_RRULE_PROPERTY) &&
                            !icalcomponent_get_first_property(master, ICAL_RECURRENCEID_PROPERTY);
        try {
          reader.Import(items.get(), master, series ? changes.value(uid) : QList<icalcomponent*>());
        } catch (const ECalveroError& e) {
          throw ECalveroError(
              LineError(beginLines.value(master),
                        QStringLiteral("event %1: %2").arg(IcsComponentName(master), e.Message())));
        }
      },
      AProgress);
}

QByteArray ExportIcs(IRDOSession* ASession, IRDOFolder* AFolder, const TIcsProgress& AProgress) {
  icalerror_set_errors_are_fatal(0);
  TIcsComponentPtr calendar(icalcomponent_new_vcalendar());
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar.get(),
                             icalproperty_new_prodid("-//Calvero//calvero-store//EN"));
  TIcsWriter writer(ASession, calendar.get());
  IRDOItemsPtr items = AFolder->Items();
  const int total = items->Count();
  for (int i = 1; i <= total; ++i) {
    IRDOMailPtr mail = items->Item(i);
    if (auto item = QueryAs<IRDOAppointmentItem>(mail)) writer.Add(item.get());
    if (AProgress && (i % 1000 == 0 || i == total)) AProgress(i, total);
  }
  writer.Finish();
  char* text = icalcomponent_as_ical_string_r(calendar.get());
  QByteArray result(text);
  std::free(text);
  return result;
}
