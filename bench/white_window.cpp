// The toolkit's floor for the launch benchmark: the least a Qt Widgets
// program can do to fill the screen, a full-screen window that fills itself
// white. Placed and shown the way the pattern window is, so that the
// difference between the two is the pattern and nothing else.

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

namespace {

class WhiteWindow : public QWidget {
public:
    WhiteWindow() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    WhiteWindow window;
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.showFullScreen();
    return QApplication::exec();
}
