// SPDX-License-Identifier: MIT
// The about dialog on its own, headless: where its controls are, what it
// shows, which key and click does what, and what it refuses to do.

#include "about/form4.h"
#include "about/pictures.h"
#include "reference_picture.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Builds the about dialog for real, drives it with synthetic keys, clicks and close requests, and
// checks the outcome through signal counts, widget geometry and pixels of a grabbed picture. Most
// tests start from a ShownDialog, which shows a fresh dialog and records its two signals, so no
// count carries over from one row to the next. Places and click points are written in client-area
// coordinates; clientOrigin() shifts them by the frame's width before they are used on the dialog
// or its picture. The theme test must set the application palette through ThemeInUse before it
// builds its dialog.
constexpr QRgb kWhite = qRgb(255, 255, 255);
// The client area, 8205 x 2685 twips at 15 twips to the pixel.
constexpr QSize kClientSize(8205 / 15, 2685 / 15);
// The frame the dialog draws around it: thin, at most this wide a side.
constexpr int kWidestFrame = 3;
// How far a text's strongest pixel may stray from its colour.
constexpr int kInkBlend = 8;

// A shown dialog with a recorder on each of its two signals.
struct ShownDialog {
    ShownDialog()
    {
        // The spies are member initialisers, so both already listen when the dialog is first
        // shown: a signal sent by showing it would count too.
        dialog->show();
        // Only warns, and the test goes on. The key tests depend on this wait, as
        // QApplication::focusWidget() is null while no widget of the program has the keyboard
        // focus.
        if (!QTest::qWaitForWindowActive(dialog.get()))
            qWarning("the dialog did not become active");
    }
    // The name has to be the object name of a widget in the dialog: the search result is
    // dereferenced unchecked.
    QWidget& child(const char* name) const { return *dialog->findChild<QWidget*>(QLatin1String(name)); }
    // The client area, inside the frame: the controls' places are in it.
    QWidget& client() const { return child("ClientArea"); }
    // As the client area lies inside the frame, this is also the width of the frame at the left
    // and at the top.
    [[nodiscard]] QPoint clientOrigin() const { return client().mapTo(dialog.get(), QPoint(0, 0)); }

    // Has to stay declared before the two spies: members are initialised in this order and the
    // spies connect to this dialog. They are also destroyed in reverse, so the spies go first.
    std::unique_ptr<tesmo::Form4> dialog = std::make_unique<tesmo::Form4>();
    QSignalSpy ok{dialog.get(), &tesmo::Form4::okClicked};
    QSignalSpy exit{dialog.get(), &tesmo::Form4::exitClicked};
};

// The application palette of a theme: its text colours over its own window
// and button colours.
QPalette ThemePalette(QRgb text, QRgb window)
{
    // Starts from the palette in use, so roles not named below keep their colours. Setting a role
    // without a colour group sets it for active, inactive and disabled alike.
    QPalette palette = QApplication::palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, QColor(text));
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Button, QPalette::Base})
        palette.setColor(role, QColor(window));
    return palette;
}

// Sets the application palette for as long as it lives.
class ThemeInUse {
public:
    // saved_ is initialised before this body runs, so it holds the palette from before the change.
    explicit ThemeInUse(const QPalette& palette) { QApplication::setPalette(palette); }
    ~ThemeInUse() { QApplication::setPalette(saved_); }
    // With a single owner the old palette is put back once, at the end of the scope that set the
    // theme.
    ThemeInUse(const ThemeInUse&) = delete;
    ThemeInUse& operator=(const ThemeInUse&) = delete;

private:
    QPalette saved_ = QApplication::palette();
};

} // namespace

// Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row.
// Renaming one of a pair without the other leaves the test without its rows, and QFETCH then finds
// nothing to fetch.
class TestForm4 : public QObject {
    Q_OBJECT

private slots:
    void clientAreaAndControls_data();
    void clientAreaAndControls();
    void okHoldsTheFocusAndTabAlternates();
    void keysOnOk_data();
    void keysOnOk();
    void clicks_data();
    void clicks();
    void escapeAndCloseRequestsChangeNothing();
    void whiteFacesAndBackgrounds_data();
    void whiteFacesAndBackgrounds();
    void picturesAtTheirNaturalSize();
    void textsAndLabelFont();
    void textsReadUnderEveryTheme_data();
    void textsReadUnderEveryTheme();
    void centredOnTheGivenScreen();
    void thinFrameAllRound();
};

