#pragma once

#include "SynchManagerCore.h"

// The manager of the terminal. Its progress goes to standard error: on a
// terminal one line per connection, rewritten in place as its phase and
// progress change; as separate lines (each phase, every tenth percent) when
// asked for elsewhere; or not at all (cron, scripts, pipes).
class THeadlessManager : public TSynchManagerCore {
  Q_OBJECT
 public:
  using TSynchManagerCore::TSynchManagerCore;
  enum TProgressMode { pmNone, pmLines, pmInPlace };
  void SetProgressMode(TProgressMode AMode) { fMode = AMode; }

 protected:
  void ShowProgressTitle(int AIndex, const QString& ATitle) override;
  void ShowProgress(int AIndex, int AProgress) override;
  void UpdateRequired() override;

 private:
  QString Name(int AIndex) const;
  void Draw(int AIndex);
  TProgressMode fMode = pmNone;
  QHash<int, QString> fTitles;
  QHash<int, int> fPercent;
  int fLineOf = -1;  // the connection whose line the cursor stands on
};
