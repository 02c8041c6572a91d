// SPDX-License-Identifier: MIT
#include "pattern_painter.h"

#include <QPainter>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <utility>

#if defined(__x86_64__) && defined(__GNUC__) && defined(__linux__)
#define TESMO_VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#else
#define TESMO_VECTOR_CLONES
#endif

namespace tesmo {

namespace {

// Rows are painted in bands of about this many bytes, small enough to stay in
// the processor's cache while every command paints its part of the band.
constexpr qsizetype kBandBytes = qsizetype{256} * 1024;

// The size of a transparent huge page on x86-64 and most other Linux targets.
constexpr qsizetype kHugePageBytes = qsizetype{2} * 1024 * 1024;

struct Span {
    int left = 0;
    int top = 0;
    int right = 0;  // included
    int bottom = 0; // included
};

Span CoveredPixels(const DrawCommand& c)
{
    return {std::min(c.x1.value(), c.x2.value()), std::min(c.y1.value(), c.y2.value()),
            std::max(c.x1.value(), c.x2.value()), std::max(c.y1.value(), c.y2.value())};
}

QRect InclusiveBox(const DrawCommand& c)
{
    const Span s = CoveredPixels(c);
    return QRect(QPoint(s.left, s.top), QPoint(s.right, s.bottom));
}

// Formats whose pixels are the 32-bit QRgb of an opaque colour, as QPainter
// writes them with CompositionMode_Source.
bool IsDirect32(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
           format == QImage::Format_ARGB32_Premultiplied;
}

// A one-pixel line along a row or a column covers exactly the pixels from
// one end point to the other, both included, as QPainter's aliased 1-px
// line does; boxes cover both corners. Other lines are QPainter's to rasterise.
bool IsDirectCommand(const DrawCommand& c)
{
    return c.kind == CommandKind::FillBox || c.x1 == c.x2 || c.y1 == c.y2;
}

void PaintWithQPainter(const std::vector<DrawCommand>& commands, QImage& image)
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

// An image with a device-pixel ratio other than 1 has QPainter scale every
// command; that stays QPainter's to do.
bool CanPaintDirectly(const std::vector<DrawCommand>& commands, const QImage& image)
{
    return IsDirect32(image.format()) && image.devicePixelRatio() == 1.0 &&
           std::all_of(commands.begin(), commands.end(), IsDirectCommand);
}

void FillBand(QImage& image, int top, int bottom, QRgb background)
{
    // A view of the band's rows, so that Qt's fill (vectorised for the
    // processor it runs on) does the work.
    QImage band(image.scanLine(top), image.width(), bottom - top + 1, image.bytesPerLine(), image.format());
    band.fill(background);
}

// A command as the pixels it covers, clipped to the image.
struct Paint {
    int left = 0;
    int top = 0;
    int right = 0;  // included
    int bottom = 0; // included
    QRgb pixel = 0;
};

std::vector<Paint> ClippedPaints(const std::vector<DrawCommand>& commands, const QImage& image)
{
    std::vector<Paint> paints;
    paints.reserve(commands.size());
    for (const DrawCommand& c : commands) {
        const Span s = CoveredPixels(c);
        const Paint p{std::max(s.left, 0), std::max(s.top, 0), std::min(s.right, image.width() - 1),
                      std::min(s.bottom, image.height() - 1), ToQRgb(c.color)};
        if (p.left <= p.right && p.top <= p.bottom)
            paints.push_back(p);
    }
    return paints;
}

// Every command in order, clipped to rows top..bottom of the image. Each
// pixel ends up with the colour of the last command covering it, exactly as
// if the commands had each been played over the whole image in turn.
// On x86-64 it is built twice and the faster one chosen for the processor at
// load time: the box rows are filled with vector stores as wide as it has.
TESMO_VECTOR_CLONES void PaintBand(const std::vector<Paint>& paints, QRgb* bits, qsizetype stride, int top, int bottom)
{
    for (const Paint& paint : paints) {
        // A copy, so the stores below cannot be taken to change it.
        const Paint p = paint;
        const int y0 = std::max(p.top, top);
        const int y1 = std::min(p.bottom, bottom);
        if (y0 > y1)
            continue;
        QRgb* row = bits + y0 * stride;
        if (p.left == p.right) {
#pragma GCC unroll 8
            for (int y = y0; y <= y1; ++y, row += stride)
                row[p.left] = p.pixel;
        } else {
            for (int y = y0; y <= y1; ++y, row += stride)
                std::fill(row + p.left, row + p.right + 1, p.pixel);
        }
    }
}

void PaintBands(const std::vector<DrawCommand>& commands, QImage& image, const QRgb* background)
{
    const std::vector<Paint> paints = ClippedPaints(commands, image);
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const int rows = static_cast<int>(std::max<qsizetype>(1, kBandBytes / image.bytesPerLine()));
    for (int top = 0; top < image.height(); top += rows) {
        const int bottom = std::min(top + rows, image.height()) - 1;
        if (background)
            FillBand(image, top, bottom, *background);
        PaintBand(paints, bits, stride, top, bottom);
    }
}

#if defined(__linux__)
void UnmapPixels(void* info)
{
    const auto* mapping = static_cast<const std::pair<void*, qsizetype>*>(info);
    munmap(mapping->first, static_cast<size_t>(mapping->second));
    delete mapping;
}
#endif

// A screen-sized picture is new memory that the kernel hands out, and clears,
// one 4 KiB page per fault: some two thousand faults at 1920x1080, eight
// thousand at 3840x2160. Asked for huge pages it takes one fault per 2 MiB
// (the kernel falls back to small pages when it has none at hand).
QImage NewOpaqueImage(int width, int height)
{
#if defined(__linux__)
    const qsizetype bytesPerLine = qsizetype{width} * qsizetype(sizeof(QRgb));
    const qsizetype bytes = bytesPerLine * height;
    if (width > 0 && height > 0 && bytes >= kHugePageBytes) {
        const qsizetype mapped = (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
        void* pixels =
            mmap(nullptr, static_cast<size_t>(mapped), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pixels != MAP_FAILED) {
            madvise(pixels, static_cast<size_t>(mapped), MADV_HUGEPAGE);
            return QImage(static_cast<uchar*>(pixels), width, height, bytesPerLine, QImage::Format_RGB32, UnmapPixels,
                          new std::pair<void*, qsizetype>(pixels, mapped));
        }
    }
#endif
    return QImage(std::max(0, width), std::max(0, height), QImage::Format_RGB32);
}

} // namespace

void DrawPattern(const PatternLayout& layout, QRgb background, QImage& image)
{
    if (image.isNull())
        return;
    const std::vector<DrawCommand> commands = GenerateCommands(layout);
    if (CanPaintDirectly(commands, image)) {
        // The background, then the commands, one band at a time.
        PaintBands(commands, image, &background);
    } else {
        image.fill(background);
        PaintWithQPainter(commands, image);
    }
}

QImage DrawPattern(const PatternLayout& layout, QRgb background)
{
    QImage image = NewOpaqueImage(layout.Width.value(), layout.Height.value());
    DrawPattern(layout, background, image);
    return image;
}

} // namespace tesmo
