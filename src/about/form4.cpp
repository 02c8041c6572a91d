// SPDX-License-Identifier: MIT
#include "form4.h"

#include "dialog_scale.h"
#include "pictures.h"

#include "core/version.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tesmo {

namespace {

constexpr QSize kClientSize(547, 179);
// The thin frame the dialog draws around its client area itself.
constexpr int kFrameWidth = 1;
constexpr QRgb kFrameColour = qRgb(0x40, 0x40, 0x40);
constexpr QRect kCommand1Place(225, 122, 91, 26);
constexpr QRect kCommand2Place(91, 123, 91, 26);
constexpr QRect kImage2Place(33, 23, 32, 32);
constexpr QRect kLabel2Place(90, 56, 159, 23);
constexpr QRect kLabel1Place(90, 29, 273, 21);
constexpr QRect kImage1Place(388, 117, 120, 35);

constexpr QRgb kBackground = qRgb(0xff, 0xff, 0xff);
// Past the platform's text colour, the one that reads on any light face.
constexpr QRgb kFallbackText = qRgb(0, 0, 0);
// The least contrast between text and its background that reads (WCAG 2's
// level for normal text).
constexpr double kLegibleContrast = 4.5;

constexpr char kLabelFontFamily[] = "GillSans";
constexpr int kLabelPointSize = 12;

// A flat white face in every state; the border alone shows focus and press.
// %1 is the caption's colour: a style sheet's face takes no text colour from
// the palette.
constexpr char kButtonStyle[] =
    "QPushButton { background-color: #ffffff; color: %1; border: 1px solid #8a8a8a; outline: none; }"
    "QPushButton:focus { border: 2px solid #3465b0; }"
    "QPushButton:pressed { border: 2px solid #1d3f75; }";

// WCAG 2's relative luminance.
double Luminance(const QColor& colour)
{
    const auto linear = [](float channel) {
        return channel <= 0.04045F ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

// A dark theme's light text would be white on the fixed white faces.
QColor ReadableOn(const QColor& text, const QColor& background)
{
    const double one = Luminance(text);
    const double other = Luminance(background);
    const double contrast = (std::max(one, other) + 0.05) / (std::min(one, other) + 0.05);
    return contrast >= kLegibleContrast ? text : QColor(kFallbackText);
}

// The fixed background, with text that reads on it in every role the
// dialog's texts are drawn in.
QPalette OnFixedBackground(QPalette colours)
{
    const QColor background(kBackground);
    colours.setColor(QPalette::Window, background);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        colours.setColor(role, ReadableOn(colours.color(QPalette::Active, role), background));
    return colours;
}

QString TitleText()
{
    return QStringLiteral("tesmo Utility Program    version ") + QString::fromLatin1(kShortVersion);
}

QFont LabelFont()
{
    // fontconfig knows no alias for the Gill-like face Debian ships, so the
    // substitutes are named here; past them fontconfig's sans-serif serves.
    QFont::insertSubstitutions(QString::fromLatin1(kLabelFontFamily),
                               {QStringLiteral("Gill Sans"), QStringLiteral("Gillius ADF")});
    QFont font(QString::fromLatin1(kLabelFontFamily), kLabelPointSize, QFont::Normal, false);
    font.setStyleHint(QFont::SansSerif);
    font.setUnderline(false);
    font.setStrikeOut(false);
    return font;
}

// The font for texts at the dialog's scale: in points, which follow the
// screen's dpi, unless the dialog had to stay smaller (or larger) than that
// would make it.
QFont AtScale(QFont font, double scale, double logicalDpi)
{
    const double factor = scale * kDesignDpi / logicalDpi;
    if (std::abs(factor - 1.0) < 1e-6)
        return font;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
    return font;
}

} // namespace

// A plain top-level window to the window manager, not a dialog: Qt makes a
// dialog transient for an invisible window of its own, and window managers
// have listed a dialog without a visible parent in the task bar whatever the
// window asks.
Form4::Form4(QWidget* parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
{
    policy_.setOnScreenHandler([this] { emit onScreen(); });
    // The controls sit in the client area, which the frame surrounds.
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("ClientArea"));

    // First, so that the children take the fixed colours from it.
    setPalette(OnFixedBackground(palette()));
    // Children are created in this order, which is also their stacking order.
    command1_ = createButton("Command1", QStringLiteral("Exit"));
    command2_ = createButton("Command2", QStringLiteral("OK"));
    image2_ = createPicture("Image2");
    label2_ = createLabel("Label2", QString::fromLatin1(kMakerName));
    label1_ = createLabel("Label1", TitleText());
    image1_ = createPicture("Image1");

    // "OK" takes the focus when the dialog is first shown; Tab then moves
    // between the only two controls that take it. The focus is set directly:
    // Qt 6.4's setTabOrder() left the creation order ("Exit" first) in place.
    command2_->setFocus();

    layOutFor(*screen());

    connect(command2_, &QPushButton::clicked, this, &Form4::okClicked);
    connect(command1_, &QPushButton::clicked, this, &Form4::exitClicked);
}

QPushButton* Form4::createButton(const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, client_);
    button->setObjectName(QLatin1String(name));
    button->setStyleSheet(QLatin1String(kButtonStyle).arg(palette().color(QPalette::ButtonText).name()));
    return button;
}

QLabel* Form4::createPicture(const char* name)
{
    auto* picture = new QLabel(client_);
    picture->setObjectName(QLatin1String(name));
    return picture;
}

QLabel* Form4::createLabel(const char* name, const QString& text)
{
    auto* label = new QLabel(text, client_);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Opaque: the label paints its own white background.
    label->setAutoFillBackground(true);
    label->setPalette(OnFixedBackground(label->palette()));
    return label;
}

void Form4::layOutFor(const QScreen& screen)
{
    const double dpi = screen.logicalDotsPerInchY();
    const QSize designed = kClientSize + QSize(2 * kFrameWidth, 2 * kFrameWidth);
    const double scale = DialogScale(dpi, screen.availableGeometry().size(), designed);
    setFont(AtScale(defaultFont_, scale, dpi));
    // A button with a style sheet keeps the font it was polished with.
    for (QPushButton* button : {command1_, command2_})
        button->setFont(font());
    for (QLabel* label : {label1_, label2_})
        label->setFont(AtScale(LabelFont(), scale, dpi));
    const std::pair<QWidget*, QRect> places[] = {{command1_, kCommand1Place}, {command2_, kCommand2Place},
                                                 {image2_, kImage2Place},     {label2_, kLabel2Place},
                                                 {label1_, kLabel1Place},     {image1_, kImage1Place}};
    for (const auto& [control, place] : places)
        control->setGeometry(Scaled(place, scale));
    // The pictures at their natural size, grown or shrunk with the dialog
    // only where it is.
    for (const auto& [picture, path] : {std::pair(image2_, kProgramIconPath), std::pair(image1_, kMakerLogoPath)}) {
        const QPixmap natural = LoadPicture(path);
        picture->setPixmap(picture->size() == natural.size()
                               ? natural
                               : natural.scaled(picture->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    const QSize client = Scaled(QRect(QPoint(0, 0), kClientSize), scale).size();
    client_->setGeometry(QRect(QPoint(kFrameWidth, kFrameWidth), client));
    setFixedSize(client + QSize(2 * kFrameWidth, 2 * kFrameWidth));
}

void Form4::centreOn(QScreen& screen)
{
    setScreen(&screen);
    layOutFor(screen);
    const QRect area = screen.geometry();
    const QPoint topLeft(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    // The frame is the dialog's own and the same all round, so centring the
    // window centres the client area. Placed once: the window manager has no
    // frame of its own to add, so nothing moves the dialog afterwards.
    policy_.setPlace(QRect(topLeft, size()));
}

void Form4::setVisible(bool visible)
{
    policy_.setVisible(visible, [this](bool shown) { QDialog::setVisible(shown); });
}

void Form4::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    policy_.changed(*event);
}

void Form4::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    policy_.moved();
}

void Form4::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect outer = rect();
    const QRegion frame =
        QRegion(outer) - QRegion(outer.adjusted(kFrameWidth, kFrameWidth, -kFrameWidth, -kFrameWidth));
    for (const QRect& part : frame)
        painter.fillRect(part, QColor(kFrameColour));
}

void Form4::keyPressEvent(QKeyEvent* event)
{
    // QDialog hides itself on Escape, which would leave no window on screen.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void Form4::closeEvent(QCloseEvent* event)
{
    // Alt+F4 and the like: "Exit" is the only way out, "OK" the only way back.
    event->ignore();
}

bool Form4::isBackground(const QMouseEvent& event) const
{
    // Labels and pictures pass their clicks on through the client area to
    // the dialog; only a click on the client area itself counts, not one on
    // a control nor on the frame.
    const QPoint position = event.position().toPoint();
    return event.button() == Qt::LeftButton && childAt(position) == client_;
}

void Form4::mousePressEvent(QMouseEvent* event)
{
    pressed_ = isBackground(*event);
}

void Form4::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressed_ && isBackground(*event);
    pressed_ = false;
    if (click)
        emit okClicked();
}

} // namespace tesmo
