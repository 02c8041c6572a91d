// SPDX-License-Identifier: MIT
// The pattern's arithmetic: layout edges, the command list and the checked
// 16-bit helpers. Plain C++ under test, so this runs with no display and no
// QtGui at all.

#include "core/color.h"
#include "core/int16.h"
#include "pattern/pattern_geometry.h"

#include <QtTest>

#include <array>
#include <cmath>
#include <limits>

using tesmo::Color;
using tesmo::CommandKind;
using tesmo::DrawCommand;
using tesmo::Int16;
using tesmo::OverflowError;

namespace {

// The bars left to right, written as the stored value (red in the lowest
// byte) rather than through MakeColor, so the encoding is checked too.
constexpr std::array<Color, 7> kBarColours = {
    0x00FFFFFF, // white
    0x0000FFFF, // yellow
    0x00FFFF00, // cyan
    0x0000FF00, // green
    0x00FF00FF, // magenta
    0x000000FF, // red
    0x00FF0000, // blue
};

// NaN compares false with everything, so a range check that only asks whether a value is too small
// or too large lets it through; the overflow tables feed it in to catch that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Text for the failure messages of commands(). The colour is the stored value padded to six hex
// digits, so blue comes first and red last: the red bar prints as #0000ff, the reverse of web
// notation.
QString Describe(const DrawCommand& c)
{
    return QStringLiteral("%1(%2,%3,%4,%5,#%6)")
        .arg(c.kind == CommandKind::DrawLine ? QStringLiteral("DrawLine") : QStringLiteral("FillBox"))
        .arg(c.x1.value())
        .arg(c.y1.value())
        .arg(c.x2.value())
        .arg(c.y2.value())
        .arg(c.color, 6, 16, QLatin1Char('0'));
}

// Takes plain ints, which the braces convert to the command's 16-bit coordinates. The order is
// left, top, right, bottom.
DrawCommand Box(int x1, int y1, int x2, int y2, Color color)
{
    return {CommandKind::FillBox, x1, y1, x2, y2, color};
}

} // namespace

// Qt Test runs each private slot as a test, once for every row that the slot of the same name with
// _data added has set up.
class PatternGeometry : public QObject {
    Q_OBJECT

private slots:
    void layout_data();
    void layout();
    void commands_data();
    void commands();
    void layoutOverflow_data();
    void layoutOverflow();
    void roundToInt16_data();
    void roundToInt16();
    void checkedArithmetic_data();
    void checkedArithmetic();
};

// The rows serve both layout() and commands(), so a new row must hold for the edges and for the
// whole command list. Traced for 800x600: a quarter and three quarters of the height give 150 and
// 450, a sixteenth of the width 50, a seventh 114.29 and so 114, and half of it 400 stripes.
void PatternGeometry::layout_data()
{
    // Values are streamed without conversion and must have the column's exact type, hence 1024.0
    // and not 1024 in the rows below.
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<int>("upperEdge");
    QTest::addColumn<int>("lowerEdge");
    QTest::addColumn<int>("stepWidth");
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<int>("stripes");

    // Common screens.
    QTest::newRow("1024x768") << 1024.0 << 768.0 << 192 << 576 << 64 << 146 << 512;
    QTest::newRow("800x600") << 800.0 << 600.0 << 150 << 450 << 50 << 114 << 400;
    // Seven bars of 183 would reach 1281, one past the width; commands() expects the last bar to
    // stop at 1280 instead.
    QTest::newRow("1280x1024, bar 182.86 up") << 1280.0 << 1024.0 << 256 << 768 << 80 << 183 << 640;
    // 262.5, 787.5 and 87.5: halves go to the even neighbour, and the lower
    // edge is not three times the upper one.
    QTest::newRow("1400x1050, halves") << 1400.0 << 1050.0 << 262 << 788 << 88 << 200 << 700;
    QTest::newRow("1366x768, odd stripe count") << 1366.0 << 768.0 << 192 << 576 << 85 << 195 << 683;

    // Degenerate surfaces: no stripe below a width of 2.
    QTest::newRow("0x0") << 0.0 << 0.0 << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("1x1") << 1.0 << 1.0 << 0 << 1 << 0 << 0 << 0;
    // Three quarters of 2 is 1.5 and rounds to 2, so the lower edge lies on the bottom; steps and
    // bars both round to a width of 0.
    QTest::newRow("2x2, one stripe") << 2.0 << 2.0 << 0 << 2 << 0 << 0 << 1;
    QTest::newRow("3x3, one stripe") << 3.0 << 3.0 << 1 << 2 << 0 << 0 << 1;

    // More halves, both directions: 2.5 -> 2, 7.5 -> 8, 0.5 -> 0, 1.5 -> 2,
    // 4.5 -> 4, 3.5 -> 4, 10.5 -> 10, 13.5 -> 14.
    QTest::newRow("8x10") << 8.0 << 10.0 << 2 << 8 << 0 << 1 << 4;
    // Fifteen steps of 2 end at 29, beyond the width of 24: the expected boxes are not clipped to
    // the surface.
    QTest::newRow("24x6") << 24.0 << 6.0 << 2 << 4 << 2 << 3 << 12;
    QTest::newRow("40x14") << 40.0 << 14.0 << 4 << 10 << 2 << 6 << 20;
    QTest::newRow("56x18") << 56.0 << 18.0 << 4 << 14 << 4 << 8 << 28;

    // Either side of a multiple of 7 and of 16 (112 is both; 1024 is 16 x 64,
    // 1022 is 7 x 146).
    QTest::newRow("111x9") << 111.0 << 9.0 << 2 << 7 << 7 << 16 << 55;
    QTest::newRow("113x31") << 113.0 << 31.0 << 8 << 23 << 7 << 16 << 56;
    QTest::newRow("1021x767") << 1021.0 << 767.0 << 192 << 575 << 64 << 146 << 510;
    QTest::newRow("1023x769") << 1023.0 << 769.0 << 192 << 577 << 64 << 146 << 511;
    QTest::newRow("1025x768") << 1025.0 << 768.0 << 192 << 576 << 64 << 146 << 512;

    // The client size is rounded first, halves to even.
    QTest::newRow("1023.5x767.5 rounds up") << 1023.5 << 767.5 << 192 << 576 << 64 << 146 << 512;
    QTest::newRow("1024.5x768.5 rounds down") << 1024.5 << 768.5 << 192 << 576 << 64 << 146 << 512;

    // The largest surface: every product and sum must stay in range.
    QTest::newRow("32767x32767") << 32767.0 << 32767.0 << 8192 << 24575 << 2048 << 4681 << 16383;
}

