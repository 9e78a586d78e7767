#pragma once

// The four checks of the diagnostic tester, without any window: the installed
// client module against its version file, the Outlook logon and the default
// calendar, a test appointment's round trip through the client's appointment
// record, and the internet and server connection. The window and the terminal
// mode run the same checks.
//
// Every Outlook object is created, used and released on one thread: the
// thread that runs CheckOutlookLogon must run CheckOutlookAccess, Finish and
// Release too.

#include <QString>

#include "CalveroError.h"
#include "Redemption.h"

// The client module and its version file, looked for in the tester's folder.
inline const QString ModuleFileName = QStringLiteral("Calvero4_x64.dat");
inline const QString ModuleVersionFileName = QStringLiteral("Calvero4_x64.chk");

// The page that the internet check asks for, unless $CALVERO_PROBE_INTERNET_URL
// names another one (closed networks, tests).
inline const QString DefaultInternetURL = QStringLiteral("http://www.google.com/");

// Result codes of CheckOutlookLogon.
enum : int {
  olcOk = 0,
  olcNoOutlook = 1,     // the library created no session object
  olcFolderFailed = 3,  // the default calendar could not be opened
  olcLogonFailed = 4,   // the logon to the default profile failed
};

// Result codes of CheckOutlookAccess: 0 passed, else the stage that failed.
enum : int {
  oacOk = 0,
  oacCreate = 1,  // creating the test appointment and finding it again
  oacDirect = 2,  // changing its subject directly
  oacRecord = 3,  // writing it through the appointment record and reading it back
  oacSearch = 4,  // finding it again
  oacDelete = 5,  // deleting it
};

// An Outlook error inside the access check. OutlookState still names the stage.
class EAccessOutlookError : public ECalveroError {
 public:
  using ECalveroError::ECalveroError;
  QString ClassName() const override { return QStringLiteral("EAccessOutlookError"); }
};

class TProbeChecks {
 public:
  // AInstallFolder: the folder that holds the client module (the tester's own).
  explicit TProbeChecks(const QString& AInstallFolder);
  ~TProbeChecks();
  TProbeChecks(const TProbeChecks&) = delete;
  TProbeChecks& operator=(const TProbeChecks&) = delete;

  // Check 1: the module and its version file. Fills mainExecFilename,
  // mainExecFound, mainExecValid and the three texts below.
  void CheckInstallation();
  QString InstalledVersion;  // line 1 of the version file
  QString StoredChecksum;    // line 2 of the version file, empty when it is missing or short
  QString CalcChecksum;      // MD5 of the module

  // Check 2: a new session through the library loader, logged on to the default
  // profile, with the default calendar opened. Errors of the loader escape.
  int CheckOutlookLogon();
  // The name of the opened calendar, empty when none is open.
  QString TestFolderName();

  // Check 3 (after a successful check 2). Raises EAccessOutlookError
  // ("AccessOutlook() failed: " and the reason) on an Outlook error; OutlookState
  // then holds the stage at which it happened.
  int CheckOutlookAccess();
  // The appointment with that entry id in the test folder's store, or null (also on any error).
  IRDOAppointmentItemPtr FindTestItem(const QString& AEntryID);
  // True when the item's parent folder is the test folder (entry id and store id).
  bool IsInTestFolder(IRDOMail* AItem);

  // Check 4. Any HTTP answer proves the internet connection.
  static QString InternetURL();
  bool CheckInternet();
  // 0 reachable and of this protocol version, 1 another version, 2 no usable answer.
  int CheckServer();

  // Releases the test folder and logs the session off.
  void Finish();
  // Releases every Outlook object (on the thread that made them).
  void Release();

  const QString& InstallFolder() const { return fInstallFolder; }

  QString mainExecFilename;
  bool mainExecFound = false;
  bool mainExecValid = false;
  int OutlookState = 0;

 private:
  QString fInstallFolder;
  IRDOSessionPtr internalISession;
  IRDOFolderPtr internalIFolder;
};
