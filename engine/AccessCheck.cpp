// Proves, before a run touches the user's data, that the worker can create,
// write, find and delete items in the connection's folder.
#include <QUuid>

#include "AccessCheckMark.h"
#include "CalendarFilter.h"
#include "CalendarSynchronizer.h"
#include "CalveroError.h"
#include "ContactSynchronizer.h"
#include "GlobalObjectId.h"
#include "SynchAppointment.h"
#include "SynchContact.h"
#include "SynchTask.h"
#include "TaskSynchronizer.h"

namespace {
struct TStageResult {
  TSynchStatus Status;
  const char* Text;
};
const TStageResult kStageResults[] = {
    {ssOk, ""},
    {ssOutlookReadFailed, ": Creation of item failed."},
    {ssOutlookWriteFailed, ": Direct write access failed."},
    {ssOutlookRedemptionFailed, ": Redemption write access failed."},
    {ssOutlookSearchFailed, ": Search of item failed."},
    {ssOutlookDeleteFailed, ": Deletion of an item failed."},
};

// The server-style test record: an entry with ID 1 and checksum "xxx".
TNameValueList TestRecord(std::initializer_list<std::pair<const char*, QString>> AFields) {
  TNameValueList data;
  data.SetValue(QStringLiteral("ID"), QStringLiteral("1"));
  data.SetValue(QStringLiteral("MD5Checksum"), QStringLiteral("xxx"));
  data.SetValue(QStringLiteral("Sensitivity"), QStringLiteral("0"));
  for (const auto& [name, value] : AFields) data.SetValue(QLatin1String(name), value);
  return data;
}

template <class T>
TComPtr<T> As(IRDOMail* AItem) {
  TComPtr<T> item = QueryAs<T>(AItem);
  if (!item) throw EOutlookError(QStringLiteral("The test item is of another type"));
  return item;
}
}  // namespace

void TSynchronizer::RunAccessCheck(const TAccessCheckSteps& ASteps) {
  int stage = 0;
  IRDOMailPtr created;
  // The identity the test item carries from its first save on.
  const QString key =
      ASteps.Key.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces) : ASteps.Key;
  try {
    // Remembered before it exists: a run that ends during the check leaves
    // nothing the next run cannot find again.
    RememberTestItem(key, QString());
    stage = 1;
    created = Folder->Items()->Add(ItemType());
    if (!created) throw EOutlookError(QStringLiteral("No item was created"));
    if (ASteps.Prepare) ASteps.Prepare(created.get());
    MarkAccessCheckItem(created.get(), key);
    created->Save();
    const QString entryID = created->EntryID();
    RememberTestItem(key, entryID);
    IRDOMailPtr item = FindItem(entryID);
    if (item) {
      stage = 2;
      if (ASteps.DirectWrite(item.get())) {
        stage = 3;
        if (ASteps.RecordWrite(item.get())) {
          stage = 4;
          item = FindItem(entryID);
          if (item) {
            stage = 5;
            ASteps.Rename(item.get());
            item->Save();
            item->Delete(dfRemove);
            item.reset();
            IRDOMailPtr again = FindItem(entryID);
            if (!again || !IsInConnectionFolder(again.get())) stage = 0;
          }
        }
      }
    }
  } catch (const std::exception& e) {
    Log(ErrorClassName(e) + QStringLiteral(" error raised during ") + ASteps.Name +
        QLatin1Char('-') + QString::number(stage) + QStringLiteral(": ") + CRLF + ErrorMessage(e));
    // A first save that failed after it had written leaves an item with an ID
    // (contacts and tasks have no other way to find it again).
    try {
      if (stage == 1 && created && !created->EntryID().isEmpty())
        RememberTestItem(key, created->EntryID());
    } catch (const std::exception&) {
      // the remembered key still finds a calendar's test item
    }
  }
  // A check that stopped half-way takes its item away if it can.
  RemoveTestItem();
  if (stage == 0) return;
  SynchStatus = kStageResults[stage].Status;
  Log(QStringLiteral("Outlook Folder ") + FolderID + QLatin1String(kStageResults[stage].Text));
}