void TestForm4::clientAreaAndControls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");
    // 15 twips to the pixel.
    QTest::newRow("Command1 Exit") << "Command1" << QRect(3375 / 15, 1830 / 15, 1365 / 15, 390 / 15);
    // The divisions leave no remainder: 1365 / 15 = 91, 1845 / 15 = 123 and 390 / 15 = 26. OK thus
    // stands one pixel lower than Exit, whose top is 1830 / 15 = 122.
    QTest::newRow("Command2 OK") << "Command2" << QRect(1365 / 15, 1845 / 15, 1365 / 15, 390 / 15);
    QTest::newRow("Image2 icon") << "Image2" << QRect(495 / 15, 345 / 15, 480 / 15, 480 / 15);
    QTest::newRow("Label2 maker") << "Label2" << QRect(1350 / 15, 840 / 15, 2385 / 15, 345 / 15);
    QTest::newRow("Label1 title") << "Label1" << QRect(1350 / 15, 435 / 15, 4095 / 15, 315 / 15);
    QTest::newRow("Image1 logo") << "Image1" << QRect(5820 / 15, 1755 / 15, 1800 / 15, 525 / 15);
}

void TestForm4::clientAreaAndControls()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    ShownDialog shown;
    QCOMPARE(shown.client().size(), kClientSize);
    QCOMPARE(shown.dialog->minimumSize(), shown.dialog->maximumSize());
    QWidget& control = shown.child(qPrintable(name));
    // geometry() is relative to the parent, so the next comparison means client-area coordinates
    // only if the client area is the direct parent.
    QCOMPARE(control.parentWidget(), &shown.client());
    QCOMPARE(control.geometry(), place);
}

void TestForm4::okHoldsTheFocusAndTabAlternates()
{
    ShownDialog shown;
    QWidget& ok = shown.child("Command2");
    QWidget& exit = shown.child("Command1");
    QCOMPARE(QApplication::focusWidget(), &ok);
    // Each key goes to whichever widget has the focus at that moment, so the steps build on one
    // another and their order matters.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), &exit);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), &ok);
    // With two stops in the chain, Shift+Tab from OK wraps round to Exit, just as Tab does.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), &exit);
    // Moving the focus must not press a button on the way.
    QCOMPARE(shown.ok.count() + shown.exit.count(), 0);
}

void TestForm4::keysOnOk_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter (keypad)") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
}

void TestForm4::keysOnOk()
{
    QFETCH(int, key);
    ShownDialog shown;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    // Exactly one: a key handled both by the focused button and by the dialog would show up here
    // as two.
    QCOMPARE(shown.ok.count(), 1);
    QCOMPARE(shown.exit.count(), 0);
}

void TestForm4::clicks_data()
{
    QTest::addColumn<QPoint>("where");
    QTest::addColumn<int>("ok");
    QTest::addColumn<int>("exit");
    QTest::newRow("OK") << QPoint(136, 136) << 1 << 0;
    // The points follow from the places above: Exit covers x 225 to 315 and y 122 to 147, so
    // 270,135 is its middle. OK ends at x 181, which leaves 203 on the background between them.
    QTest::newRow("Exit") << QPoint(270, 135) << 0 << 1;
    QTest::newRow("background between the buttons") << QPoint(203, 135) << 1 << 0;
    QTest::newRow("background, top-left corner") << QPoint(0, 0) << 1 << 0;
    // The last pixel of the 547 x 179 client area; 547,179 below is one step further out on both
    // axes and so on the frame. The two rows together pin down the edge between OK and nothing.
    QTest::newRow("background, bottom-right corner") << QPoint(546, 178) << 1 << 0;
    QTest::newRow("background right of the title") << QPoint(450, 40) << 1 << 0;
    QTest::newRow("title label") << QPoint(100, 35) << 0 << 0;
    // Within the label's last columns, as it covers x 90 to 362. The whole label ignores clicks,
    // not just its letters.
    QTest::newRow("title label, empty end") << QPoint(360, 48) << 0 << 0;
    QTest::newRow("maker label") << QPoint(240, 76) << 0 << 0;
    QTest::newRow("icon") << QPoint(49, 39) << 0 << 0;
    QTest::newRow("logo") << QPoint(448, 134) << 0 << 0;
    // The frame is the window's edge, not its background.
    QTest::newRow("frame, left") << QPoint(-1, 90) << 0 << 0;
    QTest::newRow("frame, bottom-right corner") << QPoint(547, 179) << 0 << 0;
    QTest::newRow("frame, bottom") << QPoint(300, 179) << 0 << 0;
    QTest::newRow("frame, right") << QPoint(547, 20) << 0 << 0;
}

