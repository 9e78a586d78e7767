#pragma once

// Calendar files (iCalendar, .ics) in and out of an Outlook calendar folder,
// through libical: events with their series, deleted occurrences (EXDATE) and
// changed occurrences (VEVENTs with RECURRENCE-ID).

#include <QByteArray>
#include <QString>

#include <functional>

#include "Redemption.h"

// Called now and then with the number of items done and the number of all
// items (0 while unknown).
using TIcsProgress = std::function<void(int ADone, int ATotal)>;

// Reads the calendar text and adds one appointment per event (with its
// changed and deleted occurrences) to the folder, leaving out the events whose
// UID an appointment of the folder holds already (their number goes to
// ASkipped). With a session of the embedded store all of it is one
// transaction: an error leaves the folder as it was. Raises ECalveroError
// naming the line ("Line 12: ...") for a file that cannot be read, and the
// line and the event for an event that cannot be taken over (a rule Outlook
// cannot hold, say). Returns the number of appointments added.
int ImportIcs(IRDOSession* ASession, IRDOFolder* AFolder, const QByteArray& AText,
              const TIcsProgress& AProgress = {}, int* ASkipped = nullptr);

// The appointments of the folder as a calendar text (UTF-8, CR LF lines), with
// the time-zone definitions of the zones they use.
QByteArray ExportIcs(IRDOSession* ASession, IRDOFolder* AFolder,
                     const TIcsProgress& AProgress = {});
