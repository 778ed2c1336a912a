// A longer sweep of the fast real formatter against the general path than the unit
// tests can afford under wine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "output/RealFormat.h"

namespace {

::testing::AssertionResult Agree(double value) {
    char fast[kRealTextSize];
    char exact[kRealTextSize];
    FormatRealText(value, fast);
    FormatRealTextExact(value, exact);
    if (std::strcmp(fast, exact) == 0) return ::testing::AssertionSuccess();
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return ::testing::AssertionFailure() << "bits 0x" << std::hex << bits << ": fast " << fast << ", exact " << exact;
}

TEST(RealFormatSweep, RandomValuesAroundTheShownRange) {
    std::mt19937_64 random(977);
    for (int i = 0; i < 10000000; ++i) {
        const std::uint64_t r = random();
        const std::uint64_t exponentField = 1021 + (r >> 59) % 18;  // [0.25, 65536)
        double value;
        const std::uint64_t bits = (exponentField << 52) | (r & ((std::uint64_t{1} << 52) - 1));
        std::memcpy(&value, &bits, sizeof value);
        ASSERT_TRUE(Agree(value));
    }
}

TEST(RealFormatSweep, EveryValueWithAShortBinaryExpansion) {
    // n / 64 from 0.5 to 10000: short exact expansions, where the trailing zeros and the
    // point are dropped.
    for (std::uint32_t n = 32; n <= 640000; ++n) ASSERT_TRUE(Agree(std::ldexp(static_cast<double>(n), -6)));
}

}  // namespace