void TestForm4::clicks()
{
    QFETCH(QPoint, where);
    QFETCH(int, ok);
    QFETCH(int, exit);
    ShownDialog shown;
    // The rows name places of the client area; the frame lies around it.
    const QPoint inDialog = where + shown.clientOrigin();
    // A frame row such as -1,90 lands inside the dialog only because the frame is at least one
    // pixel wide. Without this check a missing frame would pass as a click that does nothing.
    QVERIFY(shown.dialog->rect().contains(inDialog));
    // A synthetic click goes straight to the widget it is given, so the one under the point has to
    // be found first. childAt() gives null where no child lies, as on a frame the dialog draws
    // itself; the dialog then takes the click.
    QWidget* target = shown.dialog->childAt(inDialog);
    if (!target)
        target = shown.dialog.get();
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(shown.dialog.get(), inDialog));
    QCOMPARE(shown.ok.count(), ok);
    QCOMPARE(shown.exit.count(), exit);
    // A click only sends a signal: the dialog stays up even after OK or Exit.
    QVERIFY(shown.dialog->isVisible());
}

void TestForm4::escapeAndCloseRequestsChangeNothing()
{
    ShownDialog shown;
    const QRect before = shown.dialog->geometry();
    // Sent to the focused button; a key a widget does not accept travels on to its parents, up to
    // the dialog.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // close() returns whether the widget was closed, so false means that the request was refused.
    QVERIFY(!shown.dialog->close());
    // What the window system sends for Alt+F4 or a close box.
    shown.dialog->windowHandle()->close();
    // Delivers what the close request may have left in the event queue, so that the checks below
    // see its effect.
    QCoreApplication::processEvents();
    QVERIFY(shown.dialog->isVisible());
    QCOMPARE(shown.dialog->result(), 0);
    QCOMPARE(shown.dialog->geometry(), before);
    QCOMPARE(shown.ok.count() + shown.exit.count(), 0);
}

void TestForm4::whiteFacesAndBackgrounds_data()
{
    QTest::addColumn<QPoint>("where");
    QTest::newRow("dialog background") << QPoint(10, 170);
    QTest::newRow("between the buttons") << QPoint(203, 135);
    QTest::newRow("OK face, left of the caption") << QPoint(100, 136);
    // OK covers x 91 to 181, so this is nine pixels in from its right edge, as the row above is
    // from its left.
    QTest::newRow("OK face, right of the caption") << QPoint(172, 131);
    QTest::newRow("Exit face, left of the caption") << QPoint(235, 135);
    QTest::newRow("Exit face, right of the caption") << QPoint(305, 140);
    // The label's last column is 362; this point lies just inside it, beyond the end of the text.
    QTest::newRow("title label, past the text") << QPoint(361, 31);
    QTest::newRow("maker label, past the text") << QPoint(247, 77);
}

void TestForm4::whiteFacesAndBackgrounds()
{
    QFETCH(QPoint, where);
    ShownDialog shown;
    // Focus off the buttons: a focus border may be blue, the face may not.
    shown.dialog->setFocus();
    // grab() draws the dialog with its children into a pixmap. The lookup below uses widget
    // coordinates, which match the picture's pixels at a device pixel ratio of 1.
    const QImage picture = shown.dialog->grab().toImage();
    // name() gives #rrggbb, which leaves out alpha and makes a failure readable.
    QCOMPARE(QColor(picture.pixel(where + shown.clientOrigin())).name(), QColor(kWhite).name());
}

void TestForm4::picturesAtTheirNaturalSize()
{
    ShownDialog shown;
    // Images of different formats do not compare equal, hence one format for both sides.
    const QImage picture = shown.dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage icon(tesmo::kProgramIconPath);
    const QImage logo(tesmo::kMakerLogoPath);
    // An image that fails to load is null and has no size, so a wrong path stops here and not in
    // the picture comparison.
    QCOMPARE(icon.size(), QSize(32, 32));
    QCOMPARE(logo.size(), QSize(120, 35));
    const QPoint origin = shown.clientOrigin();
    // Cut out by the control's own geometry: a control larger or smaller than its picture gives a
    // copy of another size and fails, as scaling would.
    QCOMPARE(picture.copy(shown.child("Image2").geometry().translated(origin)), reference::OnWhite(icon));
    QCOMPARE(picture.copy(shown.child("Image1").geometry().translated(origin)),
             logo.convertToFormat(QImage::Format_RGB32));
}

