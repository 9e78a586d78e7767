/*
 * Implements the local store's appointment item and the objects reached from it: its recipients,
 * its recurrence pattern and the exceptions of a series. The recipient, recipient list and pattern
 * objects hold a counted reference to their appointment and read and write its item data in place,
 * so their changes are saved with the appointment. The exception objects hold their own copies.
 * Pattern setters go through Change, which flags the series as changed, and GetOccurrence refuses
 * to run until a save resets that flag and the cleared flag. Occurrences are built on demand by
 * cloning the saved master, while stored exceptions are loaded from the database.
 */
#include "Appointment.h"

#include <QRegularExpression>

namespace {

// After trimming, only an even number of hex digits is accepted, so the text is always whole
// pairs, and an empty text passes. For example, " 0a1b " becomes "0A1B", while "abc" (odd length)
// raises.
QString NormalGlobalId(const QString& AValue) {
  static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})*$"));
  const QString value = AValue.trimmed();
  if (!hex.match(value).hasMatch()) {
    throw EOutlookError(QStringLiteral("A global appointment id is hexadecimal text"));
  }
  return value.toUpper();
}

// ---- Recipients

class TRecipient : public TComObject<IRDORecipient> {
 public:
  // Wraps one entry of the owner's recipient list. The data is shared with that list, so edits
  // here show in it, and the entry stays alive after a Remove for as long as this object holds it.
  TRecipient(TComPtr<TAppointment> AOwner, std::shared_ptr<TRecipientData> AData)
      : fOwner(std::move(AOwner)), fData(std::move(AData)) {}

  QString Name() override { return fData->Name; }
  // Changing the name or the address drops the resolved state, so Resolve has to run again.
  void SetName(const QString& AValue) override {
    fData->Name = AValue;
    fData->Resolved = false;
  }
  QString Address() override { return fData->Address; }
  void SetAddress(const QString& AValue) override {
    fData->Address = AValue;
    fData->Resolved = false;
  }
  int Type() override { return fData->Type; }
  void SetType(int AValue) override {
    // Types outside olRequired to olResource raise and leave the stored type unchanged.
    if (AValue < olRequired || AValue > olResource) {
      throw EOutlookError(QStringLiteral("Invalid recipient type %1").arg(AValue));
    }
    fData->Type = AValue;
  }
  // The flag argument is ignored. An address containing '@' is used as it stands, trimmed.
  // Otherwise the first mail-like token in the name is used, optionally wrapped in angle brackets
  // or parentheses. On success Address and Smtp both become that text. On failure only Resolved
  // turns false and Address keeps its old value.
  bool Resolve(bool) override {
    static const QRegularExpression mail(
        QStringLiteral(R"([<(]?([^\s<>()]+@[^\s<>()]+\.\w{2,})[>)]?)"));
    QString address = fData->Address.trimmed();
    if (!address.contains(QLatin1Char('@'))) {
      const auto match = mail.match(fData->Name);
      address = match.hasMatch() ? match.captured(1) : QString();
    }
    fData->Resolved = !address.isEmpty();
    if (fData->Resolved) {
      fData->Address = address;
      fData->Smtp = address;
    }
    return fData->Resolved;
  }
  bool Resolved() override { return fData->Resolved; }
  // Only the recipient flags and the SMTP address are known. An empty SMTP address, and every
  // other key, read as an empty variant.
  QVariant Fields(const QVariant& ANameOrTag) override {
    const QString key = PropertyKey(ANameOrTag);
    if (key == KeyRecipientFlags) return fData->Flags;
    if (key == KeySmtpAddress) return fData->Smtp.isEmpty() ? QVariant() : QVariant(fData->Smtp);
    return {};
  }
  // Takes the same two keys as Fields; any other key raises instead of being ignored.
  void SetFields(const QVariant& ANameOrTag, const QVariant& AValue) override {
    const QString key = PropertyKey(ANameOrTag);
    if (key == KeyRecipientFlags) {
      fData->Flags = AValue.toInt();
    } else if (key == KeySmtpAddress) {
      fData->Smtp = AValue.toString();
    } else {
      throw EOutlookError(QStringLiteral("The property \"%1\" cannot be set on a recipient")
                              .arg(ANameOrTag.toString()));
    }
  }

