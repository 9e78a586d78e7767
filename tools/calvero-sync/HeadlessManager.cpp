/*
 * Turns the core's progress callbacks into text on standard error, keeping each connection's title
 * and percent in fTitles and fPercent. Lines mode prints as things happen, while Draw repaints in
 * in-place mode, where fLineOf records whose line is still open.
 */
#include "HeadlessManager.h"

#include <QTextStream>

#include "CommandLine.h"
#include "Settings.h"

QString THeadlessManager::Name(int AIndex) const {
  const TSynchFolder& f = *Folders()[static_cast<size_t>(AIndex)]->Folder;
  return QLatin1Char('[') + f.ConfigID + QLatin1Char(' ') +
         (f.FolderName.isEmpty() ? f.FolderID : f.FolderName) + QStringLiteral("] ");
}

void THeadlessManager::Draw(int AIndex) {
  if (fMode != pmInPlace) return;
  // Another connection's line is ended; this one's is written over.
  if (fLineOf != AIndex && fLineOf >= 0) Err() << '\n';
  fLineOf = AIndex;
  const int percent = fPercent.value(AIndex);
  // A carriage return plus the erase-to-end-of-line sequence repaints the line; the percent is
  // hidden at 0 and capped at 100.
  Err() << "\r\033[K" << Name(AIndex) << fTitles.value(AIndex)
        << (percent > 0 ? QStringLiteral(" %1%").arg(qMin(percent, 100)) : QString());
  // A value above 100 ends the line and frees the cursor.
  if (percent > 100) {
    Err() << '\n';
    fLineOf = -1;
  }
  Err().flush();
}

void THeadlessManager::ShowProgressTitle(int AIndex, const QString& ATitle) {
  const QString title = ProgressTitleText(ATitle);
  fTitles[AIndex] = title;
  fPercent[AIndex] = 0;
  if (fMode == pmLines) Err() << Name(AIndex) << title << Qt::endl;
  Draw(AIndex);
}

void THeadlessManager::ShowProgress(int AIndex, int AProgress) {
  const int last = fPercent.value(AIndex);
  if (last == AProgress) return;
  fPercent[AIndex] = AProgress;
  // As lines: every tenth percent is enough.
  if (fMode == pmLines && AProgress <= 100 && (AProgress == 100 || AProgress / 10 != last / 10))
    Err() << Name(AIndex) << AProgress << '%' << Qt::endl;
  Draw(AIndex);
}

void THeadlessManager::UpdateRequired() {
  // An open progress line is ended first, so the notice starts on a line of its own.
  if (fLineOf >= 0) Err() << '\n';
  fLineOf = -1;
  Err() << T("Synchronization requires a new version of Calvero!",
             "Zur Synchronisation benötigen Sie eine neue Version von Calvero!")
        << ' ' << GetUpdateText() << Qt::endl;
}
