/*
 * Runs the checks in order and prints each row as soon as it is built. The print lambda numbers
 * lines by counting them, so rows must be printed in check order, and any checks that did not run
 * are padded with empty rows up to four. Any shown row that failed sets the problem flag.
 */
#include "ProbeTextMode.h"

#include "AppFolder.h"
#include "ProbeRows.h"
#include "Settings.h"

int RunProbeText(const QString& AInstallFolder, QTextStream& AOut, QTextStream& AErr) {
  InitAppFolder();
  LoadSettings();
  TProbeChecks checks(AInstallFolder);
  bool problem = false;
  int printed = 0;
  auto print = [&](const TProbeRow& ARow) {
    AOut << FormatRowLine(++printed, ARow) << '\n';
    AOut.flush();
    if (ARow.Shown && !ARow.Ok) problem = true;
  };
  try {
    checks.CheckInstallation();
    print(InstallationRow(checks));

    checks.OutlookState = checks.CheckOutlookLogon();
    const TProbeRow logon = OutlookLogonRow(checks.OutlookState, checks.TestFolderName());
    print(logon);

    bool go = logon.Ok;
    if (go) {
      try {
        checks.CheckOutlookAccess();
      } catch (const EAccessOutlookError&) {
        print(OutlookAccessRow(checks.OutlookState));
        throw;
      }
      const TProbeRow access = OutlookAccessRow(checks.OutlookState);
      print(access);
      go = access.Ok;
    }
    if (go) {
      const bool internet = checks.CheckInternet();
      const int server = checks.CheckServer();
      print(InternetRow(internet, server, Settings().Server));
    }
    while (printed < ProbeCheckCount) print(TProbeRow());
    checks.Finish();
  } catch (const std::exception& e) {
    while (printed < ProbeCheckCount) print(TProbeRow());
    AErr << ErrorMessage(e) << '\n';
    AErr.flush();
    return 2;
  }
  return problem ? 1 : 0;
}
