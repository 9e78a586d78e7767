/*
 * Turns a calendar, task or vCard file into entries of one team. The file kind is chosen first,
 * with the vCard test taking priority over the event and task counts. The file is then imported
 * into a scratch store inside a temporary folder, and each resulting item is read back as the
 * field text a client would send. All of these go to TServerStore::InsertEntries with the team's
 * default access, and the per-entry results are counted as stored or skipped.
 */
#include "CalendarImport.h"

#include <QFile>
#include <QTemporaryDir>

#include "CalveroError.h"
#include "ContentLines.h"
#include "IcsCalendar.h"
#include "IcsTasks.h"
#include "RedemptionLoader.h"
#include "ServerStore.h"
#include "SynchAppointment.h"
#include "SynchContact.h"
#include "SynchTask.h"
#include "VCardFile.h"

namespace {

// The server's field text of an Outlook item, as the client sends it.
QString VandoraData(TEntryKind AKind, IRDOMail* AItem) {
  // Queries the item for the interface of the kind. An item of another type yields an empty text,
  // which ImportTeamFile drops.
  if (AKind == ekContacts) {
    auto contact = QueryAs<IRDOContactItem>(AItem);
    return contact ? TSynchContact(contact.get(), QString(), QString()).GetVandoraData()
                   : QString();
  }
  if (AKind == ekTasks) {
    auto task = QueryAs<IRDOTaskItem>(AItem);
    return task ? TSynchTask(task.get(), QString(), QString()).GetVandoraData() : QString();
  }
  auto appointment = QueryAs<IRDOAppointmentItem>(AItem);
  return appointment ? TSynchAppointment(appointment.get(), QString(), QString()).GetVandoraData()
                     : QString();
}

}  // namespace

TImportResult ImportTeamFile(TServerStore& AStore, const TTeam& ATeam, const QString& AFileName) {
  QFile file(AFileName);
  if (!file.open(QIODevice::ReadOnly))
    throw ECalveroError(
        QStringLiteral("Cannot read \"%1\": %2").arg(AFileName, file.errorString()));
  const QByteArray text = UnicodeFileText(file.readAll());

  TImportResult result;
  const TIcsContents contents = IcsContents(text);
  if (IsVCardText(text)) {
    result.Kind = ekContacts;
  } else if (contents.Events == 0 && contents.Tasks > 0) {
    result.Kind = ekTasks;
  } else {
    // A file with neither events nor tasks also ends up here, as a calendar import with nothing
    // left out.
    result.LeftOut = contents.Tasks;
  }

  QTemporaryDir scratch;
  if (!scratch.isValid())
    throw ECalveroError(
        QStringLiteral("Cannot make a scratch folder: %1").arg(scratch.errorString()));
  std::vector<TNameValueList> entries;
  {
    IRDOSessionPtr session = RedemptionLoader().new_RDOSession();
    session->Logon(scratch.filePath(QStringLiteral("import.sqlite")));
    IRDOFolderPtr folder;
    if (result.Kind == ekContacts) {
      folder = session->GetDefaultFolder(olFolderContacts);
      ImportVcf(session.get(), folder.get(), text);
    } else if (result.Kind == ekTasks) {
      folder = session->GetDefaultFolder(olFolderTasks);
      ImportIcsTasks(session.get(), folder.get(), text);
    } else {
      folder = session->GetDefaultFolder(olFolderCalendar);
      ImportIcs(session.get(), folder.get(), text);
    }
    IRDOItemsPtr items = folder->Items();
    const int count = items->Count();
    entries.reserve(static_cast<size_t>(count));
    // Items are numbered from 1.
    for (int i = 1; i <= count; ++i) {
      IRDOMailPtr item = items->Item(i);
      const QString data = item ? VandoraData(result.Kind, item.get()) : QString();
      if (!data.isEmpty()) entries.push_back(PrepareFields(result.Kind, data));
    }
    session->Logoff();
  }
  TAccess access;
  access.String = ATeam.DefaultAccess;
  const std::vector<TWriteResult> results =
      AStore.InsertEntries(ATeam.Id, result.Kind, 0, entries, access);
  for (const TWriteResult& r : results)
    if (r.Status == wsStored) ++result.Stored;
  // Every result that is not wsStored, whatever its status, counts as skipped.
  result.Skipped = static_cast<int>(results.size()) - result.Stored;
  return result;
}
