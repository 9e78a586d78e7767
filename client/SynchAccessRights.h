#pragma once

#include <QDialog>
#include <memory>

#include "NameValueList.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QTabWidget;

// The access rights that new server entries of a connection give each group of
// the team: one line per group with "No Rights", "View" or "View and Change".
class TFormAccess : public QDialog {
  Q_OBJECT
 public:
  // AGroupNames: group identifier = display name, in the server's order; kept,
  // not owned. AAccessString: "group=RW" entries separated by "," only.
  TFormAccess(QWidget* AOwner, const TNameValueList* AGroupNames, const QString& AAccessString);
  ~TFormAccess() override;

  // "group=RW" for every group in list order, joined by ",".
  QString GetUserAccess() const;

  QTabWidget* TabControlGroups = nullptr;
  QLabel* LabelTitle = nullptr;
  QScrollArea* ScrollBoxGroups = nullptr;
  QPushButton* ButtonOk = nullptr;
  QPushButton* ButtonCancel = nullptr;

 protected:
  void showEvent(QShowEvent* AEvent) override;

 private:
  const TNameValueList* fGroupNames;
  std::unique_ptr<TNameValueList> fAccess;
};
