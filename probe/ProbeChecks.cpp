/*
 * Carries out the tester's checks against the installed module, the calendar session, the internet
 * and the server, and keeps their results in fields that the window reads after each call returns.
 * CheckOutlookLogon opens the session and the default calendar folder, which CheckOutlookAccess,
 * FindTestItem and IsInTestFolder then use, so the logon has to succeed first. Finish releases the
 * folder and logs off, and Release drops the session objects.
 */
#include "ProbeChecks.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include "AccessCheckMark.h"
#include "HTTPClient.h"
#include "Log.h"
#include "RedemptionLoader.h"
#include "Settings.h"
#include "SynchAppointment.h"
#include "SynchTime.h"
#include "Vandora.h"
#include "VersionFile.h"

namespace {

// The server-style entry of the test appointment: today from 10:20 to 16:55.
TNameValueList TestAppointmentEntry() {
  const TDateTime today = Today();
  TNameValueList entry;
  entry.SetValue(QStringLiteral("ID"), QStringLiteral("1"));
  entry.SetValue(QStringLiteral("MD5Checksum"), QStringLiteral("xxx"));
  entry.SetValue(QStringLiteral("Title"), QStringLiteral("Calvero Test 2"));
  entry.SetValue(QStringLiteral("Sensitivity"), QStringLiteral("0"));
  entry.SetValue(QStringLiteral("Location"), QString());
  entry.SetValue(QStringLiteral("Availability"), QStringLiteral("2"));
  entry.SetValue(QStringLiteral("Description"),
                 QStringLiteral("This is a test appointment. Just remove it..."));
  entry.SetValue(QStringLiteral("Categories"), QString());
  entry.SetValue(QStringLiteral("StartDateTime"),
                 TSynchTime::ToString(today + EncodeTime(10, 20, 0, 0)));
  entry.SetValue(QStringLiteral("EndDateTime"),
                 TSynchTime::ToString(today + EncodeTime(16, 55, 0, 0)));
  entry.SetValue(QStringLiteral("Timezone"), QStringLiteral("Europe/Berlin"));
  entry.SetValue(QStringLiteral("RecurrenceType"), QString());
  return entry;
}

}  // namespace

TProbeChecks::TProbeChecks(const QString& AInstallFolder)
    : fInstallFolder(QDir(AInstallFolder).absolutePath() + QLatin1Char('/')) {}

TProbeChecks::~TProbeChecks() {
  Release();
}

// All result fields are reset first, so a missing module leaves empty texts and mainExecValid
// false. If the version file cannot be read, the version and the stored checksum are cleared, but
// the module's checksum is still computed. The check then fails, because the computed checksum is
// non-empty and the stored one is empty.
void TProbeChecks::CheckInstallation() {
  mainExecFilename = fInstallFolder + ModuleFileName;
  mainExecFound = QFileInfo(mainExecFilename).isFile();
  mainExecValid = false;
  InstalledVersion.clear();
  StoredChecksum.clear();
  CalcChecksum.clear();
  if (!mainExecFound) return;
  QString notes;
  if (!ReadVersionFile(fInstallFolder + ModuleVersionFileName, InstalledVersion, StoredChecksum,
                       notes)) {
    InstalledVersion.clear();
    StoredChecksum.clear();
  }
  CalcChecksum = FileMD5(mainExecFilename);
  // A module that cannot be read has no checksum to agree with.
  mainExecValid = !CalcChecksum.isEmpty() && StoredChecksum == CalcChecksum;
}

// Any folder and session left from an earlier run are dropped before a new session is made, the
// folder first because it comes from the session. Each failure returns its own code instead of
// throwing: olcNoOutlook when no session object is made, olcLogonFailed, or olcFolderFailed when
// the calendar cannot be opened or comes back empty.
int TProbeChecks::CheckOutlookLogon() {
  internalIFolder.reset();
  internalISession.reset();
  internalISession = RedemptionLoader().new_RDOSession();
  if (!internalISession) return olcNoOutlook;
  try {
    internalISession->Logon();
  } catch (const std::exception& e) {
    WriteLog(QStringLiteral("Outlook logon failed: ") + ErrorMessage(e));
    return olcLogonFailed;
  }
  try {
    internalIFolder = internalISession->GetDefaultFolder(olFolderCalendar);
  } catch (const std::exception& e) {
    WriteLog(QStringLiteral("Outlook calendar could not be opened: ") + ErrorMessage(e));
    return olcFolderFailed;
  }
  return internalIFolder ? olcOk : olcFolderFailed;
}

QString TProbeChecks::TestFolderName() {
  return internalIFolder ? internalIFolder->Name() : QString();
}

