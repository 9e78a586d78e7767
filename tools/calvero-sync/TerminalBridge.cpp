#include "TerminalBridge.h"

#include <unistd.h>
#include <QMutex>
#include <QTextStream>
#include <cstdio>

#include "Settings.h"

namespace {
QMutex gTerminalLock;

void Print(const QString& AText) {
  QTextStream err(stderr);
  err << AText << Qt::endl;
}
}  // namespace

void TTerminalBridge::ShowInfo(const QString& AText) {
  QMutexLocker lock(&gTerminalLock);
  Print(QStringLiteral("Calvero: ") + AText);
  // An information box waits for its OK; on a terminal that is the Enter key.
  if (isatty(STDIN_FILENO)) {
    Print(QStringLiteral("(press Enter)"));
    QTextStream in(stdin);
    in.readLine();
  }
}

void TTerminalBridge::ShowMessage(const QString& AText) {
  QMutexLocker lock(&gTerminalLock);
  Print(AText);
}

int TTerminalBridge::AskYesNoCancel(const QString& AText) {
  QMutexLocker lock(&gTerminalLock);
  if (fFixedAnswer != 0) {
    Print(AText + QStringLiteral(" -> ") +
          (fFixedAnswer == mrYes  ? QStringLiteral("yes")
           : fFixedAnswer == mrNo ? QStringLiteral("no")
                                  : QStringLiteral("cancel")));
    return fFixedAnswer;
  }
  if (!isatty(STDIN_FILENO)) {
    Print(AText + QStringLiteral(" -> cancel (no terminal to answer; see --answer)"));
    return mrCancel;
  }
  QTextStream in(stdin);
  for (;;) {
    Print(AText + QStringLiteral(" [y]es / [n]o / [c]ancel: "));
    const QString answer = in.readLine().trimmed().toLower();
    if (answer.isNull()) return mrCancel;
    if (answer == QLatin1String("y") || answer == QLatin1String("yes")) return mrYes;
    if (answer == QLatin1String("n") || answer == QLatin1String("no")) return mrNo;
    if (answer == QLatin1String("c") || answer == QLatin1String("cancel")) return mrCancel;
  }
}

void TTerminalBridge::OpenURL(const QString& AURL) {
  QMutexLocker lock(&gTerminalLock);
  Print(QStringLiteral("Open this address in your browser: ") + AURL);
}

bool TTerminalBridge::ConfirmMassDeletion(const QString& AQuestion) {
  QMutexLocker lock(&gTerminalLock);
  Print(AQuestion + (fAllowMassDeletion
                         ? GetLangText(QStringLiteral(" -> yes (--allow-mass-delete)"),
                                       QStringLiteral(" -> ja (--allow-mass-delete)"))
                         : GetLangText(QStringLiteral(" -> no: refused without "
                                                      "--allow-mass-delete"),
                                       QStringLiteral(" -> nein: ohne --allow-mass-delete "
                                                      "abgelehnt"))));
  return fAllowMassDeletion;
}