 private:
  TComPtr<TAppointment> fOwner;  // keeps the item whose list holds the data
  std::shared_ptr<TRecipientData> fData;
};

// A live view of the owner's recipient list: each call reads Data().Recipients anew, so counts and
// indices follow changes made through any other view. Indices are one-based.
class TRecipients : public TComObject<IRDORecipients> {
 public:
  explicit TRecipients(TComPtr<TAppointment> AOwner) : fOwner(std::move(AOwner)) {}

  int Count() override { return List().size(); }
  IRDORecipientPtr Item(int AIndex) override {
    if (AIndex < 1 || AIndex > List().size()) {
      throw EOutlookError(QStringLiteral("Recipient index %1 out of range").arg(AIndex));
    }
    // Each call makes a new wrapper over the shared entry, so two wrappers for one index edit the
    // same data.
    return MakeCom<TRecipient>(fOwner, List()[AIndex - 1]);
  }
  // The new entry carries only the name and is appended at the end, so its index equals the new
  // Count.
  IRDORecipientPtr Add(const QString& AName) override {
    auto data = std::make_shared<TRecipientData>();
    data->Name = AName;
    List().append(data);
    return MakeCom<TRecipient>(fOwner, data);
  }
  void Remove(int AIndex) override {
    if (AIndex < 1 || AIndex > List().size()) {
      throw EOutlookError(QStringLiteral("Recipient index %1 out of range").arg(AIndex));
    }
    // Wrappers already handed out keep their data alive through the shared pointer, but that data
    // is no longer part of the list.
    List().removeAt(AIndex - 1);
  }
  void Clear() override { List().clear(); }

 private:
  TRecipientList& List() { return fOwner->Data().Recipients; }
  TComPtr<TAppointment> fOwner;
};

// ---- Exceptions

class TException : public TComObject<IRDOException> {
 public:
  // Holds its own copy of the exception row. Item builds a fresh appointment from that copy on
  // every call, so edits to one returned item do not show in the next.
  TException(TContextPtr AContext, TItemData AData)
      : fContext(std::move(AContext)), fData(std::move(AData)) {}
  TDateTime OriginalDate() override { return fData.OrigDate; }
  bool Deleted() override { return fData.Deleted; }
  IRDOAppointmentItemPtr Item() override {
    if (fData.Deleted) throw EOutlookError(QStringLiteral("The occurrence was deleted"));
    return MakeCom<TAppointment>(fContext, fData);
  }

 private:
  TContextPtr fContext;
  TItemData fData;
};

class TExceptions : public TComObject<IRDOExceptions> {
 public:
  // A snapshot of the exceptions taken when the collection was made; indices are one-based.
  TExceptions(TContextPtr AContext, QList<TItemData> AList)
      : fContext(std::move(AContext)), fList(std::move(AList)) {}
  int Count() override { return fList.size(); }
  IRDOExceptionPtr Item(int AIndex) override {
    if (AIndex < 1 || AIndex > fList.size()) {
      throw EOutlookError(QStringLiteral("Exception index %1 out of range").arg(AIndex));
    }
    return MakeCom<TException>(fContext, fList[AIndex - 1]);
  }

 private:
  TContextPtr fContext;
  QList<TItemData> fList;
};

// ---- Recurrence pattern

class TRecurrencePattern : public TComObject<IRDORecurrencePattern> {
 public:
  // Every read and write goes to the owner's rule, which the owner creates as a weekly default
  // when the item has none.
  explicit TRecurrencePattern(TComPtr<TAppointment> AOwner) : fOwner(std::move(AOwner)) {}

