// The texts of real values: ten significant digits rounded half up on the exact binary
// value, shown only from 1 up to 10000. The fast formatter is checked against the
// general path on boundaries, on every exact halfway case and on random values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "output/RealFormat.h"

namespace {

double FromBits(std::uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::uint64_t BitsOf(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

std::string Fast(double value) {
    char text[kRealTextSize];
    const std::size_t length = FormatRealText(value, text);
    EXPECT_EQ(length, std::strlen(text));
    return text;
}

std::string Exact(double value) {
    char text[kRealTextSize];
    const std::size_t length = FormatRealTextExact(value, text);
    EXPECT_EQ(length, std::strlen(text));
    return text;
}

// Both paths on `value`; false (with the value in the failure) when they differ.
::testing::AssertionResult Agree(double value) {
    const std::string fast = Fast(value);
    const std::string exact = Exact(value);
    if (fast == exact) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "bits 0x" << std::hex << BitsOf(value) << std::dec << ": fast " << fast
                                         << ", exact " << exact;
}

TEST(RealFormat, KnownValues) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.0, "1"},
        {135.0, "135"},
        {2.25, "2.25"},
        {9999.5, "9999.5"},
        {3.14159265358979, "3.141592654"},
        {0.99999999999, "1"},
        {10000.0, "X"},
        {9999.99999999, "X"},
        {9999.99999995, "X"},
        {9999.9999994, "9999.999999"},
        {0.5, "X"},
        {0.0, "X"},
        {-0.0, "X"},
        {-1.0, "X"},
        {-9999.0, "X"},
        // Exactly halfway in binary: the following digit 5 rounds up.
        {1.0009765625, "1.000976563"},
        {1000.0078125, "1000.007813"},
        {4096.000244140625, "4096.000244"},
        {9.99999999996, "10"},  // rounds up into the next decade
        {99.9999999996, "100"},
        {123.456, "123.456"},
        {1234.56789012, "1234.56789"},
        {1.1, "1.1"},
        {0.1, "X"},
        {1e20, "X"},
        {std::numeric_limits<double>::max(), "X"},
        {std::numeric_limits<double>::min(), "X"},
        {std::numeric_limits<double>::denorm_min(), "X"},
        {inf, "X"},
        {-inf, "X"},
        {std::numeric_limits<double>::quiet_NaN(), "X"},
        {FromBits(0x7FF0000000000001ull), "X"},  // a signalling NaN
        {FromBits(0xFFF8000000000000ull), "X"},  // a negative NaN
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Fast(c.value), c.text) << "bits 0x" << std::hex << BitsOf(c.value);
        EXPECT_EQ(Exact(c.value), c.text) << "bits 0x" << std::hex << BitsOf(c.value);
    }
}

TEST(RealFormat, TheRangeTestAppliesToTheRoundedValue) {
    // Around each value at which the rounded text changes its number of digits before
    // the point, or leaves the range: two steps below and above, the side is certain.
    struct Case {
        double boundary;
        const char* below;
        const char* above;
    };
    const Case cases[] = {
        {0.99999999995, "X", "1"},
        {9.9999999995, "9.999999999", "10"},
        {99.999999995, "99.99999999", "100"},
        {999.99999995, "999.9999999", "1000"},
        {9999.9999995, "9999.999999", "X"},
        {1.0, "1", "1"},
        {10000.0, "X", "X"},
    };
    for (const Case& c : cases) {
        const std::uint64_t bits = BitsOf(c.boundary);
        EXPECT_EQ(Fast(FromBits(bits - 2)), c.below) << c.boundary;
        EXPECT_EQ(Fast(FromBits(bits + 2)), c.above) << c.boundary;
        for (std::uint64_t step = 0; step <= 4096; ++step) {
            ASSERT_TRUE(Agree(FromBits(bits - step)));
            ASSERT_TRUE(Agree(FromBits(bits + step)));
        }
    }
    // Every power of two from 2^-4 to 2^16 and its neighbours: the edges of the
    // fast path's exponent range.
    for (int exponent = -4; exponent <= 16; ++exponent) {
        const std::uint64_t bits = BitsOf(std::ldexp(1.0, exponent));
        for (std::uint64_t step = 0; step <= 64; ++step) {
            ASSERT_TRUE(Agree(FromBits(bits - step)));
            ASSERT_TRUE(Agree(FromBits(bits + step)));
        }
    }
}

