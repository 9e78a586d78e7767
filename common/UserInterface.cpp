/*
 * Routes the free message functions to whichever bridge is installed, or to a standard-error
 * bridge that is built on first use and lives until the process ends. The installed pointer is
 * atomic, so one thread may install a bridge while another looks it up without a lock.
 */
#include "UserInterface.h"

#include <QProcess>
#include <atomic>
#include <cstdio>

namespace {
TStdErrBridge& DefaultBridge() {
  static TStdErrBridge bridge;
  return bridge;
}
// A null pointer means no bridge is installed, and UserInterface then falls back to DefaultBridge.
std::atomic<IUserInterfaceBridge*> gBridge{nullptr};

// Converts to the locale's 8-bit encoding, adds the line end and flushes at once, so each message
// appears whole and in order.
void PrintLine(const QString& AText) {
  QByteArray line = AText.toLocal8Bit();
  line.append('\n');
  std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
  std::fflush(stderr);
}
}  // namespace

void TStdErrBridge::ShowInfo(const QString& AText) {
  PrintLine(QStringLiteral("Calvero: ") + AText);
}
void TStdErrBridge::ShowMessage(const QString& AText) {
  PrintLine(AText);
}
// No answer is read from the terminal, so every question counts as cancelled; the inherited
// ConfirmMassDeletion therefore always gives false.
int TStdErrBridge::AskYesNoCancel(const QString& AText) {
  PrintLine(AText + QStringLiteral(" [no terminal answer: cancel]"));
  return mrCancel;
}
void TStdErrBridge::OpenURL(const QString& AURL) {
  // The address goes to the opener as one argument; no shell is involved.
  if (!QProcess::startDetached(QStringLiteral("xdg-open"), {AURL}))
    PrintLine(QStringLiteral("Open this address in your browser: ") + AURL);
}

// The previous pointer is returned so that a caller can reinstall it later.
IUserInterfaceBridge* SetUserInterfaceBridge(IUserInterfaceBridge* ABridge) {
  return gBridge.exchange(ABridge);
}

IUserInterfaceBridge& UserInterface() {
  IUserInterfaceBridge* bridge = gBridge.load();
  return bridge ? *bridge : DefaultBridge();
}

void ShowInfo(const QString& AText) {
  UserInterface().ShowInfo(AText);
}
void ShowMessage(const QString& AText) {
  UserInterface().ShowMessage(AText);
}
void ShowErrorMessage(const QString& AText) {
  UserInterface().ShowError(AText);
}
void OpenURL(const QString& AURL) {
  UserInterface().OpenURL(AURL);
}
