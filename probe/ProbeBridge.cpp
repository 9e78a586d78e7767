/*
 * Implements the user-interface bridge by running each dialog and each URL opening on the
 * application's main thread through OnMainThread. Dialogs are parented to whichever window is
 * active at that moment.
 */
#include "ProbeBridge.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QThread>
#include <QUrl>

namespace {

// Runs AWork on the main thread and waits for it.
template <class F>
void OnMainThread(F AWork) {
  // A blocking queued call made from the main thread would deadlock, so the work is run directly
  // there. The callers' lambdas capture by reference, which holds because the calling thread waits
  // until the work has run.
  if (QThread::currentThread() == qApp->thread()) {
    AWork();
  } else {
    QMetaObject::invokeMethod(qApp, AWork, Qt::BlockingQueuedConnection);
  }
}

}  // namespace

void TProbeBridge::ShowInfo(const QString& AText) {
  OnMainThread([&] {
    QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Calvero"), AText);
  });
}

void TProbeBridge::ShowMessage(const QString& AText) {
  OnMainThread([&] {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("CalveroProbe"), AText, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  });
}

int TProbeBridge::AskYesNoCancel(const QString& AText) {
  int result = mrCancel;
  OnMainThread([&] {
    const auto answer = QMessageBox::question(
        QApplication::activeWindow(), QStringLiteral("CalveroProbe"), AText,
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
    // Any answer other than Yes or No, such as closing the box, becomes mrCancel.
    result = answer == QMessageBox::Yes ? mrYes : answer == QMessageBox::No ? mrNo : mrCancel;
  });
  return result;
}

void TProbeBridge::OpenURL(const QString& AURL) {
  OnMainThread([&] { QDesktopServices::openUrl(QUrl(AURL)); });
}
