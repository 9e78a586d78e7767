/*
 * Supplies the task-specific steps of the shared synchronizer: every task in the folder is read
 * with a four-column list, TSynchTask records are built from Outlook items and server entries,
 * server tasks are listed, and records are written back with the connection's category and marker.
 * Every Outlook item passes through AsTask, which raises EOutlookError when the item is not a
 * task. ContentKey lets a task that is new on both sides be paired by its title and due day.
 */
#include "TaskSynchronizer.h"

#include <QDate>

#include "CalveroError.h"
#include "DateTimeValue.h"
#include "FieldCodec.h"
#include "SynchTask.h"
#include "Vandora.h"

namespace {
IRDOTaskItemPtr AsTask(IRDOMail* AItem) {
  IRDOTaskItemPtr task = QueryAs<IRDOTaskItem>(AItem);
  // Raising here makes OutlookRecord and WriteRecord fail on any non-task item.
  if (!task) throw EOutlookError(QStringLiteral("The item is not a task"));
  return task;
}
}  // namespace

TTaskSynchronizer::TTaskSynchronizer() : TSynchronizer(olTaskItem) {}

void TTaskSynchronizer::AnalyzeOutlook() {
  AnalyzeAllItems(QStringLiteral("EntryID, Subject, Categories, LastModificationTime "));
}

std::unique_ptr<TSynchData> TTaskSynchronizer::OutlookRecord(IRDOMail* AItem) {
  return std::make_unique<TSynchTask>(AsTask(AItem).get(), Category, Marker);
}

std::unique_ptr<TSynchData> TTaskSynchronizer::VandoraRecord(const TNameValueList& AEntry) {
  return std::make_unique<TSynchTask>(AEntry);
}

bool TTaskSynchronizer::ListVandoraEntries(TVandoraEntryList& AEntries) {
  return GetTaskEntries(TeamServer, TeamServerType, TeamUseSSL, TeamID, TeamLogin, AEntries,
                        TeamError);
}

QString TTaskSynchronizer::RecordName(TSynchData* ARecord) const {
  return static_cast<TSynchTask*>(ARecord)->Title;
}

void TTaskSynchronizer::WriteRecord(TSynchData* ARecord, bool IsNew, IRDOMail* AItem) {
  auto* record = static_cast<TSynchTask*>(ARecord);
  record->Categories = AddCategory(record->Categories, Category);
  record->Title = AddMarker(RemoveMarker(record->Title, Marker), Marker);
  record->UpdateOutlook(IsNew, AsTask(AItem).get());
}

QString TTaskSynchronizer::ContentKey(const TSynchData* AData) const {
  const auto* record = static_cast<const TSynchTask*>(AData);
  const QString subject = record->Title.trimmed();
  // A blank or whitespace-only title gives an empty key, so the record is never paired by content.
  if (subject.isEmpty()) return {};
  // A zero or no-date due date leaves the date part empty. Only the day is formatted, so two tasks
  // with the same trimmed title and the same due day share a key whatever their times. The 0x1F
  // separator keeps the title text from running into the date digits.
  const bool hasDue = record->DueDate != 0 && !IsNoDate(record->DueDate);
  return subject + QChar(0x1F) +
         (hasDue ? DateTimeToQDate(record->DueDate).toString(QStringLiteral("yyyyMMdd"))
                 : QString());
}
