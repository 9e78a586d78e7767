#include "CalendarImport.h"

#include <QFile>
#include <QTemporaryDir>

#include "CalveroError.h"
#include "EntryRules.h"
#include "IcsCalendar.h"
#include "RedemptionLoader.h"
#include "ServerStore.h"
#include "SynchAppointment.h"

int ImportCalendarFile(TServerStore& AStore, const TTeam& ATeam, const QString& AFileName,
                       int* ASkipped) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw ECalveroError(
        QStringLiteral("Cannot read \"%1\": %2").arg(AFileName, file.errorString()));
  const QByteArray text = file.readAll();

  QTemporaryDir scratch;
  if (!scratch.isValid())
    throw ECalveroError(
        QStringLiteral("Cannot make a scratch folder: %1").arg(scratch.errorString()));
  std::vector<TNameValueList> entries;
  {
    IRDOSessionPtr session = RedemptionLoader().new_RDOSession();
    session->Logon(scratch.filePath(QStringLiteral("import.sqlite")));
    IRDOFolderPtr calendar = session->GetDefaultFolder(olFolderCalendar);
    ImportIcs(session.get(), calendar.get(), text);
    IRDOItemsPtr items = calendar->Items();
    const int count = items->Count();
    entries.reserve(static_cast<size_t>(count));
    for (int i = 1; i <= count; ++i) {
      auto item = QueryAs<IRDOAppointmentItem>(items->Item(i));
      if (!item) continue;
      const TSynchAppointment record(item.get(), QString(), QString());
      entries.push_back(PrepareFields(ekCalendar, record.GetVandoraData()));
    }
    session->Logoff();
  }
  TAccess access;
  access.String = ATeam.DefaultAccess;
  const std::vector<TWriteResult> results =
      AStore.InsertEntries(ATeam.Id, ekCalendar, 0, entries, access);
  int stored = 0;
  for (const TWriteResult& result : results)
    if (result.Status == wsStored) ++stored;
  if (ASkipped) *ASkipped = static_cast<int>(results.size()) - stored;
  return stored;
}
