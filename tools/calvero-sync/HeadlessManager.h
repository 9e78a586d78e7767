#pragma once

#include "SynchManagerCore.h"

// The manager of the terminal: each connection's phase and progress go to
// standard error as they change.
class THeadlessManager : public TSynchManagerCore {
  Q_OBJECT
 public:
  using TSynchManagerCore::TSynchManagerCore;

 protected:
  void ShowProgressTitle(int AIndex, const QString& ATitle) override;
  void ShowProgress(int AIndex, int AProgress) override;
  void ShowFolderName(int AIndex, const QString& AName) override;
  void ShowTeamServer(int AIndex, const QString& AServer) override;
  void UpdateRequired() override;

 private:
  QString Name(int AIndex) const;
  QHash<int, int> fLastShown;
};