void PatternGeometry::layout()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, upperEdge);
    QFETCH(int, lowerEdge);
    QFETCH(int, stepWidth);
    QFETCH(int, barWidth);

    // The narrowing to float loses nothing: the table holds whole numbers and halves up to 32767,
    // which a float represents exactly.
    const tesmo::PatternLayout l = tesmo::ComputeLayout(static_cast<float>(width), static_cast<float>(height));
    QCOMPARE(l.Width.value(), std::lrint(width));
    QCOMPARE(l.Height.value(), std::lrint(height));
    QCOMPARE(l.UpperEdge.value(), upperEdge);
    // At a height of 32767 the answer is 24575, though three times the height, 98301, does not fit
    // in 16 bits.
    QCOMPARE(l.LowerEdge.value(), lowerEdge);
    QCOMPARE(l.StepWidth.value(), stepWidth);
    QCOMPARE(l.BarWidth.value(), barWidth);
}

void PatternGeometry::commands_data()
{
    layout_data();
}

void PatternGeometry::commands()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(int, upperEdge);
    QFETCH(int, lowerEdge);
    QFETCH(int, stepWidth);
    QFETCH(int, barWidth);
    QFETCH(int, stripes);
    // The boxes end at the rounded size, so the expectation has to round as the layout does:
    // 1023.5 becomes 1024.
    const int w = static_cast<int>(std::lrint(width));
    const int h = static_cast<int>(std::lrint(height));

    const std::vector<DrawCommand> commands =
        tesmo::GenerateCommands(tesmo::ComputeLayout(static_cast<float>(width), static_cast<float>(height)));
    // This has to come before the indexing below: QCOMPARE leaves the function on a mismatch, so
    // next cannot run past the end. 1024x768 gives 512 stripes, the white box, 15 greys and 7
    // bars, 535 in all.
    QCOMPARE(commands.size(), static_cast<std::size_t>(stripes + 1 + 15 + 7));

    // Stripes first, on the even columns, black, spanning both band edges
    // (which the boxes drawn later cover).
    std::size_t next = 0;
    // next carries on through the later loops, so the order of the commands is checked as well as
    // their content.
    for (int k = 0; k < stripes; ++k, ++next) {
        const DrawCommand expected{CommandKind::DrawLine, 2 * k, upperEdge, 2 * k, lowerEdge, 0x000000};
        QVERIFY2(commands[next] == expected, qPrintable(Describe(commands[next])));
    }
    // The right-most column never carries a stripe, and no even column short of it is left out.
    QVERIFY(stripes == 0 || 2 * (stripes - 1) <= w - 2);
    // Twice the count is the first even column without a stripe. For 1023 the last stripe is at
    // 1020 and the next would be at 1022, past the limit of 1021.
    QVERIFY(2 * stripes > w - 2);

    // White under the whole grey band: it becomes the sixteenth step.
    QVERIFY2(commands[next] == Box(0, 0, w, upperEdge, 0x00FFFFFF), qPrintable(Describe(commands[next])));
    ++next;

    // Only fifteen steps are drawn. At the largest width a step is 2048, so the last right edge is
    // 15 x 2048 - 1 = 30719, while a sixteenth step would need 32768, which Int16 cannot hold.
    for (int i = 0; i < 15; ++i, ++next) {
        // The multiplication copies one level into all three channels: step 1 is 17, 0x111111, and
        // step 14 is 238, 0xEEEEEE. The next level would be 255, the white already underneath.
        const Color grey = static_cast<Color>(17 * i) * 0x010101;
        // Each step ends one pixel before the next begins: 0 to 63, then 64 to 127 at a width of
        // 1024. With a step width of 0 the right edge is -1, and the command is still expected in
        // the list.
        const DrawCommand expected = Box(i * stepWidth, 0, (i + 1) * stepWidth - 1, upperEdge, grey);
        QVERIFY2(commands[next] == expected, qPrintable(Describe(commands[next])));
    }

    for (int i = 0; i < 7; ++i, ++next) {
        // The last bar takes up what rounding left over: at 1024 seven bars of 146 make 1022, so
        // it runs from 876 to 1024.
        const int right = i == 6 ? w : (i + 1) * barWidth - 1;
        const DrawCommand expected = Box(i * barWidth, lowerEdge, right, h, kBarColours[static_cast<std::size_t>(i)]);
        QVERIFY2(commands[next] == expected, qPrintable(Describe(commands[next])));
    }
}

