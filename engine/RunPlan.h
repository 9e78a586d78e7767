#pragma once

#include <QString>

#include "SynchTime.h"

class TSynchItem;

// One action of a run: planned by a dry run, or carried out by a real one.
// Collected only when the manager asks for it.
struct TPlannedAction {
  int Action = 0;       // the row's TSynchItemAction
  QString Name;         // subject (appointments), name (contacts) or title (tasks)
  TDateTime Start = 0;  // appointments: the start; 0 otherwise
  bool operator==(const TPlannedAction&) const = default;
};

// The action of ARow as it stands, named by the side whose data it carries over.
TPlannedAction PlannedAction(const TSynchItem& ARow);
