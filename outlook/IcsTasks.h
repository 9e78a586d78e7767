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

// The UID of the VTODO that a task was imported from (or exported as), kept as
// a property held by name, so that a second import of the same file leaves
// the task out.
inline const QString DaslTaskUID =
    MapiSchemaNamespace + QStringLiteral("/string/{00020329-0000-0000-C000-000000000046}/TaskUID");

// The UID of a task in a calendar file: the one it was imported with, else one
// made of its entry ID.
QString TaskUID(IRDOMail* ATask);

// Reads the calendar text and adds one task per VTODO to the folder, leaving
// out the tasks whose UID a task of the folder holds already (their number
// goes to ASkipped). With a session of the embedded store all of it is one
// transaction: an error leaves the folder as it was. Raises ECalveroError
// naming the line for a file that cannot be read ("Line 12: ..."). Returns
// the number of tasks added.
int ImportIcsTasks(IRDOSession* ASession, IRDOFolder* AFolder, const QByteArray& AText,
                   const TIcsProgress& AProgress = {}, int* ASkipped = nullptr);

// The tasks of the folder as a calendar text of VTODOs (UTF-8, CR LF lines)
// with what ImportIcsTasks takes over, each with its TaskUID (so that the file
// imported into the same folder adds nothing).
QByteArray ExportIcsTasks(IRDOSession* ASession, IRDOFolder* AFolder,
                          const TIcsProgress& AProgress = {});
