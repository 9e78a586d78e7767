/*
 * Puts message boxes, questions and link opening on the main thread. Each public method wraps its
 * work in a lambda and hands it to OnMainThread. OnMainThread runs the lambda at once when it is
 * already on the main thread or when there is no application object. Otherwise it queues the
 * lambda to the application object and blocks the calling thread until the lambda has run. Because
 * the caller waits, the lambdas can capture the texts and their result variables by reference.
 */
#include "GuiBridge.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QThread>
#include <QUrl>
#include <functional>

namespace {

// Runs AShow on the main thread; the calling thread waits for it.
void OnMainThread(const std::function<void()>& AShow) {
  QCoreApplication* app = QCoreApplication::instance();
  // On the main thread the work runs directly, because a blocking queued call from that thread to
  // itself would wait for itself forever.
  if (!app || QThread::currentThread() == app->thread()) {
    AShow();
    return;
  }
  QMetaObject::invokeMethod(app, AShow, Qt::BlockingQueuedConnection);
}

int Show(QMessageBox::Icon AIcon, const QString& AText, QMessageBox::StandardButtons AButtons) {
  // The active window becomes the parent, so the box stays in front of it; when no window is
  // active, the box has no parent.
  QMessageBox box(AIcon, QStringLiteral("Calvero"), AText, AButtons, QApplication::activeWindow());
  // With plain text, characters that look like markup in the message are shown as they are.
  box.setTextFormat(Qt::PlainText);
  return box.exec();
}

}  // namespace

void TGuiBridge::ShowInfo(const QString& AText) {
  OnMainThread([&] { Show(QMessageBox::Information, AText, QMessageBox::Ok); });
}

void TGuiBridge::ShowMessage(const QString& AText) {
  OnMainThread([&] { Show(QMessageBox::NoIcon, AText, QMessageBox::Ok); });
}

void TGuiBridge::ShowError(const QString& AText) {
  OnMainThread([&] { Show(QMessageBox::Critical, AText, QMessageBox::Ok); });
}

int TGuiBridge::AskYesNoCancel(const QString& AText) {
  // The answer starts as cancel, so any result not matched below leaves it there.
  int answer = mrCancel;
  OnMainThread([&] {
    switch (Show(QMessageBox::Question, AText,
                 QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
      case QMessageBox::Yes:
        answer = mrYes;
        break;
      case QMessageBox::No:
        answer = mrNo;
        break;
      // Escape or the close button of the box gives a value that is neither Yes nor No, and that
      // value ends here as mrCancel.
      default:
        answer = mrCancel;
        break;
    }
  });
  return answer;
}

bool TGuiBridge::ConfirmMassDeletion(const QString& AQuestion) {
  bool confirmed = false;
  OnMainThread([&] {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Calvero"), AQuestion,
                    QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    // No is the default, so pressing Enter without choosing does not confirm the deletion.
    box.setDefaultButton(QMessageBox::No);
    confirmed = box.exec() == QMessageBox::Yes;
  });
  return confirmed;
}

void TGuiBridge::OpenURL(const QString& AURL) {
  // The address goes to the desktop's opener as it is; no shell is involved.
  OnMainThread([&] { QDesktopServices::openUrl(QUrl(AURL)); });
}
