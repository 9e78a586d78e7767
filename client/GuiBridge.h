#pragma once

#include "UserInterface.h"

// The user-interface bridge of the client: message boxes on the main thread.
// A call from another thread is handed to the main thread and waits there
// until the user has answered.
class TGuiBridge : public IUserInterfaceBridge {
 public:
  void ShowInfo(const QString& AText) override;
  void ShowMessage(const QString& AText) override;
  void ShowError(const QString& AText) override;
  int AskYesNoCancel(const QString& AText) override;
  void OpenURL(const QString& AURL) override;
  // A warning with yes and no; no is the default button.
  bool ConfirmMassDeletion(const QString& AQuestion) override;
};
