#include "IcsTasks.h"

#include <QStringList>

#include <libical/ical.h>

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

// The lines of one VTODO of the file: its BEGIN line and the lines up to its END.
struct TTaskLines {
  int Begin = 0;
  QList<const TContentLine*> Lines;
};

// The line that a parse error of libical is about: the task's line whose
// property it names, else the task's BEGIN line.
int ErrorLine(const TTaskLines& ATask, const QString& AError) {
  for (const TContentLine* line : ATask.Lines) {
    const QString name = QString::fromLatin1(line->Name);
    if (AError.contains(name + QLatin1Char(' ')) || AError.contains(name + QLatin1Char(':')) ||
        AError.contains(QLatin1Char('\'') + name) || AError.endsWith(name))
      return line->Number;
  }
  return ATask.Begin;
}

class TTaskReader {
 public:
  explicit TTaskReader(IRDOSession* ASession) : fSession(ASession) {}

  void Import(IRDOItems* AItems, icalcomponent* ATodo) {
    auto item = QueryAs<IRDOTaskItem>(AItems->Add(olTaskItem));
    if (!item) throw ECalveroError(QStringLiteral("The folder does not hold tasks"));
    item->SetSubject(IcsWithCrLf(IcsText(icalcomponent_get_summary(ATodo))));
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
                   const TIcsProgress& AProgress) {
  // The structure first, with the lines named; then libical reads the values.
  const QList<TContentLine> lines = ReadContentLines(AText, false);
  CheckNesting(lines);
  QList<TTaskLines> taskLines;
  bool inTask = false;
  for (const TContentLine& line : lines) {
    const QByteArray value = line.Value.trimmed().toUpper();
    if (line.Name == "BEGIN" && value == "VTODO") {
      inTask = true;
      taskLines.append(TTaskLines{line.Number, {}});
    } else if (line.Name == "END" && value == "VTODO") {
      inTask = false;
    } else if (inTask) {
      taskLines.last().Lines << &line;
      // libical reads a number that is none as 0.
      if (line.Name == "PRIORITY" || line.Name == "PERCENT-COMPLETE") {
        bool ok = false;
        line.Value.trimmed().toInt(&ok);
        if (!ok)
          throw ECalveroError(LineError(line.Number, QStringLiteral("%1 is no number: \"%2\"")
                                                         .arg(QString::fromLatin1(line.Name),
                                                              QString::fromUtf8(line.Value))));
      }
    }
  }
  if (lines.isEmpty() || lines.first().Name != "BEGIN" ||
      lines.first().Value.trimmed().toUpper() != "VCALENDAR")
    throw ECalveroError(QStringLiteral("The file is not a calendar file"));
  if (taskLines.isEmpty()) throw ECalveroError(QStringLiteral("The file holds no tasks (VTODO)"));

  icalerror_set_errors_are_fatal(0);
  TIcsComponentPtr root(icalparser_parse_string(AText.constData()));
  if (!root) throw ECalveroError(QStringLiteral("The file is not a calendar file"));
  QList<icalcomponent*> calendars;
  if (icalcomponent_isa(root.get()) == ICAL_XROOT_COMPONENT) {
    for (icalcomponent* c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
         c; c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
      calendars << c;
  } else {
    calendars << root.get();
  }
  QList<icalcomponent*> todos;
  for (icalcomponent* calendar : calendars)
    for (icalcomponent* t = icalcomponent_get_first_component(calendar, ICAL_VTODO_COMPONENT); t;
         t = icalcomponent_get_next_component(calendar, ICAL_VTODO_COMPONENT))
      todos << t;
  if (todos.size() != taskLines.size())
    throw ECalveroError(QStringLiteral("The file is not a calendar file: %1 of its %2 tasks can "
                                       "be read")
                            .arg(todos.size())
                            .arg(taskLines.size()));
  // A value that libical could not read is an error of its line.
  for (qsizetype i = 0; i < todos.size(); ++i) {
    if (icalproperty* error = icalcomponent_get_first_property(todos[i], ICAL_XLICERROR_PROPERTY)) {
      const QString text = IcsText(icalproperty_get_xlicerror(error)).trimmed();
      throw ECalveroError(
          LineError(ErrorLine(taskLines[i], text),
                    QStringLiteral("task %1: %2").arg(IcsComponentName(todos[i]), text)));
    }
  }

  TTaskReader reader(ASession);
  IRDOItemsPtr items = AFolder->Items();
  return ImportAllOrNothing(
      ASession, static_cast<int>(todos.size()),
      [&](int AIndex) { reader.Import(items.get(), todos[AIndex]); }, AProgress);
}