void TestForm4::textsAndLabelFont()
{
    ShownDialog shown;
    auto& title = static_cast<QLabel&>(shown.child("Label1"));
    auto& maker = static_cast<QLabel&>(shown.child("Label2"));
    QCOMPARE(title.text(), QStringLiteral("tesmo Utility Program    version " TESMO_SHORT_VERSION));
    QCOMPARE(maker.text(), QStringLiteral("Quenlor Corporation"));
    QCOMPARE(static_cast<QPushButton&>(shown.child("Command2")).text(), QStringLiteral("OK"));
    QCOMPARE(static_cast<QPushButton&>(shown.child("Command1")).text(), QStringLiteral("Exit"));
    for (const QLabel* label : {&title, &maker}) {
        // QFontInfo tells the font the system really chose, where QFont would only repeat what was
        // asked for.
        const QFontInfo font(label->font());
        QCOMPARE(font.pointSize(), 12);
        QCOMPARE(font.weight(), int(QFont::Normal));
        QVERIFY(!font.italic());
        QVERIFY(!font.underline());
        QVERIFY(!font.strikeOut());
        // The Gill faces, in order of preference, wherever one is installed.
        // The whole text is visible: it fits the label in the face it got.
        const QFontMetrics metrics(label->font());
        QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width(), qPrintable(font.family()));
        QVERIFY2(metrics.height() <= label->height(), qPrintable(font.family()));
        const QStringList families = QFontDatabase::families();
        // Only the first installed face counts: with both present the label must use Gill Sans,
        // and the break keeps the second from being asked for. With neither, the family is left
        // open and just the fit above is checked.
        for (const QString& gill : {QStringLiteral("Gill Sans"), QStringLiteral("Gillius ADF")}) {
            if (families.contains(gill)) {
                QCOMPARE(font.family(), gill);
                break;
            }
        }
    }
    // The buttons keep the dialog's own font.
    QCOMPARE(shown.child("Command2").font(), shown.dialog->font());
}

void TestForm4::textsReadUnderEveryTheme_data()
{
    QTest::addColumn<QRgb>("themeText");
    QTest::addColumn<QRgb>("themeWindow");
    // The ink the dialog's texts should show on its white faces: the theme's
    // own where it reads there, black where it does not.
    QTest::addColumn<QRgb>("ink");
    QTest::newRow("light") << qRgb(0, 0, 0) << qRgb(239, 239, 239) << qRgb(0, 0, 0);
    QTest::newRow("light, dark grey text") << qRgb(46, 52, 54) << qRgb(246, 245, 244) << qRgb(46, 52, 54);
    // The theme's dark window colour does not reach the faces, which stay white, so its white text
    // would vanish there and black is expected.
    QTest::newRow("dark: light text") << qRgb(255, 255, 255) << qRgb(36, 36, 36) << qRgb(0, 0, 0);
    QTest::newRow("dark: off-white text") << qRgb(238, 238, 236) << qRgb(53, 53, 53) << qRgb(0, 0, 0);
    QTest::newRow("high contrast: yellow on black") << qRgb(255, 255, 0) << qRgb(0, 0, 0) << qRgb(0, 0, 0);
    QTest::newRow("blue text") << qRgb(0, 0, 160) << qRgb(255, 255, 255) << qRgb(0, 0, 160);
    // By the WCAG formula this grey has a contrast of about 3.95 to white, under the 4.5 the test
    // asks for, so black is expected.
    QTest::newRow("mid grey text, just short of legible")
        << qRgb(128, 128, 128) << qRgb(255, 255, 255) << qRgb(0, 0, 0);
}

