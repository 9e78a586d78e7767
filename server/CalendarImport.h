#pragma once

#include <QString>

class TServerStore;
struct TTeam;

// The events of a calendar file as calendar entries of the team, in one
// transaction: each event with its series and changed occurrences becomes the
// entry that a client would send for it (the file is read into a scratch
// Outlook store first, so the entries carry exactly the client's fields).
// Entries whose UID the team holds already are left out. Returns the number
// of entries stored; raises ECalveroError for a file that cannot be read.
int ImportCalendarFile(TServerStore& AStore, const TTeam& ATeam, const QString& AFileName,
                       int* ASkipped = nullptr);
