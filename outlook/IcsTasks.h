#pragma once

// The tasks of a calendar file (VTODO components of an iCalendar .ics) into an
// Outlook task folder, through libical. Only what a task holds is taken over:
// SUMMARY the subject, DESCRIPTION the notes, CATEGORIES, CLASS the
// sensitivity, PRIORITY the importance (1-4 high, 5 normal, 6-9 low), the day
// of DUE the due date, PERCENT-COMPLETE, and COMPLETED or STATUS:COMPLETED a
// completed task (on the day of COMPLETED in this machine's zone, else today);
// STATUS:IN-PROCESS a task in progress. A repeat rule is not taken over (the
// task is its first occurrence).

#include <QByteArray>

#include "IcsCalendar.h"
#include "Redemption.h"

// What a calendar text holds, counted by its BEGIN lines (no parse).
struct TIcsContents {
  int Events = 0;
  int Tasks = 0;
};
TIcsContents IcsContents(const QByteArray& AText);

// Reads the calendar text and adds one task per VTODO to the folder. With a
// session of the embedded store all of it is one transaction: an error leaves
// the folder as it was. Raises ECalveroError naming the line for a file that
// cannot be read ("Line 12: ..."). Returns the number of tasks added.
int ImportIcsTasks(IRDOSession* ASession, IRDOFolder* AFolder, const QByteArray& AText,
                   const TIcsProgress& AProgress = {});
