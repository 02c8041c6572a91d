// SPDX-License-Identifier: MIT
// The toolkit's floor for the launch benchmark: the least a Qt Widgets
// program can do to fill the screen, a full-screen window that fills itself
// white. Placed and shown the way the pattern window is, so that the
// difference between the two is the pattern and nothing else.
//
// With --persistent it also keeps what it shows in an image of the screen's
// size, filled white at start-up, and every paint copies that image: the
// floor of any window that repaints from a persistent image, whatever the
// picture in it.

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
    QApplication app(argc, argv);
    const bool persistent = argc > 1 && std::strcmp(argv[1], "--persistent") == 0;
    WhiteWindow window(persistent);
    return QApplication::exec();
}
