// SPDX-License-Identifier: MIT
// Makes the program's pictures at build time: the program icon in every size
// it is shipped in (PNG and a Windows .ico) and the maker's logo. The icon's
// screen shows the test pattern drawn by the program's own pattern code, so
// the miniature always agrees with the real thing. Nothing here uses fonts,
// which differ from machine to machine: the logo's lettering is drawn from
// the pixel glyphs below.
//
// Usage: tesmo_make_pictures OUTPUT_DIRECTORY

#include "icon_geometry.h"
#include "pattern/pattern_painter.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <QtEndian>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using tesmo::IconRect;
using tesmo::IconScreenRect;
using tesmo::IconUnits;

constexpr std::array kIconSizes = {32, 48, 256};
constexpr int kPaletteSize = 256;
constexpr QSize kLogoSize(120, 35);

// Monitor colours: a dark graphite case lit from the top left.
constexpr QRgb kCase = qRgb(0x3c, 0x3f, 0x45);
constexpr QRgb kCaseLight = qRgb(0x74, 0x79, 0x83);
constexpr QRgb kCaseShadow = qRgb(0x22, 0x24, 0x28);
constexpr QRgb kBezel = qRgb(0x10, 0x11, 0x14);
constexpr QRgb kStand = qRgb(0x55, 0x59, 0x60);
constexpr QRgb kPowerLight = qRgb(0x3b, 0xd1, 0x5e);
constexpr QRgb kScreenWhite = qRgb(0xff, 0xff, 0xff);

// Logo colours.
constexpr QRgb kLogoBlue = qRgb(0x1c, 0x3f, 0x8c);
constexpr QRgb kLogoOrange = qRgb(0xf0, 0x8a, 0x24);
constexpr QRgb kLogoGrey = qRgb(0x4a, 0x4f, 0x58);
constexpr QRgb kLogoBackground = qRgb(0xff, 0xff, 0xff);