  int RecurrenceType() override { return Rule().RecurrenceType; }
  void SetRecurrenceType(int AValue) override {
    // Types 0 to 6 are accepted, except 4.
    if (AValue < 0 || AValue > 6 || AValue == 4) {
      throw EOutlookError(QStringLiteral("Invalid recurrence type %1").arg(AValue));
    }
    TRecurrenceRule& rule = Change();
    // By this point Change has already flagged the pattern as changed, even when the type stays
    // the same.
    if (rule.RecurrenceType == AValue) return;
    // A new type starts from its defaults for the day of the series' start.
    const QDate start = DateTimeToQDate(PatternStartDate());
    rule.RecurrenceType = AValue;
    // Yearly types start with an interval of 12; all other types start with 1.
    rule.Interval = (AValue == olRecursYearly || AValue == olRecursYearNth) ? 12 : 1;
    rule.Instance = 0;
    rule.DayOfWeekMask = 0;
    rule.DayOfMonth = 0;
    rule.MonthOfYear = 0;
    // Qt numbers Monday 1 to Sunday 7, and modulo 7 puts Sunday at bit 0. A Wednesday start (3)
    // gives mask 8.
    const int weekday = 1 << (start.dayOfWeek() % 7);
    // The week of the month the start day falls in, capped at 4. Day 15 gives 14/7+1 = 3; day 29
    // gives 5, which is cut to 4.
    const int instance = std::min(4, (start.day() - 1) / 7 + 1);
    switch (AValue) {
      case olRecursWeekly:
        rule.DayOfWeekMask = weekday;
        break;
      case olRecursMonthly:
        rule.DayOfMonth = start.day();
        break;
      case olRecursMonthNth:
        rule.Instance = instance;
        rule.DayOfWeekMask = weekday;
        break;
      case olRecursYearly:
        rule.DayOfMonth = start.day();
        rule.MonthOfYear = start.month();
        break;
      case olRecursYearNth:
        rule.Instance = instance;
        rule.DayOfWeekMask = weekday;
        rule.MonthOfYear = start.month();
        break;
      default:
        break;
    }
  }
  int Interval() override { return Rule().Interval; }
  void SetInterval(int AValue) override {
    if (AValue < 0 || AValue > 999)
      throw EOutlookError(QStringLiteral("Invalid interval %1").arg(AValue));
    Change().Interval = AValue;
  }
  int Instance() override { return Rule().Instance; }
  void SetInstance(int AValue) override {
    if (AValue < 0 || AValue > 5)
      throw EOutlookError(QStringLiteral("Invalid instance %1").arg(AValue));
    Change().Instance = AValue;
  }
  int DayOfWeekMask() override { return Rule().DayOfWeekMask; }
  // Seven bits, one per weekday with Sunday lowest as above; 127 means every day.
  void SetDayOfWeekMask(int AValue) override {
    if (AValue < 0 || AValue > 127)
      throw EOutlookError(QStringLiteral("Invalid day mask %1").arg(AValue));
    Change().DayOfWeekMask = AValue;
  }
  int DayOfMonth() override { return Rule().DayOfMonth; }
  void SetDayOfMonth(int AValue) override {
    if (AValue < 0 || AValue > 31)
      throw EOutlookError(QStringLiteral("Invalid day of month %1").arg(AValue));
    Change().DayOfMonth = AValue;
  }
  int MonthOfYear() override { return Rule().MonthOfYear; }
  void SetMonthOfYear(int AValue) override {
    if (AValue < 0 || AValue > 12)
      throw EOutlookError(QStringLiteral("Invalid month %1").arg(AValue));
    Change().MonthOfYear = AValue;
  }
  // The length in minutes, derived from the day fractions. Half an hour is about 0.0208333 days,
  // and times 1440 that rounds to 30.
  int Duration() override {
    const TItemData& d = fOwner->Data();
    return static_cast<int>(std::llround((d.EndUtc - d.StartUtc) * 1440));
  }
  // Moves only the end and leaves the start in place. This counts as a pattern change, so
  // GetOccurrence refuses until the item is saved.
  void SetDuration(int AValue) override {
    if (AValue < 0) throw EOutlookError(QStringLiteral("Invalid duration %1").arg(AValue));
    TItemData& d = fOwner->Data();
    d.EndUtc = d.StartUtc + AValue / 1440.0;
    fOwner->MarkPatternChanged();
  }
  // A stored 0 means the pattern has no start date of its own; the local date of the appointment's
  // start is used instead.
  TDateTime PatternStartDate() override {
    const TDateTime start = Rule().PatternStartDate;
    return start != 0 ? start : DateOf(fOwner->Start());
  }
  void SetPatternStartDate(TDateTime AValue) override {
    if (IsNoDate(AValue)) throw EOutlookError(QStringLiteral("Invalid pattern start date"));
    Change().PatternStartDate = DateOf(AValue);
  }
  // An end by count is computed only for a saved series, counting from its start in the series
  // zone. An unsaved series, one with no end, or a count that yields no last occurrence all read
  // as NoDateValue.
  TDateTime PatternEndDate() override {
    const TRecurrenceRule& rule = Rule();
    if (rule.EndType == retByDate) return rule.PatternEndDate;
    if (rule.EndType == retAfterCount && fOwner->Data().Id) {
      const TDateTime last = LastOccurrence(rule, SeriesWallStart());
      if (last != 0) return DateOf(last);
    }
    return NoDateValue;
  }
  // Stores only the date part, switches the end type to by-date and drops the count.
  void SetPatternEndDate(TDateTime AValue) override {
    if (IsNoDate(AValue)) throw EOutlookError(QStringLiteral("Invalid pattern end date"));
    TRecurrenceRule& rule = Change();
    rule.PatternEndDate = DateOf(AValue);
    rule.EndType = retByDate;
    rule.Occurrences = 0;
  }
  int Occurrences() override { return Rule().EndType == retAfterCount ? Rule().Occurrences : 0; }
  // Accepts 1 to 999, switches the end type to by-count and drops the end date.
  void SetOccurrences(int AValue) override {
    if (AValue < 1 || AValue > 999) {
      throw EOutlookError(QStringLiteral("Invalid number of occurrences %1").arg(AValue));
    }
    TRecurrenceRule& rule = Change();
    rule.Occurrences = AValue;
    rule.EndType = retAfterCount;
    rule.PatternEndDate = 0;
  }
  bool NoEndDate() override { return Rule().EndType == retNoEnd; }
  // Turning no-end off from the no-end state falls back to ten occurrences. Turning it off while
  // an end is already set leaves the rule as it is, but Change has still flagged the pattern.
  void SetNoEndDate(bool AValue) override {
    TRecurrenceRule& rule = Change();
    if (AValue) {
      rule.EndType = retNoEnd;
      rule.Occurrences = 0;
      rule.PatternEndDate = 0;
    } else if (rule.EndType == retNoEnd) {
      rule.EndType = retAfterCount;
      rule.Occurrences = 10;
    }
  }
  int EndType() override { return Rule().EndType; }

