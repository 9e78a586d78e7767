/*
 * Turns calendar bytes into libical components and ties each component back to the content lines
 * it came from, so that errors can name a line. ReadIcsFile checks the text's lines first, then
 * lets libical parse it with errors made non-fatal and collects its VCALENDARs. IcsComponents
 * gathers the components of one kind across those calendars, and PairIcsComponents walks the lines
 * to find the same components, raising for a count that differs or for an X-LIC-ERROR property.
 * The small helpers turn libical texts, categories and CLASS into the forms Outlook keeps.
 */
#include "IcsText.h"

#include <QStringList>

#include "CalveroError.h"

QString IcsText(const char* AText) {
  return AText ? QString::fromUtf8(AText) : QString();
}

QString IcsWithCrLf(const QString& AText) {
  // A text with no line break at all is returned as it is, without a copy.
  if (!AText.contains(QLatin1Char('\n')) && !AText.contains(QLatin1Char('\r'))) return AText;
  QString text = AText;
  // CR LF pairs and lone CRs first become LF so that each break is counted once: "a\r\nb\rc"
  // becomes "a\nb\nc" and then "a\r\nb\r\nc". Without this step an existing CR LF would turn into
  // CR CR LF.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
      .replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
}

QString IcsCategories(icalcomponent* AComponent) {
  QStringList categories;
  for (icalproperty* p = icalcomponent_get_first_property(AComponent, ICAL_CATEGORIES_PROPERTY); p;
       p = icalcomponent_get_next_property(AComponent, ICAL_CATEGORIES_PROPERTY)) {
    // Each piece is trimmed and empty pieces are dropped, so "Work, ,Home" plus a second
    // CATEGORIES "Call" gives "Work; Home; Call". Duplicates are kept.
    for (const QString& c : IcsText(icalproperty_get_categories(p)).split(QLatin1Char(',')))
      if (!c.trimmed().isEmpty()) categories << c.trimmed();
  }
  return categories.join(QStringLiteral("; "));
}

int IcsSensitivity(icalcomponent* AComponent) {
  icalproperty* p = icalcomponent_get_first_property(AComponent, ICAL_CLASS_PROPERTY);
  if (!p) return 0;
  const icalproperty_class c = icalproperty_get_class(p);
  // PUBLIC, a missing CLASS and any other value all give 0.
  return c == ICAL_CLASS_PRIVATE ? 2 : c == ICAL_CLASS_CONFIDENTIAL ? 3 : 0;
}

QString IcsComponentName(icalcomponent* AComponent) {
  const QString summary = IcsText(icalcomponent_get_summary(AComponent));
  const QString uid = IcsText(icalcomponent_get_uid(AComponent));
  // An empty UID shows as "-": summary "Call" with no UID gives "Call" (UID -) in quotes as above.
  return QStringLiteral("\"%1\" (UID %2)").arg(summary, uid.isEmpty() ? QStringLiteral("-") : uid);
}

namespace {

// The line that a parse error of libical is about: the component's line
// whose property it names, else the component's BEGIN line.
int ErrorLine(const TIcsComponentLines& AComponent, const QString& AError) {
  // A property name counts as named when the error text has it followed by a space or a colon,
  // after a quote, or at its end. The first line of the component that matches, in line order,
  // wins.
  for (const TContentLine* line : AComponent.Lines) {
    const QString name = QString::fromLatin1(line->Name);
    if (AError.contains(name + QLatin1Char(' ')) || AError.contains(name + QLatin1Char(':')) ||
        AError.contains(QLatin1Char('\'') + name) || AError.endsWith(name))
      return line->Number;
  }
  // No property name found in the error text: the component's BEGIN line is named.
  return AComponent.Begin;
}

}  // namespace

