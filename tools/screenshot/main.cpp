// Saves what the X display shows, or a rectangle of it, as a PNG: for the demo and for looking
// at the window as a user would.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 6) {
        std::fputs("usage: screenshot OUTPUT.png [X Y WIDTH HEIGHT]\n", stderr);
        return 2;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        std::fputs("screenshot: no screen\n", stderr);
        return 1;
    }
    int x = 0;
    int y = 0;
    int width = -1;
    int height = -1;
    if (argc == 6) {
        x = std::atoi(argv[2]);
        y = std::atoi(argv[3]);
        width = std::atoi(argv[4]);
        height = std::atoi(argv[5]);
    }
    const QPixmap picture = screen->grabWindow(0, x, y, width, height);
    if (picture.isNull() || !picture.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fputs("screenshot: could not grab or save the screen\n", stderr);
        return 1;
    }
    return 0;
}