  // Works only on a saved series with no unsaved pattern edits or clearing; otherwise it raises.
  IRDOAppointmentItemPtr GetOccurrence(TDateTime ADate) override {
    TItemData& master = fOwner->Data();
    if (!master.Id || fOwner->PatternChanged() || fOwner->PatternCleared()) {
      throw EOutlookError(QStringLiteral("Save the series before opening one of its occurrences"));
    }
    const TDateTime day = DateOf(ADate);
    const QString dayText = DateTimeToQDate(day).toString(Qt::ISODate);
    TStoreDatabase& database = fOwner->Context()->Database();
    // Only the rows near the day; the day test below decides.
    for (TItemData& exception : LoadExceptionsBetween(database, master.Id, day - 1, day + 1)) {
      // A stored exception wins over a computed occurrence. A deleted one raises rather than
      // falling back to the pattern.
      if (DateOf(exception.OrigDate) != day) continue;
      if (exception.Deleted) {
        throw EOutlookError(QStringLiteral("The occurrence on %1 was deleted").arg(dayText));
      }
      return MakeCom<TAppointment>(fOwner->Context(), std::move(exception));
    }
    const TDateTime duration = master.EndUtc - master.StartUtc;
    // Occurrences are listed up to local midnight at the start of day+2, with a cap of 100000.
    // Starts are compared by their local date: earlier days are skipped, and the first later day
    // ends the search.
    for (TDateTime startUtc : SeriesOccurrencesUtc(master, LocalToUtc(day + 2), 100000)) {
      const TDateTime local = UtcToLocal(startUtc);
      if (DateOf(local) < day) continue;
      if (DateOf(local) > day) break;
      // The occurrence is a clone of the master detached from any row: it has no id, entry id or
      // folder. MasterId is set, so RecurrenceState reports olApptOccurrence. The master's length
      // is kept, and the clip range equals the occurrence's own start and end.
      TItemData occurrence = master.Clone();
      occurrence.Id = 0;
      occurrence.EntryID.clear();
      occurrence.FolderId = 0;
      occurrence.MasterId = master.Id;
      occurrence.OrigDate = local;
      occurrence.Recurrence.reset();
      occurrence.StartUtc = startUtc;
      occurrence.EndUtc = startUtc + duration;
      occurrence.ClipStartUtc = occurrence.StartUtc;
      occurrence.ClipEndUtc = occurrence.EndUtc;
      occurrence.SaveCount = 0;
      occurrence.LookupCount = 0;
      return MakeCom<TAppointment>(fOwner->Context(), std::move(occurrence));
    }
    throw EOutlookError(QStringLiteral("The series has no occurrence on %1").arg(dayText));
  }

