// The client's row on a real X server (a private Xvfb) with the X server's
// own pointer and keys (xdotool): what the offscreen platform does not show,
// how the pointer's leaving reaches a row while its menu is open.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "../common/TestAppFolder.h"
#include "ClientFixture.h"
#include "SynchFrame.h"

namespace {

void XDo(const QStringList& AArgs) {
  QProcess p;
  p.start(QStringLiteral("xdotool"), AArgs);
  p.waitForFinished(5000);
}

void MoveMouse(const QPoint& AAt) {
  XDo({QStringLiteral("mousemove"), QString::number(AAt.x()), QString::number(AAt.y())});
}

// The store and server labels show while the mouse is over the row. When the
// row's menu closes, they follow where the mouse is then: hidden when it left
// the row while the menu was open, shown when it stayed.
TEST(RowOnX, HoverLabelsFollowTheMouseWhenTheMenuCloses) {
  TTestAppFolder app;
  QWidget panel;
  panel.setGeometry(100, 100, 460, 300);
  TTeamFrame frame(&panel);
  frame.SetFolderName(QStringLiteral("Calendar"));
  frame.SetStoreName(QStringLiteral("Personal Folders"));
  frame.SetTeamServer(QStringLiteral("127.0.0.1:8080"));
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  for (const bool mouseStays : {false, true}) {
    SCOPED_TRACE(mouseStays ? "the mouse stays on the row" : "the mouse went away");
    MoveMouse(panel.mapToGlobal(QPoint(200, 250)));
    ASSERT_TRUE(WaitFor([&] { return frame.LabelStoreName->isHidden(); }, 5000));
    MoveMouse(frame.mapToGlobal(QPoint(100, 16)));
    ASSERT_TRUE(WaitFor([&] { return !frame.LabelStoreName->isHidden(); }, 5000))
        << "the labels did not show with the mouse over the row";
    XDo({QStringLiteral("click"), QStringLiteral("3")});
    ASSERT_TRUE(WaitFor([&] { return frame.PopupMenu->isVisible(); }, 5000)) << "no menu";
    if (!mouseStays) MoveMouse(panel.mapToGlobal(QPoint(400, 280)));
    XDo({QStringLiteral("key"), QStringLiteral("Escape")});
    ASSERT_TRUE(WaitFor([&] { return !frame.PopupMenu->isVisible(); }, 5000));
    EXPECT_TRUE(WaitFor(
        [&] {
          return frame.LabelStoreName->isHidden() == !mouseStays &&
                 frame.LabelTeamServer->isHidden() == !mouseStays;
        },
        3000))
        << "store label hidden: " << frame.LabelStoreName->isHidden();
  }
}

}  // namespace

// The tests run in a widget application on a private Xvfb; without Xvfb or
// xdotool (scripts/install-deps installs them) they are skipped.
int main(int argc, char* argv[]) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
      QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
    ::testing::GTEST_FLAG(filter) = "-*";
    std::printf("Xvfb or xdotool is missing: the tests on X are skipped\n");
    return RUN_ALL_TESTS();
  }
  QProcess xvfb;
  xvfb.start(QStringLiteral("Xvfb"),
             {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
              QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
              QStringLiteral("tcp")});
  QByteArray display;
  while (!display.contains('\n') && xvfb.waitForReadyRead(20000))
    display += xvfb.readAllStandardOutput();
  if (!display.contains('\n')) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  qputenv("DISPLAY", ":" + display.trimmed());
  qputenv("QT_QPA_PLATFORM", "xcb");
  qunsetenv("XAUTHORITY");
  int result = 0;
  {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    result = RUN_ALL_TESTS();
  }
  xvfb.terminate();
  xvfb.waitForFinished(5000);
  return result;
}
