/*
 * Turns one synchronization row into a TPlannedAction, taking the name and start from whichever
 * side's data the row carries, for the lists of dry and real runs.
 */
#include "RunPlan.h"

#include "SynchAppointment.h"
#include "SynchContact.h"
#include "SynchList.h"
#include "SynchTask.h"

TPlannedAction PlannedAction(const TSynchItem& ARow) {
  TPlannedAction result;
  result.Action = ARow.Action;
  // The side the change comes from; a deletion names what it removes.
  const bool toOutlook =
      ARow.Action == siaOLInsert || ARow.Action == siaOLUpdate || ARow.Action == siaDuplicated;
  // Actions toward Outlook read the server side's data and others read Outlook's; the other side
  // is the fallback when that one is null.
  TSynchData* data = toOutlook ? ARow.VDData() : ARow.OLData();
  if (!data) data = toOutlook ? ARow.OLData() : ARow.VDData();
  if (const auto* a = dynamic_cast<const TSynchAppointment*>(data)) {
    result.Name = a->Subject;
    result.Start = a->StartDateTime;
  } else if (const auto* c = dynamic_cast<const TSynchContact*>(data)) {
    // Trimming drops the joining space when one name is empty; with both empty the company stands
    // in.
    result.Name = QStringList{c->FirstName, c->LastName}.join(QLatin1Char(' ')).trimmed();
    if (result.Name.isEmpty()) result.Name = c->Company;
  } else if (const auto* t = dynamic_cast<const TSynchTask*>(data)) {
    result.Name = t->Title;
  }
  return result;
}