// Every text of the dialog, as drawn: its strongest ink against its white
// face is the expected colour, and reads.
void TestForm4::textsReadUnderEveryTheme()
{
    QFETCH(QRgb, themeText);
    QFETCH(QRgb, themeWindow);
    QFETCH(QRgb, ink);
    // Declared before the dialog, so the dialog is built under the theme and is gone again before
    // the old palette returns.
    const ThemeInUse theme(ThemePalette(themeText, themeWindow));
    ShownDialog shown;
    shown.dialog->setFocus();
    const QImage picture = shown.dialog->grab().toImage();
    for (const char* name : {"Label1", "Label2", "Command1", "Command2"}) {
        const QWidget& text = shown.child(name);
        // Inside a button's border.
        const QRect area = QRect(text.mapTo(shown.dialog.get(), QPoint(0, 0)), text.size()).adjusted(3, 3, -3, -3);
        // Stays white if nothing is drawn in the area, which then fails the contrast check below
        // instead of passing unseen.
        QRgb strongest = kWhite;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                if (reference::Contrast(pixel, kWhite) > reference::Contrast(strongest, kWhite))
                    strongest = pixel;
            }
        }
        QVERIFY2(reference::Contrast(strongest, kWhite) >= 4.5, name);
        // Within what the glyphs' edges blend in.
        const bool close = std::abs(qRed(strongest) - qRed(ink)) <= kInkBlend &&
                           std::abs(qGreen(strongest) - qGreen(ink)) <= kInkBlend &&
                           std::abs(qBlue(strongest) - qBlue(ink)) <= kInkBlend;
        // Each channel may be 8 off: for an ink with red 46, anything from 38 to 54 passes.
        QVERIFY2(close, qPrintable(QStringLiteral("%1: %2 for %3")
                                       .arg(QLatin1String(name), QColor(strongest).name(), QColor(ink).name())));
    }
}

void TestForm4::centredOnTheGivenScreen()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    QVERIFY(!screens.isEmpty());
    for (QScreen* screen : screens) {
        tesmo::Form4 dialog;
        // Called before show(), so the dialog is placed by the time it first appears.
        dialog.centreOn(*screen);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The whole screen, panels included, not the area they leave free.
        const QRect area = screen->geometry();
        QCOMPARE(dialog.screen(), screen);
        // The client area's centre within half a pixel of the screen's.
        const QWidget& area_ = *dialog.findChild<QWidget*>(QStringLiteral("ClientArea"));
        const QRect client(area_.mapToGlobal(QPoint(0, 0)), area_.size());
        QCOMPARE(client.size(), kClientSize);
        // Twice the distance between the two centres, so that halves stay whole numbers. On a
        // screen 1920 wide from 0, the 547 wide client area would ideally start at 686.5: 686
        // gives 1372 + 547 - 1920 = -1 and 687 gives 1, both accepted, while 685 gives -3.
        QVERIFY2(std::abs(2 * (client.x() - area.x()) + client.width() - area.width()) <= 1,
                 qPrintable(screen->name()));
        QVERIFY2(std::abs(2 * (client.y() - area.y()) + client.height() - area.height()) <= 1,
                 qPrintable(screen->name()));
    }
}

void TestForm4::thinFrameAllRound()
{
    ShownDialog shown;
    // No title bar or border from the window system: the dialog draws its own.
    QVERIFY(shown.dialog->windowFlags() & Qt::FramelessWindowHint);
    const QPoint origin = shown.clientOrigin();
    const int frame = origin.x();
    // Left and top are compared here; the size check below then leaves the same total for right
    // and bottom. With a frame of 1 the dialog is 549 x 181.
    QCOMPARE(origin.y(), frame);
    QVERIFY2(frame >= 1 && frame <= kWidestFrame, qPrintable(QString::number(frame)));
    QCOMPARE(shown.dialog->size(), kClientSize + QSize(2 * frame, 2 * frame));
    QCOMPARE(shown.dialog->minimumSize(), shown.dialog->size());
    QCOMPARE(shown.dialog->maximumSize(), shown.dialog->size());

    // One dark colour all round, white just inside it.
    shown.dialog->setFocus();
    const QImage picture = shown.dialog->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // What is left inside the frame. The loop below looks at the pixels outside this rectangle,
    // which are the frame's.
    const QRect inner = picture.rect().adjusted(frame, frame, -frame, -frame);
    // The corner belongs to the frame and stands for its colour; every other frame pixel is held
    // against it.
    const QRgb colour = picture.pixel(0, 0);
    QVERIFY2(qGray(colour) < 0x80, qPrintable(QColor(colour).name()));
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (!inner.contains(x, y))
                QVERIFY2(picture.pixel(x, y) == colour, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
        }
    }
    // QRect's corners are the last pixels inside it, so these four touch the frame from within.
    for (const QPoint& justInside : {inner.topLeft(), inner.topRight(), inner.bottomLeft(), inner.bottomRight()})
        QCOMPARE(QColor(picture.pixel(justInside)).name(), QColor(kWhite).name());
}

// Creates the QApplication that the widgets, the palette and the font lookups need, then runs the
// slots. The class is declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestForm4)
#include "tst_form4.moc"