void PatternGeometry::layoutOverflow_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::newRow("width 32768") << 32768.0 << 768.0;
    QTest::newRow("height 32768") << 1024.0 << 32768.0;
    // A tie between 32767 and 32768 goes to the even one, which is out of range.
    QTest::newRow("width 32767.5 rounds to 32768") << 32767.5 << 768.0;
    QTest::newRow("width 40000") << 40000.0 << 1080.0;
    QTest::newRow("width -32769") << -32769.0 << 768.0;
    QTest::newRow("width NaN") << kNaN << 768.0;
    QTest::newRow("height infinite") << 1024.0 << kInfinity;
}

void PatternGeometry::layoutOverflow()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QVERIFY_THROWS_EXCEPTION(OverflowError,
                             tesmo::ComputeLayout(static_cast<float>(width), static_cast<float>(height)));
}

// Where overflows is true the expected value is only a filler and is not compared.
void PatternGeometry::roundToInt16_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("overflows");
    QTest::addColumn<int>("expected");

    QTest::newRow("2.5") << 2.5 << false << 2;
    QTest::newRow("3.5") << 3.5 << false << 4;
    QTest::newRow("262.5") << 262.5 << false << 262;
    QTest::newRow("787.5") << 787.5 << false << 788;
    QTest::newRow("0.5") << 0.5 << false << 0;
    QTest::newRow("1.5") << 1.5 << false << 2;
    QTest::newRow("-0.5") << -0.5 << false << 0;
    QTest::newRow("-1.5") << -1.5 << false << -2;
    QTest::newRow("-2.5") << -2.5 << false << -2;
    QTest::newRow("-3.5") << -3.5 << false << -4;
    QTest::newRow("2.4") << 2.4 << false << 2;
    QTest::newRow("2.6") << 2.6 << false << 3;
    QTest::newRow("-2.6") << -2.6 << false << -3;
    // The largest double below one half: adding 0.5 and flooring gets it wrong.
    QTest::newRow("0.49999999999999994") << 0.49999999999999994 << false << 0;
    // Needs the full precision of a double: as a float this would be exactly 2.5 and round to 2.
    QTest::newRow("2.5000000001") << 2.5000000001 << false << 3;
    // Below the minimum before rounding but valid after it, so the range applies to the rounded
    // value.
    QTest::newRow("-32768.4") << -32768.4 << false << -32768;
    QTest::newRow("-32768.5 to even") << -32768.5 << false << -32768;
    QTest::newRow("32767.4") << 32767.4 << false << 32767;
    QTest::newRow("32766.5 to even") << 32766.5 << false << 32766;

    QTest::newRow("32767.5") << 32767.5 << true << 0;
    QTest::newRow("32768") << 32768.0 << true << 0;
    QTest::newRow("-32768.6") << -32768.6 << true << 0;
    QTest::newRow("-32769") << -32769.0 << true << 0;
    // Cut to 16 bits this would be 0, which looks like a good result.
    QTest::newRow("65536") << 65536.0 << true << 0;
    // Too large for any built-in integer type, so the range has to be settled before the
    // conversion to an integer.
    QTest::newRow("1e300") << 1e300 << true << 0;
    QTest::newRow("NaN") << kNaN << true << 0;
    QTest::newRow("+infinity") << kInfinity << true << 0;
    QTest::newRow("-infinity") << -kInfinity << true << 0;
}

