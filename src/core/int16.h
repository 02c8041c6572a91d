// SPDX-License-Identifier: MIT
#pragma once

#include <compare>
#include <cstdint>
#include <stdexcept>

namespace tesmo {

// Every quantity of the pattern is a signed 16-bit integer, and every step of
// arithmetic on it is checked: a value that leaves the range is a fatal error,
// never a silently wrapped coordinate and so never a wrong picture.
class OverflowError : public std::overflow_error {
public:
    OverflowError() : std::overflow_error("Overflow: a pattern value left the signed 16-bit range") {}
};

class Int16 {
public:
    static constexpr int kMin = -32768;
    static constexpr int kMax = 32767;

    constexpr Int16() = default;
    // Implicit on purpose, so that small literals mix with pattern values as
    // they would in the formulas; the range is still checked.
    constexpr Int16(int value) : value_(Checked(value)) {}

    [[nodiscard]] constexpr std::int16_t value() const { return value_; }
    [[nodiscard]] constexpr double toDouble() const { return value_; }

    friend constexpr Int16 operator+(Int16 a, Int16 b) { return Int16(int{a.value_} + int{b.value_}); }
    friend constexpr Int16 operator-(Int16 a, Int16 b) { return Int16(int{a.value_} - int{b.value_}); }
    friend constexpr Int16 operator*(Int16 a, Int16 b) { return Int16(int{a.value_} * int{b.value_}); }
    // Truncating remainder: the result keeps the sign of the dividend.
    friend constexpr Int16 operator%(Int16 a, Int16 b)
    {
        if (b.value_ == 0)
            throw std::domain_error("Division by zero in a pattern value");
        return Int16(int{a.value_} % int{b.value_});
    }
    constexpr Int16 operator-() const { return Int16(-int{value_}); }

    friend constexpr bool operator==(Int16, Int16) = default;
    friend constexpr auto operator<=>(Int16, Int16) = default;

private:
    static constexpr std::int16_t Checked(int value)
    {
        if (value < kMin || value > kMax)
            throw OverflowError();
        return static_cast<std::int16_t>(value);
    }

    std::int16_t value_ = 0;
};

// Nearest integer, halves to the even neighbour (2.5 -> 2, 3.5 -> 4), as a
// checked 16-bit value. Does not depend on the floating-point rounding mode.
Int16 RoundToInt16(double value);

} // namespace tesmo
