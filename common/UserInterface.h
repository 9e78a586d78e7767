#pragma once

#include <QString>

// Modal results of the questions (the codes the callers compare with).
enum : int { mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7 };

// What code without widgets needs from the user interface. The GUI installs a
// bridge that shows message boxes on the main thread while the calling thread
// waits; the terminal tools install one that writes to standard error. Every
// call may come from any thread and returns only when the user has answered.
class IUserInterfaceBridge {
 public:
  virtual ~IUserInterfaceBridge() = default;
  // Information box with the caption "Calvero" and an OK button.
  virtual void ShowInfo(const QString& AText) = 0;
  // Plain message box (no icon).
  virtual void ShowMessage(const QString& AText) = 0;
  // Error box (the error icon) with an OK button; by default the plain message.
  virtual void ShowError(const QString& AText) { ShowMessage(AText); }
  // Confirmation with the buttons yes, no and cancel; returns mrYes, mrNo or mrCancel.
  virtual int AskYesNoCancel(const QString& AText) = 0;
  // Opens a web address in the user's browser.
  virtual void OpenURL(const QString& AURL) = 0;
  // Whether a run may delete the many items that AQuestion names; true only
  // for an explicit yes. By default the yes/no/cancel question.
  virtual bool ConfirmMassDeletion(const QString& AQuestion) {
    return AskYesNoCancel(AQuestion) == mrYes;
  }
};

// The bridge used until another one is installed: standard error, questions
// answered with cancel, addresses handed to xdg-open.
class TStdErrBridge : public IUserInterfaceBridge {
 public:
  void ShowInfo(const QString& AText) override;
  void ShowMessage(const QString& AText) override;
  int AskYesNoCancel(const QString& AText) override;
  void OpenURL(const QString& AURL) override;
};

// Installs a bridge (not owned; nullptr restores the default) and returns the previous one.
IUserInterfaceBridge* SetUserInterfaceBridge(IUserInterfaceBridge* ABridge);
IUserInterfaceBridge& UserInterface();

void ShowInfo(const QString& AText);
void ShowMessage(const QString& AText);
void ShowErrorMessage(const QString& AText);
void OpenURL(const QString& AURL);
