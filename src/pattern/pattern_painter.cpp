#include "pattern_painter.h"

#include <QPainter>

#include <algorithm>

namespace tesmo {

namespace {

QRect InclusiveBox(const DrawCommand& c)
{
    const int left = std::min(c.x1.value(), c.x2.value());
    const int right = std::max(c.x1.value(), c.x2.value());
    const int top = std::min(c.y1.value(), c.y2.value());
    const int bottom = std::max(c.y1.value(), c.y2.value());
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace

void ExecuteCommands(const std::vector<DrawCommand>& commands, QImage& image)
{
    QPainter painter(&image);
    // Plain copy of each colour: no blending, no antialiasing, a 1-px pen.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const DrawCommand& c : commands) {
        const QColor color = QColor::fromRgb(ToQRgb(c.color));
        if (c.kind == CommandKind::FillBox) {
            painter.fillRect(InclusiveBox(c), color);
        } else {
            painter.setPen(QPen(color, 1));
            painter.drawLine(c.x1.value(), c.y1.value(), c.x2.value(), c.y2.value());
        }
    }
}

QImage DrawPattern(const PatternLayout& layout, QRgb background)
{
    QImage image(std::max(0, int{layout.Width.value()}), std::max(0, int{layout.Height.value()}), QImage::Format_RGB32);
    if (image.isNull())
        return image;
    image.fill(background);
    ExecuteCommands(GenerateCommands(layout), image);
    return image;
}

} // namespace tesmo