void TCalendarSynchronizer::CheckCalendarAccess() {
  const TDateTime day = CurrentDay - 100;
  const TDateTime start = day + EncodeTime(10, 20, 0, 0);
  const TDateTime end = day + EncodeTime(16, 55, 0, 0);
  const TNameValueList data =
      TestRecord({{"Title", QStringLiteral("Calvero Test 2")},
                  {"Location", QString()},
                  {"Availability", QStringLiteral("2")},
                  {"Description", QStringLiteral("This is a test appointment. Just remove it...")},
                  {"Categories", QString()},
                  {"StartDateTime", TSynchTime::ToString(start)},
                  {"EndDateTime", TSynchTime::ToString(end)},
                  {"Timezone", QStringLiteral("Europe/Berlin")},
                  {"RecurrenceType", QString()}});
  TAccessCheckSteps steps;
  steps.Name = QStringLiteral("CheckCalendarAccess");
  // The identity that finds the test item should a run end before its entry
  // ID is remembered.
  steps.Key = NewGlobalObjectID();
  steps.Prepare = [&](IRDOMail* AItem) {
    IRDOAppointmentItemPtr a = As<IRDOAppointmentItem>(AItem);
    a->SetGlobalAppointmentID(steps.Key);
    a->SetStartInStartTimeZone(start);
    a->SetEndInEndTimeZone(end);
    a->SetAllDayEvent(false);
    a->SetFlagStatus(0);
  };
  steps.DirectWrite = [](IRDOMail* AItem) {
    AItem->SetSubject(QStringLiteral("Calvero Test 1"));
    AItem->Save();
    return AItem->Subject() == QLatin1String("Calvero Test 1");
  };
  steps.RecordWrite = [&](IRDOMail* AItem) {
    IRDOAppointmentItemPtr a = As<IRDOAppointmentItem>(AItem);
    TSynchAppointment(data).UpdateOutlook(true, a.get(), Session.get());
    return TSynchAppointment(a.get(), QString(), QString()).Subject ==
           QLatin1String("Calvero Test 2");
  };
  steps.Rename = [](IRDOMail* AItem) { AItem->SetSubject(QStringLiteral("Calvero Deleted")); };
  RunAccessCheck(steps);
}

void TContactSynchronizer::CheckContactAccess() {
  const TNameValueList data =
      TestRecord({{"FirstName", QStringLiteral("Calvero")},
                  {"LastName", QStringLiteral("Test 2")},
                  {"Body", QStringLiteral("This is a test contact. Just remove it...")},
                  {"Categories", QString()}});
  TAccessCheckSteps steps;
  steps.Name = QStringLiteral("CheckContactAccess");
  steps.DirectWrite = [](IRDOMail* AItem) {
    IRDOContactItemPtr c = As<IRDOContactItem>(AItem);
    c->SetFirstName(QStringLiteral("Calvero"));
    c->SetLastName(QStringLiteral("Test 1"));
    c->Save();
    return c->FirstName() == QLatin1String("Calvero") && c->LastName() == QLatin1String("Test 1");
  };
  steps.RecordWrite = [&](IRDOMail* AItem) {
    IRDOContactItemPtr c = As<IRDOContactItem>(AItem);
    TSynchContact(data).UpdateOutlook(true, c.get());
    const TSynchContact readBack(c.get(), QString(), QString());
    return readBack.FirstName == QLatin1String("Calvero") &&
           readBack.LastName == QLatin1String("Test 2");
  };
  steps.Rename = [](IRDOMail* AItem) {
    As<IRDOContactItem>(AItem)->SetLastName(QStringLiteral("Deleted"));
  };
  RunAccessCheck(steps);
}

void TTaskSynchronizer::CheckTaskAccess() {
  const TNameValueList data =
      TestRecord({{"Title", QStringLiteral("Calvero")},
                  {"Description", QStringLiteral("This is a test task. Just remove it...")},
                  {"Categories", QString()}});
  TAccessCheckSteps steps;
  steps.Name = QStringLiteral("CheckTaskAccess");
  steps.DirectWrite = [](IRDOMail* AItem) {
    AItem->SetSubject(QStringLiteral("Calvero"));
    AItem->Save();
    return AItem->Subject() == QLatin1String("Calvero");
  };
  steps.RecordWrite = [&](IRDOMail* AItem) {
    IRDOTaskItemPtr t = As<IRDOTaskItem>(AItem);
    TSynchTask(data).UpdateOutlook(true, t.get());
    return TSynchTask(t.get(), QString(), QString()).Title == QLatin1String("Calvero");
  };
  steps.Rename = [](IRDOMail* AItem) { AItem->SetSubject(QStringLiteral("Deleted")); };
  RunAccessCheck(steps);
}

IRDOMailPtr TCalendarSynchronizer::FindTestItem(const QString& AKey) {
  if (AKey.isEmpty()) return {};
  // Rare (a run ended between saving the test item and remembering its ID):
  // the test day is searched, not the whole folder.
  const TDateTime day = CurrentDay - 100;
  IRDOItemsPtr items = Folder->Items()->Restrict(
      CalendarWindowFilter(DateTimeToQDate(day - 1).toString(QStringLiteral("yyyy-MM-dd")),
                           DateTimeToQDate(day + 1).toString(QStringLiteral("yyyy-MM-dd"))));
  for (int i = 1; i <= items->Count(); ++i) {
    IRDOAppointmentItemPtr item = QueryAs<IRDOAppointmentItem>(items->Item(i));
    if (item && item->GlobalAppointmentID() == AKey) return item;
  }
  return {};
}
