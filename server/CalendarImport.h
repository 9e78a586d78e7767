#pragma once

#include <QString>

#include "EntryRules.h"

class TServerStore;
struct TTeam;

struct TImportResult {
  TEntryKind Kind = ekCalendar;
  int Stored = 0;
  int Skipped = 0;  // entries the team holds already
  int LeftOut = 0;  // tasks of a file that also holds events
};

// The items of a file as entries of the team, in one transaction: the events
// of a calendar file (with their series and changed occurrences) as calendar
// entries, its tasks as task entries when it holds no events, the contacts of
// an address file (vCard) as contact entries. Each becomes the entry that a
// client would send for it (the file is read into a scratch Outlook store
// first, so the entries carry exactly the client's fields). Entries the team
// holds already (by UID, or a contact's e-mail and name; tasks carry no such
// key, so a second import adds them again) are left out. Raises
// ECalveroError for a file that cannot be read, naming its line where it can.
TImportResult ImportTeamFile(TServerStore& AStore, const TTeam& ATeam, const QString& AFileName);