  // Returns an empty collection for an unsaved series, or for one whose pattern was cleared and
  // not yet saved. Unsaved pattern edits do not hide the stored exceptions.
  IRDOExceptionsPtr Exceptions() override {
    QList<TItemData> list;
    const TItemData& master = fOwner->Data();
    if (master.Id && !fOwner->PatternCleared()) {
      list = LoadExceptions(fOwner->Context()->Database(), master.Id);
    }
    return MakeCom<TExceptions>(fOwner->Context(), std::move(list));
  }

 private:
  const TRecurrenceRule& Rule() { return fOwner->Rule(); }
  // Every setter goes through here, so any write, even one that leaves the value unchanged, flags
  // the pattern as changed.
  TRecurrenceRule& Change() {
    fOwner->MarkPatternChanged();
    return fOwner->Rule();
  }
  // The series start as wall-clock time in the series zone; PatternEndDate counts occurrences from
  // this point.
  TDateTime SeriesWallStart() {
    const TItemData& d = fOwner->Data();
    return UtcToZone(d.StartUtc, SeriesZone(d));
  }
  TComPtr<TAppointment> fOwner;
};

}  // namespace

// The date, plus the current hour, plus one hour. 14:37 gives 15:00, and 23:37 rolls over to 00:00
// of the next day, because the date is a day count with the time as a fraction.
TDateTime DefaultAppointmentStart() {
  const TDateTime now = Now();
  const TDateTimeParts p = DecodeDateTime(now);
  return DateOf(now) + EncodeTime(p.Hour, 0, 0, 0) + 1.0 / 24;
}

TAppointment::TAppointment(TContextPtr AContext, TItemData AData)
    : TItemBase(std::move(AContext), std::move(AData)) {
  // A new item (the only kind without an id) holds every column.
  if (Place().Id == 0 && Place().MasterId == 0 && Place().StartUtc == 0 && Place().EndUtc == 0) {
    TItemData& data = Data();
    // The next full local hour, converted to UTC, lasting thirty minutes (30/1440 of a day), with
    // busy status 2.
    data.StartUtc = LocalToUtc(DefaultAppointmentStart());
    data.EndUtc = data.StartUtc + 30.0 / 1440;
    data.BusyStatus = 2;
  }
}

void TAppointment::SetGlobalAppointmentID(const QString& AValue) {
  Data().GlobalId = NormalGlobalId(AValue);
}

// Busy status must be 0 to 4; anything else raises.
void TAppointment::SetBusyStatus(int AValue) {
  if (AValue < 0 || AValue > 4)
    throw EOutlookError(QStringLiteral("Invalid busy status %1").arg(AValue));
  Data().BusyStatus = AValue;
}

// Shifts the end with the start so the length stays the same; a negative length (end before start)
// becomes zero. Moving a 9:00 to 10:00 item to 11:00 gives 11:00 to 12:00.
void TAppointment::MoveStart(TDateTime AStartUtc) {
  TItemData& data = Data();
  const TDateTime duration = data.EndUtc - data.StartUtc;
  data.StartUtc = AStartUtc;
  data.EndUtc = AStartUtc + (duration > 0 ? duration : 0);
}

TDateTime TAppointment::StartInStartTimeZone() {
  const TItemData& data = With(icStartUtc | icStartTz);
  return UtcToZone(data.StartUtc, ZoneOfWindowsName(data.StartTz));
}

// Goes through MoveStart, so the end moves too, unlike SetEndInEndTimeZone, which moves only the
// end.
void TAppointment::SetStartInStartTimeZone(TDateTime AValue) {
  MoveStart(ZoneToUtc(AValue, ZoneOfWindowsName(Data().StartTz)));
}

TDateTime TAppointment::EndInEndTimeZone() {
  const TItemData& data = With(icEndUtc | icEndTz);
  return UtcToZone(data.EndUtc, ZoneOfWindowsName(data.EndTz));
}

