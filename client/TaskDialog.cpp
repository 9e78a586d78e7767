/*
 * Builds a task-style question dialog: a white panel with a large blue title and a column of
 * command links, above a bar that holds only Cancel. Each link added by AddCommandLink stores its
 * result in fResult and accepts the dialog. Execute resets fResult, runs the dialog modally and
 * maps every end other than a link click to mrCancel.
 */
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
  // SetFixedSize sizes the dialog to its layout's size hint and stops the user from resizing it,
  // so it grows with the title and the number of links.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The question and its answers on white, the Cancel button on the bar below.
  auto* content = new QWidget(this);
  content->setObjectName(QStringLiteral("Content"));
  content->setAutoFillBackground(true);
  QPalette white = content->palette();
  white.setColor(QPalette::Window, Qt::white);
  // The Button role is white as well, so the command links are drawn on the white panel.
  white.setColor(QPalette::Button, Qt::white);
  content->setPalette(white);
  auto* contentLayout = new QVBoxLayout(content);
  contentLayout->setContentsMargins(16, 14, 16, 12);
  auto* title = new QLabel(ATitle, content);
  title->setObjectName(QStringLiteral("Title"));
  title->setTextFormat(Qt::PlainText);
  title->setWordWrap(true);
  // The minimum width gives the wrapped title, and so the dialog, a width of at least 340 pixels.
  title->setMinimumWidth(340);
  QFont font = title->font();
  font.setPointSizeF(font.pointSizeF() * 1.25);
  title->setFont(font);
  QPalette blue = title->palette();
  blue.setColor(QPalette::WindowText, QColor(0x1f, 0x4e, 0x8c));
  title->setPalette(blue);
  contentLayout->addWidget(title);
  contentLayout->addSpacing(8);
  fLinks = new QVBoxLayout();
  fLinks->setSpacing(2);
  contentLayout->addLayout(fLinks);
  layout->addWidget(content);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  buttons->setContentsMargins(12, 10, 12, 10);
  QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
  cancel->setText(GetLangText(QStringLiteral("Cancel"), QStringLiteral("Abbrechen")));
  cancel->setIcon(QIcon());
  // Neither Cancel nor the links are auto-default, so moving focus onto a button does not make
  // Enter press it; Enter goes to the link added with IsDefault.
  cancel->setAutoDefault(false);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

void TTaskDialog::AddCommandLink(const QString& AText, int AResult, bool IsDefault) {
  auto* link = new QCommandLinkButton(AText, this);
  link->setAutoDefault(false);
  if (IsDefault) {
    link->setDefault(true);
    link->setFocus();
  }
  // The result is stored before accept(), so fResult is already set when exec returns Accepted to
  // Execute.
  connect(link, &QCommandLinkButton::clicked, this, [this, AResult] {
    fResult = AResult;
    accept();
  });
  fLinks->addWidget(link);
}

int TTaskDialog::Execute() {
  // Resetting first keeps a second Execute from returning the previous link's result; Cancel, Esc
  // and the close box reject, which gives mrCancel.
  fResult = mrCancel;
  return exec() == QDialog::Accepted ? fResult : mrCancel;
}
