// Proves, before a run touches the user's data, that the worker can create,
// write, find and delete items in the connection's folder.
#include "CalendarSynchronizer.h"
#include "CalveroError.h"
#include "SynchAppointment.h"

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
}  // namespace

void TCalendarSynchronizer::CheckCalendarAccess() {
  int stage = 0;
  try {
    const TDateTime day = CurrentDay - 100;
    const TDateTime start = day + EncodeTime(10, 20, 0, 0);
    const TDateTime end = day + EncodeTime(16, 55, 0, 0);
    TNameValueList data;
    data.SetValue(QStringLiteral("ID"), QStringLiteral("1"));
    data.SetValue(QStringLiteral("MD5Checksum"), QStringLiteral("xxx"));
    data.SetValue(QStringLiteral("Sensitivity"), QStringLiteral("0"));
    data.SetValue(QStringLiteral("Title"), QStringLiteral("Calvero Test 2"));
    data.SetValue(QStringLiteral("Location"), QString());
    data.SetValue(QStringLiteral("Availability"), QStringLiteral("2"));
    data.SetValue(QStringLiteral("Description"),
                  QStringLiteral("This is a test appointment. Just remove it..."));
    data.SetValue(QStringLiteral("Categories"), QString());
    data.SetValue(QStringLiteral("StartDateTime"), TSynchTime::ToString(start));
    data.SetValue(QStringLiteral("EndDateTime"), TSynchTime::ToString(end));
    data.SetValue(QStringLiteral("Timezone"), QStringLiteral("Europe/Berlin"));
    data.SetValue(QStringLiteral("RecurrenceType"), QString());

    stage = 1;
    IRDOAppointmentItemPtr created =
        QueryAs<IRDOAppointmentItem>(Folder->Items()->Add(olAppointmentItem));
    if (!created) throw EOutlookError(QStringLiteral("No appointment was created"));
    created->SetStartInStartTimeZone(start);
    created->SetEndInEndTimeZone(end);
    created->SetAllDayEvent(false);
    created->SetFlagStatus(0);
    created->Save();
    const QString entryID = created->EntryID();
    IRDOAppointmentItemPtr item = FindAppointment(entryID);
    if (item) {
      stage = 2;
      item->SetSubject(QStringLiteral("Calvero Test 1"));
      item->Save();
      if (item->Subject() == QLatin1String("Calvero Test 1")) {
        stage = 3;
        TSynchAppointment record(data);
        record.UpdateOutlook(true, item.get(), Session.get());
        TSynchAppointment readBack(item.get(), QString(), QString());
        if (readBack.Subject == QLatin1String("Calvero Test 2")) {
          stage = 4;
          item = FindAppointment(entryID);
          if (item) {
            stage = 5;
            item->SetSubject(QStringLiteral("Calvero Deleted"));
            item->Save();
            item->Delete(dfRemove);
            item.reset();
            IRDOAppointmentItemPtr again = FindAppointment(entryID);
            if (!again || !IsInConnectionFolder(again.get())) stage = 0;
          }
        }
      }
    }
  } catch (const std::exception& e) {
    Log(ErrorClassName(e) + QStringLiteral(" error raised during CheckCalendarAccess-") +
        QString::number(stage) + QStringLiteral(": ") + CRLF + ErrorMessage(e));
  }
  if (stage == 0) return;
  SynchStatus = kStageResults[stage].Status;
  Log(QStringLiteral("Outlook Folder ") + FolderID + QLatin1String(kStageResults[stage].Text));
}
