#pragma once

// What the calendar files' readers share: texts of libical and the fields
// that events and tasks carry alike.

#include <QByteArray>
#include <QList>
#include <QString>

#include <libical/ical.h>

#include <memory>

#include "ContentLines.h"

struct TIcsComponentDeleter {
  void operator()(icalcomponent* AComponent) const { icalcomponent_free(AComponent); }
};
using TIcsComponentPtr = std::unique_ptr<icalcomponent, TIcsComponentDeleter>;

// A text of libical (UTF-8; none for null).
QString IcsText(const char* AText);
// Outlook's texts break lines with CR LF; calendar files with LF.
QString IcsWithCrLf(const QString& AText);
// The component's categories (every CATEGORIES property, split at commas),
// joined as Outlook keeps them ("; ").
QString IcsCategories(icalcomponent* AComponent);
// Outlook's sensitivity of the component's CLASS: 2 private, 3 confidential,
// else 0.
int IcsSensitivity(icalcomponent* AComponent);
// The component's summary and UID, as errors name an event or a task.
QString IcsComponentName(icalcomponent* AComponent);

// A calendar file read by libical after its lines were checked: every value
// in UTF-8 (or in the charset its line declares), a first line
// BEGIN:VCALENDAR, BEGIN and END lines that pair up. Raises ECalveroError
// "Line N: ..." otherwise.
struct TIcsFile {
  QByteArray Text;            // the checked text, in UTF-8
  QList<TContentLine> Lines;  // its content lines
  TIcsComponentPtr Root;
  QList<icalcomponent*> Calendars;  // the VCALENDARs of Root, in file order
};
TIcsFile ReadIcsFile(const QByteArray& AText);

// The lines of one component of a calendar file (a VEVENT, a VTODO): its
// BEGIN line and the lines up to its END.
struct TIcsComponentLines {
  int Begin = 0;
  QList<const TContentLine*> Lines;
};
// The components of that kind of the file, in file order, each with its
// lines, paired with libical's components of the kind (in the same order).
// Raises ECalveroError "Line N: ..." for a component that libical did not
// read, and for a property of one that libical could not read (it would be
// left out without a word); AWhat names the kind in the message ("event").
QList<TIcsComponentLines> PairIcsComponents(const TIcsFile& AFile, icalcomponent_kind AKind,
                                            const QList<icalcomponent*>& AComponents,
                                            const QString& AWhat);
// The components of that kind of every calendar of the file, in file order.
QList<icalcomponent*> IcsComponents(const TIcsFile& AFile, icalcomponent_kind AKind);