TIcsFile ReadIcsFile(const QByteArray& AText) {
  TIcsFile file;
  // The text is made UTF-8 and its lines are checked before libical sees it, so these faults raise
  // with their own line number.
  file.Text = Utf8FileText(AText, true);
  file.Lines = ReadContentLines(file.Text, false);
  CheckFileBegins(file.Lines, file.Text, "VCALENDAR");
  CheckNesting(file.Lines);
  // With errors non-fatal, libical keeps parsing and records a bad property as an X-LIC-ERROR
  // property in the tree; PairIcsComponents looks for those.
  icalerror_set_errors_are_fatal(0);
  file.Root.reset(icalparser_parse_string(file.Text.constData()));
  // Errors about the file as a whole name its first content line.
  const int first = file.Lines.first().Number;
  if (!file.Root)
    throw ECalveroError(LineError(first, QStringLiteral("the calendar cannot be read")));
  // Several VCALENDARs in one text come back wrapped in an XROOT component; each child VCALENDAR
  // becomes one calendar, in file order. A single VCALENDAR is the root itself.
  if (icalcomponent_isa(file.Root.get()) == ICAL_XROOT_COMPONENT) {
    for (icalcomponent* c =
             icalcomponent_get_first_component(file.Root.get(), ICAL_VCALENDAR_COMPONENT);
         c; c = icalcomponent_get_next_component(file.Root.get(), ICAL_VCALENDAR_COMPONENT))
      file.Calendars << c;
  } else if (icalcomponent_isa(file.Root.get()) == ICAL_VCALENDAR_COMPONENT) {
    file.Calendars << file.Root.get();
  } else {
    throw ECalveroError(LineError(first, QStringLiteral("the file holds no VCALENDAR")));
  }
  return file;
}

QList<icalcomponent*> IcsComponents(const TIcsFile& AFile, icalcomponent_kind AKind) {
  QList<icalcomponent*> components;
  for (icalcomponent* calendar : AFile.Calendars)
    for (icalcomponent* c = icalcomponent_get_first_component(calendar, AKind); c;
         c = icalcomponent_get_next_component(calendar, AKind))
      components << c;
  return components;
}

QList<TIcsComponentLines> PairIcsComponents(const TIcsFile& AFile, icalcomponent_kind AKind,
                                            const QList<icalcomponent*>& AComponents,
                                            const QString& AWhat) {
  const QByteArray kind = icalcomponent_kind_to_string(AKind);
  QList<TIcsComponentLines> result;
  int depth = 0;  // inside a component of the kind: the nesting below it
  for (const TContentLine& line : AFile.Lines) {
    // The value is trimmed and upper-cased, so "BEGIN:vtodo " matches VTODO.
    const bool ofKind = line.Value.trimmed().toUpper() == kind;
    if (depth == 0) {
      if (line.Name == "BEGIN" && ofKind) {
        result.append(TIcsComponentLines{line.Number, {}});
        depth = 1;
      }
      continue;
    }
    // Nested BEGIN and END lines change the depth, so a VALARM's lines, its BEGIN and END
    // included, belong to the task. Trace: BEGIN:VTODO depth 1, SUMMARY kept, BEGIN:VALARM depth 2
    // kept, END:VALARM depth 1 kept, END:VTODO depth 0 left out.
    if (line.Name == "BEGIN") ++depth;
    if (line.Name == "END" && --depth == 0) continue;
    result.last().Lines << &line;
  }
  if (AComponents.size() != result.size()) {
    // The line named is the BEGIN of the component at index AComponents.size(), clamped to the
    // last one: with 3 tasks in the lines and 2 from libical, the message is "2 of the 3 tasks of
    // the file can be read" at the third task's BEGIN.
    const int line = result.isEmpty()
                         ? AFile.Lines.first().Number
                         : result[std::min(AComponents.size(), result.size() - 1)].Begin;
    throw ECalveroError(LineError(line, QStringLiteral("%1 of the %2 %3s of the file can be read")
                                            .arg(AComponents.size())
                                            .arg(result.size())
                                            .arg(AWhat)));
  }
  // With equal counts the pairs go by index; the first component carrying an X-LIC-ERROR raises,
  // naming the line through ErrorLine.
  for (qsizetype i = 0; i < AComponents.size(); ++i) {
    if (icalproperty* error =
            icalcomponent_get_first_property(AComponents[i], ICAL_XLICERROR_PROPERTY)) {
      const QString text = IcsText(icalproperty_get_xlicerror(error)).trimmed();
      throw ECalveroError(LineError(
          ErrorLine(result[i], text),
          QStringLiteral("%1 %2: %3").arg(AWhat, IcsComponentName(AComponents[i]), text)));
    }
  }
  return result;
}
