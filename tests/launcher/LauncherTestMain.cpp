// The launcher's tests run with a widget application on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>

namespace {
QtMessageHandler PreviousHandler = nullptr;

// The offscreen platform cannot raise windows and says so every time.
void QuietMessages(QtMsgType AType, const QMessageLogContext& AContext, const QString& AText) {
  if (AText.contains(QLatin1String("does not support raise()"))) return;
  if (PreviousHandler) PreviousHandler(AType, AContext, AText);
}
}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  PreviousHandler = qInstallMessageHandler(QuietMessages);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
