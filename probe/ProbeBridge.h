#pragma once

#include "UserInterface.h"

// The tester's user-interface bridge: message boxes on the main thread (a call
// from another thread waits for the answer there).
class TProbeBridge : public IUserInterfaceBridge {
 public:
  void ShowInfo(const QString& AText) override;
  void ShowMessage(const QString& AText) override;
  int AskYesNoCancel(const QString& AText) override;
  void OpenURL(const QString& AURL) override;
};
