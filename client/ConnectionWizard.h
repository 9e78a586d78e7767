#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "SynchFolder.h"

class QWidget;

// The connection wizard, modal over AOwner: for a new connection (AConfig is
// nullptr) or for an existing one. AUsages names the folder and category of
// every connection, so that the wizard can refuse a second connection of the
// same folder and category. Returns the wizard's data on OK (its ConfigID is
// the edited connection's, empty for a new one), nullptr otherwise.
std::unique_ptr<TSynchFolder> RunConnectionWizard(QWidget* AOwner, const TSynchFolder* AConfig,
                                                  const std::vector<TSynchConfigUsage>& AUsages);
