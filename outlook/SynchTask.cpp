/*
 * Converts tasks between Outlook and the server: one constructor reads an Outlook task, the other
 * a server entry, UpdateOutlook writes a record back into a task, and GetVandoraData renders it as
 * field text. Completion travels only as DateCompleted. When a task is written into Outlook, a
 * real date marks it complete; otherwise its status is reset from PercentComplete, unless the user
 * set it to waiting or deferred.
 */
#include "SynchTask.h"

#include "FieldCodec.h"
#include "SynchTime.h"

namespace {

// Outlook task states that UpdateOutlook leaves alone on a task that is not complete.
constexpr int olTaskNotStarted = 0;
constexpr int olTaskInProgress = 1;
constexpr int olTaskWaiting = 3;
constexpr int olTaskDeferred = 4;

// 0 and the empty date of Outlook (NoDateValue and later) both mean "not completed".
bool IsDate(TDateTime AValue) {
  return AValue > 0 && AValue < NoDateValue;
}

}  // namespace

TSynchTask::TSynchTask(IRDOTaskItem* ITask, const QString& ACategory, const QString& AMarker) {
  OLEntryID = ITask->EntryID();
  OLChecksum = ITask->LastModificationTime();
  Sensitivity = ITask->Sensitivity();
  // The marker belongs to this connection's Outlook folder: other users of the
  // team have their own (or none).
  Title = RemoveMarker(ITask->Subject(), AMarker);
  Description = ITask->Body();
  Categories = ITask->Categories();
  DueDate = ITask->DueDate();
  DateCompleted = ITask->DateCompleted();
  PercentComplete = ITask->PercentComplete();
  Importance = ITask->Importance();
  // Categories was read raw above and is replaced here by the list without the connection's own
  // category, so that category is not sent to the server.
  Categories = RemoveCategory(Categories, ACategory);
}

TSynchTask::TSynchTask(const TNameValueList& AVandoraEntry) {
  ReadServerIdentity(AVandoraEntry);
  Sensitivity = EntryIntLenient(AVandoraEntry, QStringLiteral("Sensitivity"), 0);
  Title = AVandoraEntry.Value(QStringLiteral("Title"));
  Description = AVandoraEntry.Value(QStringLiteral("Description"));
  Categories = AVandoraEntry.Value(QStringLiteral("Categories"));
  DueDate = EntryDateTime(AVandoraEntry, QStringLiteral("DueDate"));
  DateCompleted = EntryDateTime(AVandoraEntry, QStringLiteral("DateCompleted"));
  PercentComplete = EntryIntLenient(AVandoraEntry, QStringLiteral("PercentComplete"), 0);
  // Importance defaults to 1 (normal) when missing or invalid, unlike the other integers, which
  // default to 0.
  Importance = EntryIntLenient(AVandoraEntry, QStringLiteral("Importance"), 1);
}

void TSynchTask::UpdateOutlook(bool IsNew, IRDOTaskItem* ITask) const {
  Q_UNUSED(IsNew);
  ITask->SetSubject(Title);
  ITask->SetBody(Description);
  ITask->SetCategories(Categories);
  ITask->SetDueDate(DueDate);
  ITask->SetImportance(Importance);
  // A completed date of 0 or NoDateValue counts as not completed. MarkComplete comes first, so the
  // server's exact date, set after it, is the one kept.
  if (IsDate(DateCompleted)) {
    ITask->MarkComplete();
    ITask->SetDateCompleted(DateCompleted);
  } else {
    const int status = ITask->Status();
    // Example: a task the user set to Waiting (3) keeps that state, while one In Progress with
    // PercentComplete 0 goes back to Not Started.
    if (status != olTaskWaiting && status != olTaskDeferred)
      ITask->SetStatus(PercentComplete != 0 ? olTaskInProgress : olTaskNotStarted);
    ITask->SetDateCompleted(0);
    ITask->SetComplete(false);
    ITask->SetPercentComplete(PercentComplete);
  }
  ITask->Save();
}

QString TSynchTask::GetVandoraData() const {
  TNameValueList fields;
  fields.SetValue(QStringLiteral("Title"), Title);
  fields.SetValue(QStringLiteral("Description"), Description);
  fields.SetValue(QStringLiteral("Categories"), Categories);
  fields.SetValue(QStringLiteral("DueDate"), DatePart(DueDate));
  fields.SetValue(QStringLiteral("DateCompleted"), DatePart(DateCompleted));
  fields.SetValue(QStringLiteral("PercentComplete"), QString::number(PercentComplete));
  fields.SetValue(QStringLiteral("Importance"), QString::number(Importance));
  return BuildEntry(fields);
}
