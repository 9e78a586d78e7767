#pragma once

#include <QString>

#include "UserInterface.h"

// The user-interface bridge of the terminal tools: messages on standard error,
// questions answered on the terminal, or by a fixed answer given on the
// command line, or with cancel when nobody can answer.
class TTerminalBridge : public IUserInterfaceBridge {
 public:
  // AFixedAnswer: mrYes, mrNo, mrCancel, or 0 to ask on the terminal.
  explicit TTerminalBridge(int AFixedAnswer = 0) : fFixedAnswer(AFixedAnswer) {}
  void ShowInfo(const QString& AText) override;
  void ShowMessage(const QString& AText) override;
  int AskYesNoCancel(const QString& AText) override;
  void OpenURL(const QString& AURL) override;

 private:
  int fFixedAnswer;
};
