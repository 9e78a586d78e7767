#pragma once

#include "Redemption.h"
#include "SynchData.h"

// The record of one task.
class TSynchTask : public TSynchData {
 public:
  // From an Outlook task. The connection's category is removed from the
  // categories and its marker prefix from the subject.
  TSynchTask(IRDOTaskItem* ITask, const QString& ACategory, const QString& AMarker);
  // From a server entry. Raises EConvertError on an unreadable date.
  explicit TSynchTask(const TNameValueList& AVandoraEntry);

  // Writes the record into the task and saves it. IsNew is not used by tasks.
  void UpdateOutlook(bool IsNew, IRDOTaskItem* ITask) const;
  QString GetVandoraData() const override;

  QString Title;
  QString Description;
  QString Categories;
  TDateTime DueDate = 0;
  TDateTime DateCompleted = 0;  // 0 = not completed
  int PercentComplete = 0;
  int Importance = 1;  // 0 low, 1 normal, 2 high
};