// Runs five stages on one test appointment. It is created and saved, renamed directly, overwritten
// through TSynchAppointment and read back, found again by entry ID, and finally deleted.
// OutlookState is set before each stage, so an early return or an exception leaves the stage that
// failed, and only a completed delete sets oacOk. Errors are logged with that stage and thrown
// again as EAccessOutlookError.
int TProbeChecks::CheckOutlookAccess() {
  const TNameValueList entry = TestAppointmentEntry();
  OutlookState = oacCreate;
  IRDOAppointmentItemPtr item;
  try {
    QString entryID;
    {
      IRDOAppointmentItemPtr created =
          QueryAs<IRDOAppointmentItem>(internalIFolder->Items()->Add(olAppointmentItem));
      if (!created) return OutlookState;
      // What the calendar synchroniser does to every new appointment before its first save.
      created->SetFlagStatus(0);
      // The runs of the client pass over it should one read the folder meanwhile.
      MarkAccessCheckItem(created.get(), QUuid::createUuid().toString(QUuid::WithoutBraces));
      created->Save();
      entryID = created->EntryID();
    }
    item = FindTestItem(entryID);
    if (!item) return OutlookState;

    OutlookState = oacDirect;
    item->SetSubject(QStringLiteral("Calvero Test 1"));
    item->Save();
    if (item->Subject() != QLatin1String("Calvero Test 1")) return OutlookState;

    OutlookState = oacRecord;
    {
      const TSynchAppointment record(entry);
      record.UpdateOutlook(true, item.get(), internalISession.get());
      const TSynchAppointment readBack(item.get(), QString(), QString());
      // The record's entry titles the appointment Calvero Test 2, so reading that subject back
      // shows that the update reached the item.
      if (readBack.Subject != QLatin1String("Calvero Test 2")) return OutlookState;
    }

    OutlookState = oacSearch;
    item = FindTestItem(entryID);
    if (!item) return OutlookState;

    OutlookState = oacDelete;
    item->Delete();
    // After the delete, the item still counts as removed if the search finds it outside the
    // calendar folder.
    item.reset();
    IRDOAppointmentItemPtr again = FindTestItem(entryID);
    if (!again || !IsInTestFolder(again.get())) OutlookState = oacOk;
  } catch (const std::exception& e) {
    WriteLog(ErrorClassName(e) + QStringLiteral(" error raised during CheckOutlookAccess-") +
             QString::number(OutlookState) + QStringLiteral(": ") + CRLF + ErrorMessage(e));
    throw EAccessOutlookError(QStringLiteral("AccessOutlook() failed: ") + ErrorMessage(e));
  }
  return OutlookState;
}

IRDOAppointmentItemPtr TProbeChecks::FindTestItem(const QString& AEntryID) {
  // An empty ID, a missing session or folder, or any lookup error all give an empty pointer, so
  // callers see every failure as a missing item.
  if (AEntryID.isEmpty() || !internalISession || !internalIFolder) return {};
  try {
    return QueryAs<IRDOAppointmentItem>(
        internalISession->GetMessageFromID(AEntryID, internalIFolder->StoreID()));
  } catch (const std::exception&) {
    return {};
  }
}

bool TProbeChecks::IsInTestFolder(IRDOMail* AItem) {
  if (!AItem || !internalIFolder) return false;
  IRDOFolderPtr parent = QueryAs<IRDOFolder>(AItem->Parent());
  // The parent must match the calendar folder in both entry ID and store ID.
  return parent && parent->EntryID() == internalIFolder->EntryID() &&
         parent->StoreID() == internalIFolder->StoreID();
}

QString TProbeChecks::InternetURL() {
  const QString overridden = qEnvironmentVariable("CALVERO_PROBE_INTERNET_URL");
  // An empty environment variable counts as unset and the default address is used.
  return overridden.isEmpty() ? DefaultInternetURL : overridden;
}

bool TProbeChecks::CheckInternet() {
  const QString url = InternetURL();
  try {
    // HTTPS is chosen from the URL scheme, ignoring case; the read timeout is 30000 ms, that is 30
    // seconds.
    THTTPClient http(url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive));
    http.SetReadTimeout(30000);
    http.Get(url);
    return true;
  } catch (const EHTTPProtocolError&) {
    return true;  // any answer proves the connection
  } catch (const std::exception& e) {
    WriteLog(QStringLiteral("Internet check of ") + url + QStringLiteral(" failed: ") +
             ErrorMessage(e));
    return false;
  }
}

int TProbeChecks::CheckServer() {
  return ::CheckServer();
}

void TProbeChecks::Finish() {
  internalIFolder.reset();
  // The session object itself is kept after the logoff until Release drops it.
  if (internalISession) internalISession->Logoff();
}

void TProbeChecks::Release() {
  internalIFolder.reset();
  internalISession.reset();
}
