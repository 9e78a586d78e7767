#include "IcsTasks.h"

#include <QSet>
#include <QStringList>

#include <libical/ical.h>

#include <cstdlib>
#include <memory>

#include "CalveroError.h"
#include "ContentLines.h"
#include "DateTimeValue.h"
#include "IcsText.h"
#include "ImportBatch.h"

namespace {

// Outlook task states.
constexpr int olTaskNotStarted = 0;
constexpr int olTaskInProgress = 1;

class TTaskReader {
 public:
  explicit TTaskReader(IRDOSession* ASession) : fSession(ASession) {}

  void Import(IRDOItems* AItems, icalcomponent* ATodo) {
    auto item = QueryAs<IRDOTaskItem>(AItems->Add(olTaskItem));
    if (!item) throw ECalveroError(QStringLiteral("The folder does not hold tasks"));
    item->SetSubject(IcsWithCrLf(IcsText(icalcomponent_get_summary(ATodo))));
    const QString uid = IcsText(icalcomponent_get_uid(ATodo));
    if (!uid.isEmpty()) item->SetFields(DaslTaskUID, uid);
    item->SetBody(IcsWithCrLf(IcsText(icalcomponent_get_description(ATodo))));
    item->SetCategories(IcsCategories(ATodo));
    item->SetSensitivity(IcsSensitivity(ATodo));
    int importance = 1;
    if (icalproperty* p = icalcomponent_get_first_property(ATodo, ICAL_PRIORITY_PROPERTY)) {
      const int priority = icalproperty_get_priority(p);
      importance = priority >= 1 && priority <= 4 ? 2 : priority >= 6 ? 0 : 1;
    }
    item->SetImportance(importance);
    if (icalproperty* p = icalcomponent_get_first_property(ATodo, ICAL_DUE_PROPERTY)) {
      const icaltimetype due = icalproperty_get_due(p);
      if (!icaltime_is_null_time(due)) item->SetDueDate(EncodeDate(due.year, due.month, due.day));
    }
    int percent = 0;
    if (icalproperty* p = icalcomponent_get_first_property(ATodo, ICAL_PERCENTCOMPLETE_PROPERTY))
      percent = qBound(0, icalproperty_get_percentcomplete(p), 100);
    const icalproperty_status status = icalcomponent_get_status(ATodo);
    icalproperty* completed = icalcomponent_get_first_property(ATodo, ICAL_COMPLETED_PROPERTY);
    if (completed || status == ICAL_STATUS_COMPLETED) {
      item->MarkComplete();
      if (completed) item->SetDateCompleted(CompletedDay(icalproperty_get_completed(completed)));
    } else {
      item->SetStatus(status == ICAL_STATUS_INPROCESS || percent > 0 ? olTaskInProgress
                                                                     : olTaskNotStarted);
      item->SetPercentComplete(percent);
    }
    item->Save();
  }

 private:
  // The day of a completion time: UTC times in this machine's zone.
  TDateTime CompletedDay(const icaltimetype& ATime) {
    if (ATime.is_date || !icaltime_is_utc(ATime))
      return EncodeDate(ATime.year, ATime.month, ATime.day);
    if (!fLocal) fLocal = fSession->Timezones()->CurrentTimeZone();
    const TDateTime local = fLocal->UtcToLocalTime(EncodeDateTime(
        ATime.year, ATime.month, ATime.day, ATime.hour, ATime.minute, ATime.second, 0));
    return DateOf(local);
  }

  IRDOSession* fSession;
  IRDOTimezonePtr fLocal;
};

}  // namespace

QString TaskUID(IRDOMail* ATask) {
  const QString uid = ATask->Fields(DaslTaskUID).toString();
  return uid.isEmpty() ? ATask->EntryID() + QStringLiteral("@calvero-store") : uid;
}

TIcsContents IcsContents(const QByteArray& AText) {
  TIcsContents result;
  qsizetype pos = 0;
  while (pos < AText.size()) {
    qsizetype end = AText.indexOf('\n', pos);
    if (end < 0) end = AText.size();
    const QByteArray line = AText.mid(pos, end - pos).trimmed().toUpper();
    if (line == "BEGIN:VEVENT") ++result.Events;
    if (line == "BEGIN:VTODO") ++result.Tasks;
    pos = end + 1;
  }
  return result;
}