TEST(RealFormat, EveryExactHalfwayCaseRoundsUp) {
    // A value n / 2^j with n odd has exactly j decimals, the last a 5. With d digits
    // before the point and d + j = 11 (j = 11 for values below 1) the eleventh
    // significant digit is that 5: a tie at the tenth digit. All of them in [0.5, 10000).
    struct Decade {
        int binaryPlaces;
        std::uint32_t first;  // n from here ...
        std::uint32_t last;   // ... to here, exclusive
    };
    const Decade decades[] = {
        {11, 1024, 2048},        // [0.5, 1)
        {10, 1024, 10240},       // [1, 10)
        {9, 5120, 51200},        // [10, 100)
        {8, 25600, 256000},      // [100, 1000)
        {7, 128000, 1280000},    // [1000, 10000)
    };
    std::size_t checked = 0;
    for (const Decade& decade : decades) {
        for (std::uint32_t n = decade.first + 1; n < decade.last; n += 2) {
            const double value = std::ldexp(static_cast<double>(n), -decade.binaryPlaces);
            ASSERT_TRUE(Agree(value));
            // One step either side is no longer a tie.
            ASSERT_TRUE(Agree(FromBits(BitsOf(value) - 1)));
            ASSERT_TRUE(Agree(FromBits(BitsOf(value) + 1)));
            ++checked;
        }
    }
    EXPECT_EQ(checked, 719360u);
    // The general path itself rounds these up: 1.0009765625 -> 1.000976563.
    EXPECT_EQ(Exact(std::ldexp(1025.0, -10)), "1.000976563");
}

TEST(RealFormat, FastPathAgreesWithTheGeneralPathOnRandomValues) {
    std::mt19937_64 random(20240611);
    // Exponents from 2^-2 to 2^15: [0.25, 65536), the range that matters and around it.
    for (int i = 0; i < 1000000; ++i) {
        const std::uint64_t r = random();
        const std::uint64_t exponentField = 1021 + (r >> 59) % 18;
        const std::uint64_t bits = (exponentField << 52) | (r & ((std::uint64_t{1} << 52) - 1));
        ASSERT_TRUE(Agree(FromBits(bits)));
    }
    // Uniform in [0.5, 20000] as a value, so that large numbers are as common as in data.
    for (int i = 0; i < 200000; ++i) {
        const double value = 0.5 + static_cast<double>(random() >> 11) * (19999.5 / 9007199254740992.0);
        ASSERT_TRUE(Agree(value));
    }
    // Any bit pattern at all: signs, NaNs, infinities, subnormals.
    for (int i = 0; i < 100000; ++i) ASSERT_TRUE(Agree(FromBits(random())));
}

std::string Scaled(double value) {
    char text[kRealTextSize];
    const std::size_t length = FormatRealTextScaled(value, text);
    EXPECT_EQ(length, std::strlen(text));
    return text;
}

// The export's commonest values take the short path in line, which the random values
// above hardly reach: every fraction of 64ths on small, sampled and boundary whole parts,
// from 0.5 to just past 10000, against the general path and the integer path alike.
TEST(RealFormat, WholeNumbersOf64thsAgreeWithBothPaths) {
    std::size_t checked = 0;
    for (std::uint32_t whole = 0; whole <= 10001; ++whole) {
        if (whole > 130 && whole < 9990 && whole % 7 != 0) continue;
        for (std::uint32_t k = 0; k < 64; ++k) {
            const double value = whole + k / 64.0;
            if (value < 0.5) continue;
            const std::string exact = Exact(value);
            ASSERT_EQ(Fast(value), exact) << value;
            ASSERT_EQ(Scaled(value), exact) << value;
            ++checked;
        }
    }
    // 131 small whole parts, 1,409 multiples of 7, 12 at the end; half of 0's below 0.5.
    EXPECT_EQ(checked, 64u * (131u + 1409u + 12u) - 32u);
    EXPECT_EQ(Fast(9999.984375), "9999.984375");
    EXPECT_EQ(Fast(1.015625), "1.015625");
    EXPECT_EQ(Fast(0.984375), "X");
    EXPECT_EQ(Fast(10000.0), "X");
}

// FNV-1a over the texts of 100,000 values made from the same bit patterns in every
// build; the constant was taken from one build and must hold in the other.
std::uint64_t HashOfTexts(std::string (*format)(double)) {
    std::mt19937_64 random(4711);
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t r = random();
        const std::uint64_t exponentField = 1021 + (r >> 59) % 18;
        const std::string text = format(FromBits((exponentField << 52) | (r & ((std::uint64_t{1} << 52) - 1))));
        for (char c : text + "|") {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001B3ull;
        }
    }
    return hash;
}

TEST(RealFormat, TextsAreTheSameInEveryBuild) {
    const std::uint64_t expected = 5842403355919792496ull;
    EXPECT_EQ(HashOfTexts(Fast), expected);
    EXPECT_EQ(HashOfTexts(Exact), expected);
}
}  // namespace
