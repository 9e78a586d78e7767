/*
 * Implements the user-interface bridge on a terminal. Every message and question is written to
 * standard error under one process-wide mutex, so output from different threads, and a question
 * with its reply, are not interleaved. Answers come from the fixed answer given at construction,
 * or from standard input when it is a terminal, and fall back to cancel otherwise. Mass deletion
 * is decided by the constructor flag alone.
 */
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

// Any value other than mrYes or mrNo reads as cancel.
QString AnswerWord(int AAnswer) {
  return AAnswer == mrYes  ? GetLangText(QStringLiteral("yes"), QStringLiteral("ja"))
         : AAnswer == mrNo ? GetLangText(QStringLiteral("no"), QStringLiteral("nein"))
                           : GetLangText(QStringLiteral("cancel"), QStringLiteral("abbrechen"));
}
}  // namespace

void TTerminalBridge::ShowInfo(const QString& AText) {
  QMutexLocker lock(&gTerminalLock);
  Print(QStringLiteral("Calvero: ") + AText);
  // An information box waits for its OK; on a terminal that is the Enter key.
  if (isatty(STDIN_FILENO)) {
    Print(GetLangText(QStringLiteral("(press Enter)"), QStringLiteral("(Eingabetaste drücken)")));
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
  // A non-zero fixed answer is printed next to the question and returned without reading any
  // input.
  if (fFixedAnswer != 0) {
    Print(AText + QStringLiteral(" -> ") + AnswerWord(fFixedAnswer));
    return fFixedAnswer;
  }
  if (!isatty(STDIN_FILENO)) {
    Print(AText + QStringLiteral(" -> ") + AnswerWord(mrCancel) +
          GetLangText(QStringLiteral(" (no terminal to answer; see --answer)"),
                      QStringLiteral(" (kein Terminal zum Antworten; siehe --answer)")));
    return mrCancel;
  }
  QTextStream in(stdin);
  for (;;) {
    Print(AText + GetLangText(QStringLiteral(" [y]es / [n]o / [c]ancel: "),
                              QStringLiteral(" [j]a / [n]ein / [a]bbrechen: ")));
    const QString answer = in.readLine().trimmed().toLower();
    // End of input gives a null line and means cancel; an empty or unknown reply makes the loop
    // ask again.
    if (answer.isNull()) return mrCancel;
    // The English words are understood in either language.
    for (const int choice : {mrYes, mrNo, mrCancel}) {
      const QString word = AnswerWord(choice);
      const QString english = choice == mrYes  ? QStringLiteral("yes")
                              : choice == mrNo ? QStringLiteral("no")
                                               : QStringLiteral("cancel");
      if (answer == word || answer == word.left(1) || answer == english ||
          answer == english.left(1))
        return choice;
    }
  }
}

void TTerminalBridge::OpenURL(const QString& AURL) {
  QMutexLocker lock(&gTerminalLock);
  Print(GetLangText(QStringLiteral("Open this address in your browser: "),
                    QStringLiteral("Öffnen Sie diese Adresse in Ihrem Browser: ")) +
        AURL);
}

bool TTerminalBridge::ConfirmMassDeletion(const QString& AQuestion) {
  QMutexLocker lock(&gTerminalLock);
  // Standard input is never read here: the answer printed and returned is the constructor flag.
  Print(AQuestion + (fAllowMassDeletion
                         ? GetLangText(QStringLiteral(" -> yes (--allow-mass-delete)"),
                                       QStringLiteral(" -> ja (--allow-mass-delete)"))
                         : GetLangText(QStringLiteral(" -> no: refused without "
                                                      "--allow-mass-delete"),
                                       QStringLiteral(" -> nein: ohne --allow-mass-delete "
                                                      "abgelehnt"))));
  return fAllowMassDeletion;
}
