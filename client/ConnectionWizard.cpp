#include "ConnectionWizard.h"

#include "Settings.h"
#include "UserInterface.h"

std::unique_ptr<TSynchFolder> RunConnectionWizard(QWidget*, const TSynchFolder*,
                                                  const std::vector<TSynchConfigUsage>&) {
  // This version has no connection wizard yet; connections are added with
  // "calvero-sync add-connection" and show here at the next start.
  ShowInfo(GetLangText(
      QStringLiteral("The connection wizard is missing in this version of Calvero.\n"
                     "Add a connection with \"calvero-sync add-connection\"."),
      QStringLiteral("Der Verbindungsassistent fehlt in dieser Version von Calvero.\n"
                     "Fügen Sie eine Verbindung mit \"calvero-sync add-connection\" hinzu.")));
  return nullptr;
}
