#pragma once

#include <QString>

#include "UserInterface.h"

// The user-interface bridge of the terminal tools: messages on standard error,
// questions answered on the terminal, or by a fixed answer given on the
// command line, or with cancel when nobody can answer.
class TTerminalBridge : public IUserInterfaceBridge {
 public:
  // AFixedAnswer: mrYes, mrNo, mrCancel, or 0 to ask on the terminal.
  // AAllowMassDeletion: runs may delete most of a side's items (otherwise
  // such a run is refused; the question is never put on the terminal).
  explicit TTerminalBridge(int AFixedAnswer = 0, bool AAllowMassDeletion = false)
      : fFixedAnswer(AFixedAnswer), fAllowMassDeletion(AAllowMassDeletion) {}
  void ShowInfo(const QString& AText) override;
  void ShowMessage(const QString& AText) override;
  int AskYesNoCancel(const QString& AText) override;
  void OpenURL(const QString& AURL) override;
  bool ConfirmMassDeletion(const QString& AQuestion) override;

 private:
  int fFixedAnswer;
  bool fAllowMassDeletion;
};
