#include "TaskDialog.h"

#include <QCommandLinkButton>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Settings.h"
#include "UserInterface.h"

TTaskDialog::TTaskDialog(QWidget* AOwner, const QString& ACaption, const QString& ATitle)
    : QDialog(AOwner), fResult(mrCancel) {
  setWindowTitle(ACaption);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* title = new QLabel(ATitle, this);
  title->setObjectName(QStringLiteral("Title"));
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  title->setMinimumWidth(340);
  QFont font = title->font();
  font.setPointSizeF(font.pointSizeF() * 1.25);
  title->setFont(font);
  title->setStyleSheet(QStringLiteral("color: #1f4e8c;"));
  layout->addWidget(title);
  layout->addSpacing(6);
  fLinks = new QVBoxLayout();
  fLinks->setSpacing(2);
  layout->addLayout(fLinks);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Cancel)
      ->setText(GetLangText(QStringLiteral("Cancel"), QStringLiteral("Abbrechen")));
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addSpacing(6);
  layout->addWidget(buttons);
}

void TTaskDialog::AddCommandLink(const QString& AText, int AResult, bool IsDefault) {
  auto* link = new QCommandLinkButton(AText, this);
  link->setAutoDefault(false);
  if (IsDefault) {
    link->setDefault(true);
    link->setFocus();
  }
  connect(link, &QCommandLinkButton::clicked, this, [this, AResult] {
    fResult = AResult;
    accept();
  });
  fLinks->addWidget(link);
}

int TTaskDialog::Execute() {
  fResult = mrCancel;
  return exec() == QDialog::Accepted ? fResult : mrCancel;
}