void TAppointment::SetEndInEndTimeZone(TDateTime AValue) {
  TItemData& data = Data();
  data.EndUtc = ZoneToUtc(AValue, ZoneOfWindowsName(data.EndTz));
}

// Returns no zone object for an empty or unknown name; the stored name itself is not changed.
IRDOTimezonePtr TAppointment::Zone(const QString& AName) {
  if (AName.isEmpty()) return {};
  const QTimeZone zone = ZoneOfWindowsName(AName);
  if (!zone.isValid()) return {};
  return MakeCom<TTimezone>(AName, zone);
}

// A null zone stores an empty name, which Zone reads back as no zone. An unknown name raises.
// Otherwise the listed form of the name is stored.
QString TAppointment::ZoneName(IRDOTimezone* AZone) {
  if (!AZone) return QString();
  const QString name = AZone->Name();
  if (!ZoneOfWindowsName(name).isValid()) {
    throw EOutlookError(QStringLiteral("Unknown time zone \"%1\"").arg(name));
  }
  return ListedWindowsName(name);
}

// Each call creates a new collection object, and all of them work on the same list in the item
// data.
IRDORecipientsPtr TAppointment::Recipients() {
  return MakeCom<TRecipients>(TComPtr<TAppointment>(this));
}

// Items with a master id are parts of a series: a stored exception has its own id, while an
// occurrence from GetOccurrence has none.
int TAppointment::RecurrenceState() {
  if (Place().MasterId) return Place().Id ? olApptException : olApptOccurrence;
  return With(icRecurrence).Recurrence ? olApptMaster : olApptNotRecurring;
}

// Reading the rule of a non-recurring item creates a weekly rule on the start's weekday with no
// end, and flags it as changed. This is how GetRecurrencePattern turns an item into a series.
TRecurrenceRule& TAppointment::Rule() {
  TItemData& data = Data();
  if (!data.Recurrence) {
    TRecurrenceRule rule;
    rule.RecurrenceType = olRecursWeekly;
    rule.Interval = 1;
    rule.DayOfWeekMask = 1 << (DateTimeToQDate(Start()).dayOfWeek() % 7);
    rule.EndType = retNoEnd;
    data.Recurrence = rule;
    fPatternChanged = true;
  }
  return *data.Recurrence;
}

IRDORecurrencePatternPtr TAppointment::GetRecurrencePattern() {
  if (Place().MasterId) {
    throw EOutlookError(QStringLiteral("An occurrence has no recurrence pattern of its own"));
  }
  Rule();
  return MakeCom<TRecurrencePattern>(TComPtr<TAppointment>(this));
}

// The cleared flag is set only when a pattern existed, and it lasts until the save. It makes the
// save drop the stored exceptions and hides them from Exceptions, even if a new pattern is created
// in between.
void TAppointment::ClearRecurrencePattern() {
  if (Place().MasterId) {
    throw EOutlookError(QStringLiteral("An occurrence has no recurrence pattern of its own"));
  }
  TItemData& data = Data();
  if (data.Recurrence) fPatternCleared = true;
  data.Recurrence.reset();
  fPatternChanged = false;
}

void TAppointment::BeforeSave(TItemData& AData) {
  // An end equal to the start passes; only an end before the start raises.
  if (AData.EndUtc < AData.StartUtc) {
    throw EOutlookError(QStringLiteral("The end of the appointment lies before its start"));
  }
  AData.DropExceptions = fPatternCleared;
  if (AData.Recurrence)
    RecurrenceRuleText(*AData.Recurrence, UtcToZone(AData.StartUtc, SeriesZone(AData)));
}

// After a save both flags are reset, so GetOccurrence and Exceptions work on the stored series
// again.
void TAppointment::AfterSave() {
  fPatternChanged = false;
  fPatternCleared = false;
}

// A saved row takes its clip range from its own columns. An unsaved item, including a computed
// occurrence, reports its start and end instead. Any other key returns false and is left to the
// caller.
bool TAppointment::SpecialField(const QString& AKey, QVariant& AValue) {
  if (AKey == KeyClipStart) {
    AValue = Place().Id ? With(icClipStart).ClipStartUtc : With(icStartUtc).StartUtc;
    return true;
  }
  if (AKey == KeyClipEnd) {
    AValue = Place().Id ? With(icClipEnd).ClipEndUtc : With(icEndUtc).EndUtc;
    return true;
  }
  return false;
}
