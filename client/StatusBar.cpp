/*
 * Builds the three status panels as labels in a horizontal layout and gives access to their texts
 * by panel index 0 to 2. Panel uses std::array::at, so any other index throws std::out_of_range.
 */
#include "StatusBar.h"

#include <QHBoxLayout>

TStatusBar::TStatusBar(QWidget* AParent) : QFrame(AParent) {
  setObjectName(QStringLiteral("StatusBar"));
  setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(2);
  // A width of 0 marks the last panel: it gets no frame and a stretch of 1, so it takes whatever
  // is left after 80 + 120 pixels, the margins and the spacing.
  const int widths[] = {80, 120, 0};
  const QString names[] = {QStringLiteral("AutoMode"), QStringLiteral("LastSynch"),
                           QStringLiteral("Result")};
  for (size_t i = 0; i < fPanels.size(); ++i) {
    auto* panel = new QLabel(this);
    panel->setObjectName(names[i]);
    panel->setTextFormat(Qt::PlainText);
    panel->setContentsMargins(3, 0, 3, 0);
    if (widths[i] > 0) {
      panel->setFrameShape(QFrame::StyledPanel);
      panel->setFrameShadow(QFrame::Sunken);
      panel->setFixedWidth(widths[i]);
      layout->addWidget(panel);
    } else {
      layout->addWidget(panel, 1);
    }
    fPanels[i] = panel;
  }
}

void TStatusBar::SetPanelText(int APanel, const QString& AText) {
  QLabel* panel = Panel(APanel);
  panel->setText(AText);
  // A long text is cut at the panel's end; the whole text stays in the tool tip.
  panel->setToolTip(AText);
}

QString TStatusBar::PanelText(int APanel) const {
  return Panel(APanel)->text();
}
