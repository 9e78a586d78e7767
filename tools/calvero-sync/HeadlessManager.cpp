#include "HeadlessManager.h"

#include <QTextStream>

#include "Settings.h"

namespace {
void Print(const QString& AText) {
  QTextStream err(stderr);
  err << AText << Qt::endl;
}
}  // namespace

QString THeadlessManager::Name(int AIndex) const {
  const TSynchFolder& f = *Folders()[static_cast<size_t>(AIndex)]->Folder;
  return QLatin1Char('[') + f.ConfigID + QLatin1Char(' ') +
         (f.FolderName.isEmpty() ? f.FolderID : f.FolderName) + QStringLiteral("] ");
}

void THeadlessManager::ShowProgressTitle(int AIndex, const QString& ATitle) {
  fLastShown[AIndex] = 0;
  Print(Name(AIndex) + ATitle);
}

void THeadlessManager::ShowProgress(int AIndex, int AProgress) {
  // Every tenth percent is enough on a terminal.
  if (AProgress > 100) return;
  if (AProgress < 100 && AProgress / 10 == fLastShown.value(AIndex) / 10) return;
  fLastShown[AIndex] = AProgress;
  Print(Name(AIndex) + QString::number(AProgress) + QLatin1Char('%'));
}

void THeadlessManager::ShowFolderName(int AIndex, const QString& AName) {
  Print(Name(AIndex) + QStringLiteral("folder: ") + AName);
}

void THeadlessManager::ShowTeamServer(int AIndex, const QString& AServer) {
  Print(Name(AIndex) + QStringLiteral("server: ") + AServer);
}

void THeadlessManager::UpdateRequired() {
  Print(GetLangText(QStringLiteral("Synchronization requires a new version of Calvero!"),
                    QStringLiteral("Zur Synchronisation benötigen Sie eine neue Version von "
                                   "Calvero!")) +
        QLatin1Char(' ') + GetUpdateText());
}
