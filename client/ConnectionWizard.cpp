/*
 * Shows the add-folder dialog modally. It returns a copy of the dialog's data on OK, and nullptr
 * if the dialog refuses AConfig or is cancelled.
 */
#include "ConnectionWizard.h"

#include "SynchAddFolder.h"

std::unique_ptr<TSynchFolder> RunConnectionWizard(QWidget* AOwner, const TSynchFolder* AConfig,
                                                  const std::vector<TSynchConfigUsage>& AUsages) {
  TFormAddFolder form(AOwner);
  if (!form.SetDialogData(AConfig)) return nullptr;
  form.SetConfigList(AUsages);
  if (form.exec() != QDialog::Accepted) return nullptr;
  return std::make_unique<TSynchFolder>(*form.GetDialogData());
}
