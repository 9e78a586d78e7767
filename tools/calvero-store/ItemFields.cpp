/*
 * Maps text assignments such as "Start=2025-03-01 09:00" onto appointment, contact and task items
 * through one field table per item type, where each TItemField pairs a getter that renders text
 * with a setter that parses it. ApplyFields matches names while ignoring case, dashes and
 * underscores, and rejects an unknown name before any setter runs. It merges repeated names, then
 * calls the setters in ascending Order, so fields that others depend on (AllDay, TimeZone,
 * Recurrence) are written first. gSession is set only while ApplyFields runs, so the TimeZone
 * setter can reach the session's time-zone list. The parse helpers throw EConvertError naming the
 * field and the accepted forms.
 */
#include "ItemFields.h"

#include <QHash>
#include <QRegularExpression>
#include <QTimeZone>

#include "CalveroError.h"

namespace {

// The session of the running ApplyFields (the time-zone list lives there);
// null outside it.
IRDOSession* gSession = nullptr;

// Sets gSession for one ApplyFields call and clears it again, also on errors.
class TSessionScope {
 public:
  // The destructor also runs during stack unwinding, so a setter that throws still leaves gSession
  // null afterwards.
  explicit TSessionScope(IRDOSession* ASession) { gSession = ASession; }
  ~TSessionScope() { gSession = nullptr; }
  // Copying is disabled so that only one scope object ever clears the pointer.
  TSessionScope(const TSessionScope&) = delete;
  TSessionScope& operator=(const TSessionScope&) = delete;
};

// Table names and given names both pass through here, so "All_Day", "all-day" and "ALLDAY" all
// become "allday" and match the same field.
QString Key(const QString& AName) {
  return AName.toLower().remove(QLatin1Char('-')).remove(QLatin1Char('_'));
}

// The text is trimmed and the bounds are inclusive. Empty or non-numeric text fails toInt. For
// example, Sensitivity "4" against 0..3 throws "expected a number from 0 to 3".
int ParseInt(const QString& AName, const QString& AText, int AMin, int AMax) {
  bool ok = false;
  const int value = AText.trimmed().toInt(&ok);
  if (!ok || value < AMin || value > AMax) {
    throw EConvertError(
        QStringLiteral("Invalid value \"%1\" for %2: expected a number from %3 to %4")
            .arg(AText, AName)
            .arg(AMin)
            .arg(AMax));
  }
  return value;
}

// Only 1/true/yes and 0/false/no are accepted, after trimming and lowercasing. Anything else,
// including empty text, throws.
bool ParseBool(const QString& AName, const QString& AText) {
  const QString t = AText.trimmed().toLower();
  if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes"))
    return true;
  if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no"))
    return false;
  throw EConvertError(
      QStringLiteral("Invalid value \"%1\" for %2: expected true or false").arg(AText, AName));
}

// A value from a list of words or its number.
int ParseChoice(const QString& AName, const QString& AText, const QStringList& AWords,
                const QList<int>& ACodes) {
  // AWords and ACodes are parallel lists. Input may be a word or its code, so for Busy both "busy"
  // and "2" return 2.
  const QString t = AText.trimmed().toLower();
  for (int i = 0; i < AWords.size(); ++i) {
    if (t == AWords[i] || t == QString::number(ACodes[i])) return ACodes[i];
  }
  throw EConvertError(QStringLiteral("Invalid value \"%1\" for %2: expected one of %3")
                          .arg(AText, AName, AWords.join(QStringLiteral(", "))));
}

// This is the reverse of ParseChoice. A code missing from ACodes is shown as its number, for
// example 5 gives "5".
QString ChoiceWord(int ACode, const QStringList& AWords, const QList<int>& ACodes) {
  const int i = ACodes.indexOf(ACode);
  return i >= 0 ? AWords[i] : QString::number(ACode);
}

// The order starts at Sunday so that bit i of a mask is DayWords[i]: sun=1, mon=2, tue=4 … sat=64.
// All seven days together make 127.
const QStringList DayWords = {QStringLiteral("sun"), QStringLiteral("mon"), QStringLiteral("tue"),
                              QStringLiteral("wed"), QStringLiteral("thu"), QStringLiteral("fri"),
                              QStringLiteral("sat")};

// A number is taken as the mask itself (0..127). Otherwise the text is a comma list matched on its
// first three letters, so "Monday,wed" gives 2|8 = 10. Empty text gives 0.
int ParseDays(const QString& AText) {
  bool ok = false;
  const int number = AText.trimmed().toInt(&ok);
  if (ok) {
    if (number < 0 || number > 127)
      throw EConvertError(QStringLiteral("Invalid day mask %1").arg(AText));
    return number;
  }
  int mask = 0;
  for (const QString& part : AText.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const int i = DayWords.indexOf(part.trimmed().toLower().left(3));
    if (i < 0 || part.trimmed().size() < 3) {
      throw EConvertError(
          QStringLiteral("Invalid day \"%1\": expected mon, tue, wed, thu, fri, sat or sun")
              .arg(part.trimmed()));
    }
    mask |= 1 << i;
  }
  return mask;
}

// Bits above 6 are ignored. For example, 10 gives "mon,wed" and 0 gives empty text, which
// ParseDays turns back into 0.
QString DaysText(int AMask) {
  QStringList days;
  for (int i = 0; i < 7; ++i) {
    if (AMask & (1 << i)) days << DayWords[i];
  }
  return days.join(QLatin1Char(','));
}

// Index i of this list pairs with RecurrenceCodes[i], as ParseChoice and ChoiceWord require.
const QStringList RecurrenceWords = {QStringLiteral("daily"),   QStringLiteral("weekly"),
                                     QStringLiteral("monthly"), QStringLiteral("monthnth"),
                                     QStringLiteral("yearly"),  QStringLiteral("yearnth")};
const QList<int> RecurrenceCodes = {olRecursDaily,    olRecursWeekly, olRecursMonthly,
                                    olRecursMonthNth, olRecursYearly, olRecursYearNth};
// "free" to "oof" map in order to BusyCodes 0 to 3.
const QStringList BusyWords = {QStringLiteral("free"), QStringLiteral("tentative"),
                               QStringLiteral("busy"), QStringLiteral("oof")};
const QList<int> BusyCodes = {0, 1, 2, 3};

// Throws when the item does not support interface T, so a setter from the wrong table fails with a
// message instead of using a null pointer.
template <class T>
TComPtr<T> As(IRDOMail* AItem) {
  auto result = QueryAs<T>(AItem);
  if (!result) throw EConvertError(QStringLiteral("The item is not of the expected type"));
  return result;
}

// ---- Recipients

enum class TRecipientKind { Attendee, Resource, Organizer };

// The organizer flag is checked first, so a flagged recipient counts as organizer whatever its
// type. Any non-resource type, required or not, counts as attendee.
TRecipientKind KindOf(IRDORecipient* ARecipient) {
  if (ARecipient->Fields(PR_RECIPIENT_FLAGS).toInt() == recipOrganizer)
    return TRecipientKind::Organizer;
  return ARecipient->Type() == olResource ? TRecipientKind::Resource : TRecipientKind::Attendee;
}

// The recipients collection is 1-based. Each entry is rendered as "Name <address>", or as the name
// alone when there is no address, and joined by "; " so SetRecipients can read the text back.
QString RecipientsText(IRDOMail* AItem, TRecipientKind AKind) {
  QStringList parts;
  IRDORecipientsPtr list = As<IRDOAppointmentItem>(AItem)->Recipients();
  for (int i = 1; i <= list->Count(); ++i) {
    IRDORecipientPtr r = list->Item(i);
    if (KindOf(r.get()) != AKind) continue;
    parts << (r->Address().isEmpty() ? r->Name()
                                     : QStringLiteral("%1 <%2>").arg(r->Name(), r->Address()));
  }
  return parts.join(QStringLiteral("; "));
}

// Replaces every recipient of AKind and leaves the other kinds alone. Each value may hold several
// ';'-separated entries, and an empty value only removes, so "Attendee=" clears all attendees.
void SetRecipients(IRDOMail* AItem, TRecipientKind AKind, const QStringList& AValues) {
  static const QRegularExpression form(QStringLiteral(R"(^\s*(.*?)\s*<([^<>\s]+@[^<>\s]+)>\s*$)"));
  IRDORecipientsPtr list = As<IRDOAppointmentItem>(AItem)->Recipients();
  // Removal runs from the last index down, because Remove(i) shifts the later items and would make
  // a forward loop skip some.
  for (int i = list->Count(); i >= 1; --i) {
    if (KindOf(list->Item(i).get()) == AKind) list->Remove(i);
  }
  for (const QString& value : AValues) {
    for (const QString& entry : value.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      const QString text = entry.trimmed();
      if (text.isEmpty()) continue;
      QString name = text, address;
      const auto match = form.match(text);
      if (match.hasMatch()) {
        name = match.captured(1).isEmpty() ? match.captured(2) : match.captured(1);
        address = match.captured(2);
      } else if (text.contains(QLatin1Char('@'))) {
        address = text;
      }
      IRDORecipientPtr r = list->Add(name);
      r->SetAddress(address);
      // Anything that is not a resource, organizer included, gets the olRequired type. The
      // organizer is marked only by the flag on the next line.
      r->SetType(AKind == TRecipientKind::Resource ? olResource : olRequired);
      if (AKind == TRecipientKind::Organizer) r->SetFields(PR_RECIPIENT_FLAGS, recipOrganizer);
      r->Resolve();
    }
  }
}

// ---- Field tables

TItemField Text(const QString& AName, int AOrder, std::function<QString(IRDOMail*)> AGet,
                std::function<void(IRDOMail*, const QString&)> ASet, const QString& AHelp = {}) {
  // Builds a single-valued field. The help text defaults to "text".
  TItemField f;
  f.Name = AName;
  f.Order = AOrder;
  f.Help = AHelp.isEmpty() ? QStringLiteral("text") : AHelp;
  f.Get = std::move(AGet);
  // The setter receives the whole value list but uses the last entry. ApplyFields always passes at
  // least one value and keeps only the latest value for non-Multi fields.
  f.Set = [ASet](IRDOMail* AItem, const QStringList& AValues) { ASet(AItem, AValues.last()); };
  return f;
}

// ASubject is false for contacts, which therefore get no Subject field. Every common field has
// Order 10.
void AddCommon(QList<TItemField>& AList, bool ASubject) {
  if (ASubject) {
    AList << Text(
        QStringLiteral("Subject"), 10, [](IRDOMail* i) { return i->Subject(); },
        [](IRDOMail* i, const QString& v) { i->SetSubject(v); });
  }
  AList << Text(
      QStringLiteral("Body"), 10, [](IRDOMail* i) { return i->Body(); },
      [](IRDOMail* i, const QString& v) { i->SetBody(v); });
  AList << Text(
      QStringLiteral("Categories"), 10, [](IRDOMail* i) { return i->Categories(); },
      [](IRDOMail* i, const QString& v) { i->SetCategories(v); }, QStringLiteral("\"a; b\""));
  AList << Text(
      QStringLiteral("Sensitivity"), 10,
      [](IRDOMail* i) { return QString::number(i->Sensitivity()); },
      [](IRDOMail* i, const QString& v) {
        i->SetSensitivity(ParseInt(QStringLiteral("Sensitivity"), v, 0, 3));
      },
      QStringLiteral("0-3"));
  AList << Text(
      QStringLiteral("Importance"), 10,
      [](IRDOMail* i) { return QString::number(i->Importance()); },
      [](IRDOMail* i, const QString& v) {
        i->SetImportance(ParseInt(QStringLiteral("Importance"), v, 0, 2));
      },
      QStringLiteral("0 low, 1 normal, 2 high"));
}

// Used by the pattern setters: it throws on a non-recurring appointment. Because Recurrence has
// Order 60 and the pattern fields 61 to 63, giving Recurrence in the same call is applied before
// them.
IRDORecurrencePatternPtr Pattern(IRDOMail* AItem) {
  auto appointment = As<IRDOAppointmentItem>(AItem);
  if (!appointment->IsRecurring()) {
    throw EConvertError(QStringLiteral("The appointment is not recurring: give Recurrence first"));
  }
  return appointment->GetRecurrencePattern();
}

// For getters only. Anything other than a recurrence master, whether an exception or not
// recurring, shows empty text instead of a pattern.
QString PatternValue(IRDOMail* AItem, const std::function<QString(IRDORecurrencePattern*)>& AGet) {
  auto appointment = As<IRDOAppointmentItem>(AItem);
  if (appointment->RecurrenceState() != olApptMaster) return QString();
  return AGet(appointment->GetRecurrencePattern().get());
}

// The orders set the write sequence: plain text fields 10, AllDay 20, TimeZone 30, Start 40, End
// 41, recipients 50, Recurrence 60, pattern fields 61 to 63. Start and End read AllDay and the
// zone, so those must already be set.
QList<TItemField> AppointmentFields() {
  QList<TItemField> f;
  AddCommon(f, true);
  auto a = [](IRDOMail* i) { return As<IRDOAppointmentItem>(i); };
  f << Text(
      QStringLiteral("Location"), 10, [a](IRDOMail* i) { return a(i)->Location(); },
      [a](IRDOMail* i, const QString& v) { a(i)->SetLocation(v); });
  f << Text(
      QStringLiteral("Busy"), 10,
      [a](IRDOMail* i) { return ChoiceWord(a(i)->BusyStatus(), BusyWords, BusyCodes); },
      [a](IRDOMail* i, const QString& v) {
        a(i)->SetBusyStatus(ParseChoice(QStringLiteral("Busy"), v, BusyWords, BusyCodes));
      },
      QStringLiteral("free, tentative, busy, oof"));
  f << Text(
      QStringLiteral("GlobalId"), 10, [a](IRDOMail* i) { return a(i)->GlobalAppointmentID(); },
      [a](IRDOMail* i, const QString& v) {
        // The id must be whole hex byte pairs: "0A1B" passes, while "ABC" and empty text are
        // rejected.
        static const QRegularExpression hex(QStringLiteral("^([0-9A-Fa-f]{2})+$"));
        if (!hex.match(v).hasMatch())
          throw EConvertError(
              QStringLiteral("Invalid global id \"%1\": expected hexadecimal text").arg(v));
        a(i)->SetGlobalAppointmentID(v);
      },
      QStringLiteral("hexadecimal"));
  f << Text(
      QStringLiteral("AllDay"), 20,
      [a](IRDOMail* i) {
        return a(i)->AllDayEvent() ? QStringLiteral("true") : QStringLiteral("false");
      },
      [a](IRDOMail* i, const QString& v) {
        a(i)->SetAllDayEvent(ParseBool(QStringLiteral("AllDay"), v));
      },
      QStringLiteral("true or false"));
  f << Text(
      QStringLiteral("TimeZone"), 30,
      [a](IRDOMail* i) {
        IRDOTimezonePtr zone = a(i)->StartTimeZone();
        return zone ? zone->Name() : QString();
      },
      [a](IRDOMail* i, const QString& v) {
        // Empty text clears both the start and end zone. Otherwise both are set to the same zone.
        auto appointment = a(i);
        QString name = v.trimmed();
        if (name.isEmpty()) {
          appointment->SetStartTimeZone(nullptr);
          appointment->SetEndTimeZone(nullptr);
          return;
        }
        // A name containing '/' is treated as IANA and converted by Qt, for example
        // "Europe/Berlin". A name Qt cannot map becomes empty, which leads to the "Unknown time
        // zone" error naming the original text.
        if (name.contains(QLatin1Char('/'))) {
          name = QString::fromUtf8(QTimeZone::ianaIdToWindowsId(name.toUtf8()));
        }
        IRDOTimezonePtr zone =
            name.isEmpty() ? IRDOTimezonePtr() : gSession->Timezones()->ItemByName(name);
        if (!zone) throw EConvertError(QStringLiteral("Unknown time zone \"%1\"").arg(v));
        appointment->SetStartTimeZone(zone.get());
        appointment->SetEndTimeZone(zone.get());
      },
      QStringLiteral("Windows zone name, e.g. \"W. Europe Standard Time\", or IANA name"));
  f << Text(
      QStringLiteral("Start"), 40,
      [a](IRDOMail* i) {
        auto x = a(i);
        // All-day items use the plain start. Other items use the start in the item's own start
        // zone, as the help text promises.
        return FormatDateTime(x->AllDayEvent() ? x->Start() : x->StartInStartTimeZone());
      },
      [a](IRDOMail* i, const QString& v) {
        auto x = a(i);
        const TDateTime t = ParseDateTime(v);
        // AllDay (20) and TimeZone (30) are already applied by now, so a single call that sets all
        // three picks the right branch and zone.
        if (x->AllDayEvent())
          x->SetStart(t);
        else
          x->SetStartInStartTimeZone(t);
      },
      QStringLiteral("yyyy-mm-dd hh:mm, in the appointment's time zone"));
  f << Text(
      QStringLiteral("End"), 41,
      [a](IRDOMail* i) {
        auto x = a(i);
        return FormatDateTime(x->AllDayEvent() ? x->End() : x->EndInEndTimeZone());
      },
      [a](IRDOMail* i, const QString& v) {
        auto x = a(i);
        const TDateTime t = ParseDateTime(v);
        if (x->AllDayEvent())
          x->SetEnd(t);
        else
          x->SetEndInEndTimeZone(t);
      },
      QStringLiteral("yyyy-mm-dd hh:mm; for all-day items the day after the last day"));
  // Three recipient fields share Order 50 and are Multi, so repeated "Attendee" assignments
  // accumulate instead of replacing each other.
  for (auto [name, kind] : {std::pair{QStringLiteral("Attendee"), TRecipientKind::Attendee},
                            std::pair{QStringLiteral("Resource"), TRecipientKind::Resource},
                            std::pair{QStringLiteral("Organizer"), TRecipientKind::Organizer}}) {
    TItemField r;
    r.Name = name;
    r.Order = 50;
    r.Multi = true;
    r.Help = QStringLiteral("\"Name <address>\"; repeat or separate by ';'");
    r.Get = [kind](IRDOMail* i) { return RecipientsText(i, kind); };
    r.Set = [kind](IRDOMail* i, const QStringList& v) { SetRecipients(i, kind, v); };
    f << r;
  }
  f << Text(
      QStringLiteral("Recurrence"), 60,
      [a](IRDOMail* i) {
        auto x = a(i);
        // An exception occurrence reports "exception" rather than a type, and a non-master item
        // reports "none".
        if (x->RecurrenceState() == olApptException) return QStringLiteral("exception");
        if (x->RecurrenceState() != olApptMaster) return QStringLiteral("none");
        return ChoiceWord(x->GetRecurrencePattern()->RecurrenceType(), RecurrenceWords,
                          RecurrenceCodes);
      },
      [a](IRDOMail* i, const QString& v) {
        auto x = a(i);
        // "none" is handled before ParseChoice and clears the pattern. Any other word is written
        // as the pattern's recurrence type.
        if (v.trimmed().compare(QLatin1String("none"), Qt::CaseInsensitive) == 0) {
          x->ClearRecurrencePattern();
          return;
        }
        const int type = ParseChoice(QStringLiteral("Recurrence"), v,
                                     RecurrenceWords + QStringList{QStringLiteral("none")},
                                     RecurrenceCodes + QList<int>{-1});
        x->GetRecurrencePattern()->SetRecurrenceType(type);
      },
      QStringLiteral("none, daily, weekly, monthly, monthnth, yearly, yearnth"));
  // Shared builder for integer pattern fields. The getter shows 0 as empty text, and the setter
  // requires a recurring item and checks the range, whose bounds also form the help text, for
  // example "1-999".
  auto patternInt = [&f](const QString& AName, int AOrder, int AMin, int AMax,
                         std::function<int(IRDORecurrencePattern*)> AGet,
                         std::function<void(IRDORecurrencePattern*, int)> ASet) {
    f << Text(
        AName, AOrder,
        [AGet](IRDOMail* i) {
          return PatternValue(i, [AGet](IRDORecurrencePattern* p) {
            const int value = AGet(p);
            return value ? QString::number(value) : QString();
          });
        },
        [AName, AMin, AMax, ASet](IRDOMail* i, const QString& v) {
          ASet(Pattern(i).get(), ParseInt(AName, v, AMin, AMax));
        },
        QStringLiteral("%1-%2").arg(AMin).arg(AMax));
  };
  // PatternStart (61) is written before Interval, Instance, Days, DayOfMonth and Month (62), and
  // those before the end fields (63).
  f << Text(
      QStringLiteral("PatternStart"), 61,
      [](IRDOMail* i) {
        return PatternValue(
            i, [](IRDORecurrencePattern* p) { return FormatDate(p->PatternStartDate()); });
      },
      [](IRDOMail* i, const QString& v) { Pattern(i)->SetPatternStartDate(ParseDateTime(v)); },
      QStringLiteral("yyyy-mm-dd"));
  patternInt(
      QStringLiteral("Interval"), 62, 1, 999,
      [](IRDORecurrencePattern* p) { return p->Interval(); },
      [](IRDORecurrencePattern* p, int v) { p->SetInterval(v); });
  patternInt(
      QStringLiteral("Instance"), 62, 1, 5, [](IRDORecurrencePattern* p) { return p->Instance(); },
      [](IRDORecurrencePattern* p, int v) { p->SetInstance(v); });
  f << Text(
      QStringLiteral("Days"), 62,
      [](IRDOMail* i) {
        return PatternValue(i,
                            [](IRDORecurrencePattern* p) { return DaysText(p->DayOfWeekMask()); });
      },
      [](IRDOMail* i, const QString& v) { Pattern(i)->SetDayOfWeekMask(ParseDays(v)); },
      QStringLiteral("mon,wed,... or the day mask"));
  patternInt(
      QStringLiteral("DayOfMonth"), 62, 1, 31,
      [](IRDORecurrencePattern* p) { return p->DayOfMonth(); },
      [](IRDORecurrencePattern* p, int v) { p->SetDayOfMonth(v); });
  patternInt(
      QStringLiteral("Month"), 62, 1, 12, [](IRDORecurrencePattern* p) { return p->MonthOfYear(); },
      [](IRDORecurrencePattern* p, int v) { p->SetMonthOfYear(v); });
  // Count, Until and NoEnd share Order 63, so the stable sort keeps the order in which they were
  // first given. The getters show only the value matching the pattern's current end type.
  f << Text(
      QStringLiteral("Count"), 63,
      [](IRDOMail* i) {
        return PatternValue(i, [](IRDORecurrencePattern* p) {
          return p->EndType() == retAfterCount ? QString::number(p->Occurrences()) : QString();
        });
      },
      [](IRDOMail* i, const QString& v) {
        Pattern(i)->SetOccurrences(ParseInt(QStringLiteral("Count"), v, 1, 999));
      },
      QStringLiteral("number of occurrences"));
  f << Text(
      QStringLiteral("Until"), 63,
      [](IRDOMail* i) {
        return PatternValue(i, [](IRDORecurrencePattern* p) {
          return p->EndType() == retByDate ? FormatDate(p->PatternEndDate()) : QString();
        });
      },
      [](IRDOMail* i, const QString& v) { Pattern(i)->SetPatternEndDate(ParseDateTime(v)); },
      QStringLiteral("yyyy-mm-dd, the last day"));
  f << Text(
      QStringLiteral("NoEnd"), 63,
      [](IRDOMail* i) {
        return PatternValue(i, [](IRDORecurrencePattern* p) {
          return p->NoEndDate() ? QStringLiteral("true") : QString();
        });
      },
      [](IRDOMail* i, const QString& v) {
        Pattern(i)->SetNoEndDate(ParseBool(QStringLiteral("NoEnd"), v));
      },
      QStringLiteral("true or false"));
  return f;
}

QList<TItemField> ContactFields() {
  QList<TItemField> f;
  auto c = [](IRDOMail* i) { return As<IRDOContactItem>(i); };
// Each property name in CALVERO_CONTACT_TEXT_PROPERTIES becomes a text field whose getter calls
// Name() and whose setter calls SetName(), for example Set##Name.
#define CALVERO_CONTACT_FIELD(Name)                                         \
  f << Text(                                                                \
      QStringLiteral(#Name), 10, [c](IRDOMail* i) { return c(i)->Name(); }, \
      [c](IRDOMail* i, const QString& v) { c(i)->Set##Name(v); });
  CALVERO_CONTACT_TEXT_PROPERTIES(CALVERO_CONTACT_FIELD)
#undef CALVERO_CONTACT_FIELD
  const QString dasl[] = {DaslEmail1EX, DaslEmail2EX, DaslEmail3EX};
  // The three Exchange e-mail fields read and write a raw property by its DASL name. Empty text is
  // written as an empty QVariant, not as an empty string.
  for (int n = 0; n < 3; ++n) {
    const QString name = dasl[n];
    f << Text(
        QStringLiteral("Email%1Exchange").arg(n + 1), 10,
        [name](IRDOMail* i) { return i->Fields(name).toString(); },
        [name](IRDOMail* i, const QString& v) {
          i->SetFields(name, v.isEmpty() ? QVariant() : QVariant(v));
        },
        QStringLiteral("address read when the address type is EX"));
  }
  f << Text(
      QStringLiteral("BusinessAddress"), 20, [c](IRDOMail* i) { return c(i)->BusinessAddress(); },
      [c](IRDOMail* i, const QString& v) { c(i)->SetBusinessAddress(v); },
      QStringLiteral("the whole address"));
  f << Text(
      QStringLiteral("HomeAddress"), 20, [c](IRDOMail* i) { return c(i)->HomeAddress(); },
      [c](IRDOMail* i, const QString& v) { c(i)->SetHomeAddress(v); },
      QStringLiteral("the whole address"));
  f << Text(
      QStringLiteral("OtherAddress"), 20, [c](IRDOMail* i) { return c(i)->OtherAddress(); },
      [c](IRDOMail* i, const QString& v) { c(i)->SetOtherAddress(v); },
      QStringLiteral("the whole address"));
  f << Text(
      QStringLiteral("SelectedMailingAddress"), 30,
      [c](IRDOMail* i) { return QString::number(c(i)->SelectedMailingAddress()); },
      [c](IRDOMail* i, const QString& v) {
        c(i)->SetSelectedMailingAddress(
            ParseInt(QStringLiteral("SelectedMailingAddress"), v, 0, 3));
      },
      QStringLiteral("0 none, 1 home, 2 business, 3 other"));
  // Empty text stores 0 instead of going through ParseDateTime, which would reject it.
  f << Text(
      QStringLiteral("Birthday"), 10, [c](IRDOMail* i) { return FormatDate(c(i)->Birthday()); },
      [c](IRDOMail* i, const QString& v) { c(i)->SetBirthday(v.isEmpty() ? 0 : ParseDateTime(v)); },
      QStringLiteral("yyyy-mm-dd"));
  // The common fields come last here and without Subject. They still sort by their Order of 10
  // when applied.
  AddCommon(f, false);
  return f;
}

QList<TItemField> TaskFields() {
  QList<TItemField> f;
  AddCommon(f, true);
  auto t = [](IRDOMail* i) { return As<IRDOTaskItem>(i); };
  f << Text(
      QStringLiteral("Due"), 20, [t](IRDOMail* i) { return FormatDate(t(i)->DueDate()); },
      [t](IRDOMail* i, const QString& v) { t(i)->SetDueDate(v.isEmpty() ? 0 : ParseDateTime(v)); },
      QStringLiteral("yyyy-mm-dd"));
  f << Text(
      QStringLiteral("Status"), 20, [t](IRDOMail* i) { return QString::number(t(i)->Status()); },
      [t](IRDOMail* i, const QString& v) {
        t(i)->SetStatus(ParseInt(QStringLiteral("Status"), v, 0, 4));
      },
      QStringLiteral("0 not started, 1 in progress, 2 complete, 3 waiting, 4 deferred"));
  f << Text(
      QStringLiteral("Percent"), 21,
      [t](IRDOMail* i) { return QString::number(t(i)->PercentComplete()); },
      [t](IRDOMail* i, const QString& v) {
        t(i)->SetPercentComplete(ParseInt(QStringLiteral("Percent"), v, 0, 100));
      },
      QStringLiteral("0-100"));
  // Order 22 puts Complete after Status (20) and Percent (21). true calls MarkComplete, and false
  // clears both the flag and the completion date.
  f << Text(
      QStringLiteral("Complete"), 22,
      [t](IRDOMail* i) {
        return t(i)->Complete() ? QStringLiteral("true") : QStringLiteral("false");
      },
      [t](IRDOMail* i, const QString& v) {
        if (ParseBool(QStringLiteral("Complete"), v)) {
          t(i)->MarkComplete();
        } else {
          t(i)->SetComplete(false);
          t(i)->SetDateCompleted(0);
        }
      },
      QStringLiteral("true marks the task complete"));
  // Order 23 means an explicit completion date is written after Complete and replaces the date
  // Complete left.
  f << Text(
      QStringLiteral("Completed"), 23,
      [t](IRDOMail* i) { return FormatDate(t(i)->DateCompleted()); },
      [t](IRDOMail* i, const QString& v) {
        t(i)->SetDateCompleted(v.isEmpty() ? 0 : ParseDateTime(v));
      },
      QStringLiteral("yyyy-mm-dd"));
  return f;
}

}  // namespace

// Matching ignores case, and -1 marks an unknown word. ItemTypeWord is the reverse and answers
// "item" for unknown types.
int ItemTypeOfWord(const QString& AWord) {
  const QString w = AWord.toLower();
  if (w == QLatin1String("appointment")) return olAppointmentItem;
  if (w == QLatin1String("contact")) return olContactItem;
  if (w == QLatin1String("task")) return olTaskItem;
  return -1;
}

QString ItemTypeWord(int AItemType) {
  switch (AItemType) {
    case olAppointmentItem:
      return QStringLiteral("appointment");
    case olContactItem:
      return QStringLiteral("contact");
    case olTaskItem:
      return QStringLiteral("task");
    default:
      return QStringLiteral("item");
  }
}

// All three tables are built together on the first call, as function-local statics, and returned
// by reference. An unknown type gets the empty list, so ApplyFields reports every name as unknown
// for it.
const QList<TItemField>& FieldsOf(int AItemType) {
  static const QList<TItemField> appointments = AppointmentFields();
  static const QList<TItemField> contacts = ContactFields();
  static const QList<TItemField> tasks = TaskFields();
  static const QList<TItemField> none;
  switch (AItemType) {
    case olAppointmentItem:
      return appointments;
    case olContactItem:
      return contacts;
    case olTaskItem:
      return tasks;
    default:
      return none;
  }
}

// The session scope is set up first so the TimeZone setter can use gSession. Names are resolved in
// a first pass, and writing starts only after every name is known.
void ApplyFields(IRDOSession* ASession, IRDOMail* AItem, const TAssignments& AAssignments) {
  const TSessionScope scope(ASession);
  const QList<TItemField>& fields = FieldsOf(AItem->ItemType());
  QHash<QString, const TItemField*> byKey;
  for (const TItemField& f : fields) byKey.insert(Key(f.Name), &f);
  // Check every name first, then write in the fields' order.
  QList<QPair<const TItemField*, QStringList>> work;
  for (const auto& [name, value] : AAssignments) {
    const TItemField* field = byKey.value(Key(name));
    if (!field) {
      throw EConvertError(QStringLiteral("Unknown field \"%1\" for %2s")
                              .arg(name, ItemTypeWord(AItem->ItemType())));
    }
    // A linear search keeps work in the order of each field's first appearance, which the stable
    // sort below preserves among equal Orders.
    auto it =
        std::find_if(work.begin(), work.end(), [field](const auto& w) { return w.first == field; });
    if (it == work.end()) {
      work.append({field, {value}});
    } else if (field->Multi) {
      it->second.append(value);
    } else {
      // A later single value replaces the earlier one, so "Busy=free Busy=busy" writes only busy.
      it->second = QStringList{value};
    }
  }
  std::stable_sort(work.begin(), work.end(),
                   [](const auto& A, const auto& B) { return A.first->Order < B.first->Order; });
  // A setter may throw partway through. Fields written before it stay changed on AItem, because
  // nothing is undone here.
  for (const auto& [field, values] : work) field->Set(AItem, values);
}

// Converting with Qt::UTC keeps the stored value unshifted, and a no-date value gives empty text,
// as in the other formatters.
QString FormatDateTime(TDateTime AValue) {
  if (IsNoDate(AValue)) return QString();
  return DateTimeToQDateTime(AValue, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString FormatDate(TDateTime AValue) {
  if (IsNoDate(AValue)) return QString();
  return DateTimeToQDateTime(AValue, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd"));
}

QString FormatStamp(TDateTime AValue) {
  if (IsNoDate(AValue)) return QString();
  return DateTimeToQDateTime(AValue, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

// Throws an error listing both accepted forms when the text cannot be parsed.
TDateTime ParseDateTime(const QString& AText) {
  if (const auto value = TryParseIsoDateTime(AText, true)) return *value;
  throw EConvertError(
      QStringLiteral("Invalid date \"%1\": expected yyyy-mm-dd or yyyy-mm-dd hh:mm").arg(AText));
}
