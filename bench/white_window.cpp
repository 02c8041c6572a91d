// SPDX-License-Identifier: MIT
// The toolkit's floor for the launch benchmark: the least a Qt Widgets
// program can do to fill the screen, a full-screen window that fills itself
// white. Placed and shown the way the pattern window is, so that the
// difference between the two is the pattern and nothing else.
//
// With --persistent it also keeps what it shows in an image of the screen's
// size, filled white at start-up, and every paint copies that image: the
// floor of any window that repaints from a persistent image, whatever the
// picture in it. With --trimmed it first applies the program's own start-up
// defaults, so that the difference to the program is the pattern alone.

#include "app/startup_defaults.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <cstring>

namespace {

class WhiteWindow : public QWidget {
public:
    explicit WhiteWindow(bool persistent) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
        QScreen* screen = QGuiApplication::primaryScreen();
        setGeometry(screen->geometry());
        showFullScreen();
        if (persistent) {
            image_ = QImage(screen->geometry().size() * screen->devicePixelRatio(), QImage::Format_RGB32);
            image_.fill(Qt::white);
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (image_.isNull()) {
            painter.fillRect(rect(), Qt::white);
        } else {
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.drawImage(QPoint(0, 0), image_);
        }
    }

private:
    QImage image_;
};

} // namespace

int main(int argc, char** argv)
{
    bool persistent = false;
    for (int i = 1; i < argc; ++i) {
        persistent = persistent || std::strcmp(argv[i], "--persistent") == 0;
        if (std::strcmp(argv[i], "--trimmed") == 0)
            tesmo::ApplyStartupDefaults();
    }
    QApplication app(argc, argv);
    WhiteWindow window(persistent);
    return QApplication::exec();
}