// 5 x 7 capitals, just the letters of the maker's name.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
struct Glyph {
    char letter;
    std::array<std::string_view, kGlyphHeight> rows;
};
constexpr std::array kGlyphs = {
    Glyph{'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    Glyph{'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
    Glyph{'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    Glyph{'I', {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    Glyph{'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    Glyph{'N', {"#...#", "##..#", "##..#", "#.#.#", "#..##", "#..##", "#...#"}},
    Glyph{'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    Glyph{'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
    Glyph{'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    Glyph{'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    Glyph{'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    Glyph{'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
};

[[noreturn]] void Fail(const QString& what)
{
    std::fprintf(stderr, "tesmo_make_pictures: %s\n", qPrintable(what));
    std::exit(1);
}

const Glyph& GlyphFor(char letter)
{
    for (const Glyph& glyph : kGlyphs) {
        if (glyph.letter == letter)
            return glyph;
    }
    Fail(QStringLiteral("no glyph for '%1'").arg(QLatin1Char(letter)));
}

// --- The program icon ------------------------------------------------------

void DrawCase(QPainter& painter, int size)
{
    const QRect body = IconRect(1, 2, 30, 22, size);
    const int edge = IconUnits(1, size);
    painter.fillRect(body, kCase);
    painter.fillRect(QRect(body.left(), body.top(), body.width(), edge), kCaseLight);
    painter.fillRect(QRect(body.left(), body.top(), edge, body.height()), kCaseLight);
    painter.fillRect(QRect(body.left(), body.bottom() - edge + 1, body.width(), edge), kCaseShadow);
    painter.fillRect(QRect(body.right() - edge + 1, body.top() + edge, edge, body.height() - edge), kCaseShadow);
    painter.fillRect(IconRect(3, 4, 26, 18, size), kBezel);
    painter.fillRect(IconRect(26, 22, 2, 1, size), kPowerLight);
}

void DrawStand(QPainter& painter, int size)
{
    painter.fillRect(IconRect(13, 24, 6, 3, size), kStand);
    painter.fillRect(IconRect(9, 27, 14, 3, size), kCase);
    painter.fillRect(IconRect(8, 28, 16, 2, size), kCase);
    painter.fillRect(IconRect(9, 27, 14, 1, size), kCaseLight);
    painter.fillRect(IconRect(8, 29, 16, 1, size), kCaseShadow);
}

// The real pattern, worked out for the size of the little screen.
void DrawMiniature(QPainter& painter, int size)
{
    const QRect screen = IconScreenRect(size);
    const tesmo::PatternLayout layout =
        tesmo::ComputeLayout(static_cast<float>(screen.width()), static_cast<float>(screen.height()));
    painter.drawImage(screen.topLeft(), tesmo::DrawPattern(layout, kScreenWhite));
}

QImage DrawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Hard edges only: every pixel is fully opaque or fully transparent, which
    // keeps the icon within a 256-colour palette with a transparency mask.
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    DrawCase(painter, size);
    DrawStand(painter, size);
    DrawMiniature(painter, size);
    return image;
}

// QImage's own conversion to 8 bits dithers and drops transparency; the icon
// has far fewer than 256 colours, so each gets its exact palette entry.
QImage ToPalette(const QImage& source)
{
    QList<QRgb> table;
    QHash<QRgb, int> index;
    QImage indexed(source.size(), QImage::Format_Indexed8);
    for (int y = 0; y < source.height(); ++y) {
        uchar* line = indexed.scanLine(y);
        for (int x = 0; x < source.width(); ++x) {
            QRgb colour = source.pixel(x, y);
            if (qAlpha(colour) == 0)
                colour = qRgba(0, 0, 0, 0);
            auto found = index.find(colour);
            if (found == index.end()) {
                if (table.size() == kPaletteSize)
                    Fail(QStringLiteral("the icon has more than %1 colours").arg(kPaletteSize));
                found = index.insert(colour, static_cast<int>(table.size()));
                table.append(colour);
            }
            line[x] = static_cast<uchar>(*found);
        }
    }
    indexed.setColorTable(table);
    return indexed;
}

QByteArray EncodePng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        Fail(QStringLiteral("could not encode a PNG"));
    return bytes;
}

template <typename T> void Append(QByteArray& out, T value)
{
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

// An .ico whose entries hold PNG data, as Windows has read since Vista.
QByteArray EncodeIco(const std::vector<std::pair<int, QByteArray>>& pngs)
{
    constexpr int kHeaderBytes = 6;
    constexpr int kEntryBytes = 16;
    QByteArray out;
    Append<quint16>(out, 0); // reserved
    Append<quint16>(out, 1); // type: icon
    Append<quint16>(out, static_cast<quint16>(pngs.size()));
    auto offset = static_cast<quint32>(kHeaderBytes + kEntryBytes * pngs.size());
    for (const auto& [size, png] : pngs) {
        const auto side = static_cast<quint8>(size >= 256 ? 0 : size); // 0 stands for 256
        Append<quint8>(out, side);
        Append<quint8>(out, side);
        Append<quint8>(out, 0);   // palette size: not a paletted BMP entry
        Append<quint8>(out, 0);   // reserved
        Append<quint16>(out, 1);  // colour planes
        Append<quint16>(out, 32); // bits per pixel
        Append<quint32>(out, static_cast<quint32>(png.size()));
        Append<quint32>(out, offset);
        offset += static_cast<quint32>(png.size());
    }
    for (const auto& entry : pngs)
        out.append(entry.second);
    return out;
}

// --- The maker's logo ------------------------------------------------------

void DrawLetters(QPainter& painter, std::string_view text, QPoint origin, int scale, int spacing, QRgb colour)
{
    int x = origin.x();
    for (char letter : text) {
        const Glyph& glyph = GlyphFor(letter);
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int column = 0; column < kGlyphWidth; ++column) {
                if (glyph.rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] == '#')
                    painter.fillRect(x + column * scale, origin.y() + row * scale, scale, scale, colour);
            }
        }
        x += kGlyphWidth * scale + spacing;
    }
}

int LettersWidth(std::string_view text, int scale, int spacing)
{
    const auto count = static_cast<int>(text.size());
    return count * kGlyphWidth * scale + (count - 1) * spacing;
}

// A blue ring with an orange tail: a "Q" that doubles as a lens.
void DrawEmblem(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath ring;
    ring.addEllipse(QRectF(1.5, 1.5, 31, 31));
    ring.addEllipse(QRectF(8.5, 8.5, 17, 17));
    painter.fillPath(ring, QColor(kLogoBlue));
    painter.setPen(QPen(QColor(kLogoOrange), 4.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(21.5, 21.5), QPointF(31, 31));
    painter.setRenderHint(QPainter::Antialiasing, false);
}

QImage DrawLogo()
{
    constexpr int kTextLeft = 38;
    constexpr std::string_view kName = "QUENLOR";
    constexpr std::string_view kKind = "CORPORATION";
    QImage image(kLogoSize, QImage::Format_RGB32);
    image.fill(kLogoBackground);
    QPainter painter(&image);
    DrawEmblem(painter);
    const int nameWidth = LettersWidth(kName, 2, 2);
    DrawLetters(painter, kName, QPoint(kTextLeft, 4), 2, 2, kLogoBlue);
    painter.fillRect(kTextLeft, 21, nameWidth, 1, kLogoOrange);
    const int kindWidth = LettersWidth(kKind, 1, 2);
    DrawLetters(painter, kKind, QPoint(kTextLeft + (nameWidth - kindWidth) / 2, 25), 1, 2, kLogoGrey);
    painter.end();
    return image.convertToFormat(QImage::Format_RGB888);
}

void Write(const QDir& directory, const QString& name, const QByteArray& bytes)
{
    QFile file(directory.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        Fail(QStringLiteral("could not write %1").arg(file.fileName()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        Fail(QStringLiteral("usage: tesmo_make_pictures OUTPUT_DIRECTORY"));
    const QDir directory(QString::fromLocal8Bit(argv[1]));
    if (!directory.mkpath(QStringLiteral(".")))
        Fail(QStringLiteral("could not create %1").arg(directory.path()));

    std::vector<std::pair<int, QByteArray>> pngs;
    for (int size : kIconSizes) {
        const QByteArray png = EncodePng(ToPalette(DrawIcon(size)));
        Write(directory, QStringLiteral("tesmo-%1.png").arg(size), png);
        pngs.emplace_back(size, png);
    }
    Write(directory, QStringLiteral("tesmo.ico"), EncodeIco(pngs));
    Write(directory, QStringLiteral("quenlor-logo.png"), EncodePng(DrawLogo()));
    return 0;
}