void PatternGeometry::roundToInt16()
{
    QFETCH(double, value);
    QFETCH(bool, overflows);
    QFETCH(int, expected);
    if (overflows)
        QVERIFY_THROWS_EXCEPTION(OverflowError, tesmo::RoundToInt16(value));
    else
        QCOMPARE(tesmo::RoundToInt16(value).value(), expected);
}

// For the operators both operands must themselves fit in 16 bits; otherwise building them would
// throw and an overflow row would pass without reaching the operator. "neg" and "make" use a
// alone.
void PatternGeometry::checkedArithmetic_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<bool>("overflows");
    QTest::addColumn<int>("expected");

    QTest::newRow("32766 + 1") << "+" << 32766 << 1 << false << 32767;
    QTest::newRow("32767 + 1") << "+" << 32767 << 1 << true << 0;
    QTest::newRow("-32768 + -1") << "+" << -32768 << -1 << true << 0;
    QTest::newRow("-32767 - 1") << "-" << -32767 << 1 << false << -32768;
    QTest::newRow("-32768 - 1") << "-" << -32768 << 1 << true << 0;
    QTest::newRow("32767 - -1") << "-" << 32767 << -1 << true << 0;
    QTest::newRow("181 * 181") << "*" << 181 << 181 << false << 32761;
    // 182 squared is 33124; 181 squared, 32761, is the largest square that fits.
    QTest::newRow("182 * 182") << "*" << 182 << 182 << true << 0;
    QTest::newRow("16384 * 2") << "*" << 16384 << 2 << true << 0;
    // The range reaches one further down than up, so -32768 is a valid product where 32768 above
    // is not.
    QTest::newRow("-16384 * 2") << "*" << -16384 << 2 << false << -32768;
    QTest::newRow("-32768 * -1") << "*" << -32768 << -1 << true << 0;
    QTest::newRow("7 mod 2") << "%" << 7 << 2 << false << 1;
    QTest::newRow("-7 mod 2 keeps the sign") << "%" << -7 << 2 << false << -1;
    QTest::newRow("7 mod -2") << "%" << 7 << -2 << false << 1;
    // The quotient, 32768, would not fit, but the remainder is 0 and must not be reported as an
    // overflow.
    QTest::newRow("-32768 mod -1") << "%" << -32768 << -1 << false << 0;
    QTest::newRow("-(-32768)") << "neg" << -32768 << 0 << true << 0;
    QTest::newRow("-(32767)") << "neg" << 32767 << 0 << false << -32767;
    QTest::newRow("construct 32768") << "make" << 32768 << 0 << true << 0;
    QTest::newRow("construct -32769") << "make" << -32769 << 0 << true << 0;
}

void PatternGeometry::checkedArithmetic()
{
    QFETCH(QString, operation);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(bool, overflows);
    QFETCH(int, expected);

    // A lambda keeps construction and operator in one expression, so the macro below catches a
    // throw from either.
    const auto evaluate = [&]() -> Int16 {
        if (operation == QLatin1String("make"))
            return Int16(a);
        const Int16 x(a);
        const Int16 y(b);
        if (operation == QLatin1String("+"))
            return x + y;
        if (operation == QLatin1String("-"))
            return x - y;
        if (operation == QLatin1String("*"))
            return x * y;
        if (operation == QLatin1String("%"))
            return x % y;
        // Every operation name not matched above ends here, so a misspelt one in the table would
        // test negation.
        return -x;
    };
    if (overflows)
        QVERIFY_THROWS_EXCEPTION(OverflowError, evaluate());
    else
        QCOMPARE(evaluate().value(), expected);
}

// Makes a main() without an application object, so tests added here cannot rely on one. The class
// is declared in a source file, which is why moc's output is included after it.
QTEST_APPLESS_MAIN(PatternGeometry)
#include "tst_pattern_geometry.moc"
