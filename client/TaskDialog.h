#pragma once

#include <QDialog>

class QVBoxLayout;

// A question with command-link buttons and a Cancel button. Esc and the close
// box cancel. Execute returns the result of the chosen link, or mrCancel.
class TTaskDialog : public QDialog {
  Q_OBJECT
 public:
  TTaskDialog(QWidget* AOwner, const QString& ACaption, const QString& ATitle);
  // Adds a command link that ends the dialog with AResult.
  void AddCommandLink(const QString& AText, int AResult, bool IsDefault = false);
  int Execute();

 private:
  QVBoxLayout* fLinks;
  int fResult;
};
