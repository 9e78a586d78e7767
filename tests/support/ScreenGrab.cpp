// calvero-screengrab OUT.png: saves what the X display shows (under Xvfb: the
// windows of the programs started on it), cut to the part that is not the
// empty black screen. For the screenshot script; run with QT_QPA_PLATFORM=xcb.

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fputs("Usage: calvero-screengrab OUT.png\n", stderr);
    return 2;
  }
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fputs("calvero-screengrab: no screen\n", stderr);
    return 1;
  }
  const QImage image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qRed(line[x]) | qGreen(line[x]) | qBlue(line[x])) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (right < 0) {
    std::fputs("calvero-screengrab: the screen is empty\n", stderr);
    return 1;
  }
  if (!image.copy(left, top, right - left + 1, bottom - top + 1)
           .save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "calvero-screengrab: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
