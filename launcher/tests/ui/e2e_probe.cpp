// A small X client for the end-to-end tests: saves a screenshot of the whole
// screen or of one window (its X id, as xdotool prints it), or prints the
// clipboard's text.
//   ui_e2e_probe screenshot FILE.png [WINDOW]
//   ui_e2e_probe clipboard
#include <QClipboard>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "screenshot") == 0) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const WId window = argc == 4 ? WId(std::strtoull(argv[3], nullptr, 10)) : 0;
    return screen && screen->grabWindow(window).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
  }
  if (argc == 2 && std::strcmp(argv[1], "clipboard") == 0) {
    const QByteArray text = QGuiApplication::clipboard()->text().toUtf8();
    std::fwrite(text.constData(), 1, text.size(), stdout);
    return 0;
  }
  std::fprintf(stderr, "usage: %s screenshot FILE [WINDOW] | clipboard\n", argv[0]);
  return 2;
}
