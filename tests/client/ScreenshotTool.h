#pragma once

// What the screenshot programs of scripts/screenshots share: waiting with the
// event loop running, grabbing a window's area of the screen as a PNG, and the
// program's command line (--out DIR, --lang en|de, --tag TAG).

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QEventLoop>
#include <QFontDatabase>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <exception>
#include <functional>

inline void Wait(int AMilliseconds) {
  QEventLoop loop;
  QTimer::singleShot(AMilliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

inline bool WaitUntil(const std::function<bool()>& ADone, int AMilliseconds) {
  for (int waited = 0; !ADone(); waited += 20) {
    if (waited > AMilliseconds) return false;
    Wait(20);
  }
  return true;
}

class TShooter {
 public:
  // AMargin widens every window's area on each side (its shadow, focus frames).
  TShooter(const QString& ADir, const QString& ATag, int AMargin = 0)
      : fDir(ADir), fTag(ATag), fMargin(AMargin) {}
  // The screen's pixels of the area (in the screen's coordinates) as a PNG.
  void Area(const QString& AName, const QRect& AArea, int ASettle = 300) {
    Wait(ASettle);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QPixmap shot = screen->grabWindow(0, AArea.x(), AArea.y(), AArea.width(), AArea.height());
    const QString file = fDir.filePath(AName + QLatin1Char('-') + fTag + QStringLiteral(".png"));
    if (!shot.save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    std::printf("%s\n", qPrintable(file));
  }
  // The window, united with AExtra (a menu beside it, say) when that is valid.
  void Window(const QString& AName, QWidget* AWindow, const QRect& AExtra = QRect(),
              int ASettle = 300) {
    QRect area = AWindow->frameGeometry().adjusted(-fMargin, -fMargin, fMargin, fMargin);
    if (AExtra.isValid()) area = area.united(AExtra);
    Area(AName, area, ASettle);
  }

 private:
  QDir fDir;
  QString fTag;
  int fMargin;
};

// The main of a screenshot program: ARun(out folder, language, tag) shoots.
inline int RunScreenshotProgram(
    int argc, char** argv, const char* AName,
    const std::function<int(const QString&, const QString&, const QString&)>& ARun) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  QCommandLineParser parser;
  parser.addOption(
      {QStringLiteral("out"), QStringLiteral("folder of the PNGs"), QStringLiteral("DIR")});
  parser.addOption({QStringLiteral("lang"), QStringLiteral("en or de"), QStringLiteral("LANG")});
  parser.addOption(
      {QStringLiteral("tag"), QStringLiteral("suffix of the file names"), QStringLiteral("TAG")});
  parser.process(app);
  QString lang = parser.value(QStringLiteral("lang"));
  if (lang.isEmpty()) lang = QStringLiteral("en");
  QString tag = parser.value(QStringLiteral("tag"));
  if (tag.isEmpty()) tag = lang;
  QDir().mkpath(parser.value(QStringLiteral("out")));
  try {
    return ARun(parser.value(QStringLiteral("out")), lang, tag);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", AName, e.what());
    return 1;
  }
}