int ImportIcsTasks(IRDOSession* ASession, IRDOFolder* AFolder, const QByteArray& AText,
                   const TIcsProgress& AProgress, int* ASkipped) {
  const TIcsFile file = ReadIcsFile(AText);
  const QList<icalcomponent*> todos = IcsComponents(file, ICAL_VTODO_COMPONENT);
  const QList<TIcsComponentLines> lines =
      PairIcsComponents(file, ICAL_VTODO_COMPONENT, todos, QStringLiteral("task"));
  if (todos.isEmpty()) throw ECalveroError(QStringLiteral("The file holds no tasks (VTODO)"));
  // libical reads a number that is none as 0.
  for (const TIcsComponentLines& task : lines)
    for (const TContentLine* line : task.Lines)
      if (line->Name == "PRIORITY" || line->Name == "PERCENT-COMPLETE") {
        bool ok = false;
        line->Value.trimmed().toInt(&ok);
        if (!ok)
          throw ECalveroError(LineError(line->Number, QStringLiteral("%1 is no number: \"%2\"")
                                                          .arg(QString::fromLatin1(line->Name),
                                                               QString::fromUtf8(line->Value))));
      }

  // The tasks whose UID the folder holds already are left out.
  QSet<QString> held;
  {
    IRDOItemsPtr items = AFolder->Items();
    const int count = items->Count();
    for (int i = 1; i <= count; ++i)
      if (IRDOMailPtr item = items->Item(i)) held.insert(TaskUID(item.get()));
  }
  QList<icalcomponent*> added;
  for (icalcomponent* todo : todos)
    if (!held.contains(IcsText(icalcomponent_get_uid(todo)))) added << todo;
  if (ASkipped) *ASkipped = static_cast<int>(todos.size() - added.size());

  TTaskReader reader(ASession);
  IRDOItemsPtr items = AFolder->Items();
  return ImportAllOrNothing(
      ASession, static_cast<int>(added.size()),
      [&](int AIndex) { reader.Import(items.get(), added[AIndex]); }, AProgress);
}

namespace {

icaltimetype IcalDate(TDateTime AValue) {
  const TDateTimeParts p = DecodeDateTime(AValue);
  icaltimetype t = icaltime_null_time();
  t.year = p.Year;
  t.month = p.Month;
  t.day = p.Day;
  t.is_date = 1;
  return t;
}

icaltimetype IcalUtc(TDateTime AUtc) {
  const TDateTimeParts p = DecodeDateTime(AUtc);
  icaltimetype t = icaltime_null_time();
  t.year = p.Year;
  t.month = p.Month;
  t.day = p.Day;
  t.hour = p.Hour;
  t.minute = p.Minute;
  t.second = p.Second;
  t.zone = icaltimezone_get_utc_timezone();
  return t;
}

// Calendar texts break lines with LF.
QByteArray WithLf(const QString& AText) {
  QString text = AText;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), '\n');
  return text.toUtf8();
}

}  // namespace

QByteArray ExportIcsTasks(IRDOSession* ASession, IRDOFolder* AFolder,
                          const TIcsProgress& AProgress) {
  icalerror_set_errors_are_fatal(0);
  TIcsComponentPtr calendar(icalcomponent_new_vcalendar());
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar.get(),
                             icalproperty_new_prodid("-//Calvero//calvero-store//EN"));
  IRDOTimezonePtr local = ASession->Timezones()->CurrentTimeZone();
  IRDOItemsPtr items = AFolder->Items();
  const int total = items->Count();
  for (int i = 1; i <= total; ++i) {
    if (auto task = QueryAs<IRDOTaskItem>(items->Item(i))) {
      icalcomponent* todo = icalcomponent_new_vtodo();
      icalcomponent_add_property(todo,
                                 icalproperty_new_uid(TaskUID(task.get()).toUtf8().constData()));
      icalcomponent_add_property(
          todo,
          icalproperty_new_dtstamp(IcalUtc(local->LocalTimeToUtc(task->LastModificationTime()))));
      icalcomponent_add_property(todo,
                                 icalproperty_new_summary(WithLf(task->Subject()).constData()));
      if (!task->Body().isEmpty())
        icalcomponent_add_property(todo,
                                   icalproperty_new_description(WithLf(task->Body()).constData()));
      for (const QString& c : task->Categories().split(QLatin1Char(';')))
        if (!c.trimmed().isEmpty())
          icalcomponent_add_property(todo,
                                     icalproperty_new_categories(c.trimmed().toUtf8().constData()));
      if (task->Sensitivity() == 2 || task->Sensitivity() == 3)
        icalcomponent_add_property(
            todo, icalproperty_new_class(task->Sensitivity() == 2 ? ICAL_CLASS_PRIVATE
                                                                  : ICAL_CLASS_CONFIDENTIAL));
      if (task->Importance() != 1)
        icalcomponent_add_property(todo,
                                   icalproperty_new_priority(task->Importance() == 2 ? 1 : 9));
      if (!IsNoDate(task->DueDate()))
        icalcomponent_add_property(todo, icalproperty_new_due(IcalDate(task->DueDate())));
      if (task->Complete()) {
        icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_COMPLETED));
        icalcomponent_add_property(todo, icalproperty_new_percentcomplete(100));
        // The day of completion, as its first moment here.
        if (!IsNoDate(task->DateCompleted()))
          icalcomponent_add_property(todo, icalproperty_new_completed(IcalUtc(local->LocalTimeToUtc(
                                               DateOf(task->DateCompleted())))));
      } else {
        icalcomponent_add_property(todo, icalproperty_new_status(task->Status() == olTaskInProgress
                                                                     ? ICAL_STATUS_INPROCESS
                                                                     : ICAL_STATUS_NEEDSACTION));
        if (task->PercentComplete() > 0)
          icalcomponent_add_property(todo,
                                     icalproperty_new_percentcomplete(task->PercentComplete()));
      }
      icalcomponent_add_component(calendar.get(), todo);
    }
    if (AProgress && (i % 1000 == 0 || i == total)) AProgress(i, total);
  }
  char* text = icalcomponent_as_ical_string_r(calendar.get());
  QByteArray result(text);
  std::free(text);
  return result;
}
