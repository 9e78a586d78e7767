#pragma once

#include <QFrame>
#include <QLabel>
#include <array>

// The main window's status bar: three panels of 80 and 120 pixels and a last
// one without bevel that takes the rest of the width.
class TStatusBar : public QFrame {
  Q_OBJECT
 public:
  explicit TStatusBar(QWidget* AParent = nullptr);
  void SetPanelText(int APanel, const QString& AText);
  QString PanelText(int APanel) const;
  QLabel* Panel(int APanel) const { return fPanels.at(static_cast<size_t>(APanel)); }

 private:
  std::array<QLabel*, 3> fPanels{};
};
