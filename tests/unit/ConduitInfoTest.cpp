// The host's questions about the conduit: name, version and information types.
#include <gtest/gtest.h>

#include <cstring>

#include "abi/ConduitExports.h"
#include "config/ModuleState.h"

namespace {

// Checks the conduit's host-facing functions by calling them directly and comparing return codes,
// output bytes and size words with fixed numbers. GetConduitInfo gets a request structure, an
// output buffer and a size word; its tests start from one accepted request (version 1, size 80)
// and spoil one property at a time. Buffers are filled with known patterns first, so a byte
// written too far shows up. The last test drives the attach counter, whose state outlives a call
// and is therefore reset before and after.
ConduitInfoRequest ValidRequest() {
    ConduitInfoRequest request = {};
    request.version = 1;
    request.size = 80;
    return request;
}

// Some rows break several rules at once, and the expected code tells which check comes first. With
// output, size word and input all null and type 7, the answer is 4209, so the output is tested
// before the size word and the type.
TEST(GetConduitInfo, ChecksArgumentsInOrder) {
    ConduitInfoRequest good = ValidRequest();
    ConduitInfoRequest version2 = ValidRequest();
    version2.version = 2;
    ConduitInfoRequest size79 = ValidRequest();
    size79.size = 79;
    std::uint32_t size4 = 4;
    // Eight is a wrong size for types 1 and 2, which answer with four bytes, but enough for a
    // shortened name. The type 0 rows using it therefore fail on the request alone.
    std::uint32_t size8 = 8;
    char out[16];

    struct Case {
        const char* what;
        std::int32_t type;
        void* input;
        void* output;
        std::uint32_t* outputSize;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"null output, type 0", 0, &good, nullptr, &size4, 4209},
        {"null output, null size, type 7", 7, nullptr, nullptr, nullptr, 4209},
        {"null output size", 0, &good, out, nullptr, 4215},
        {"null output size, type 1", 1, nullptr, out, nullptr, 4215},
        {"type 0, null input", 0, nullptr, out, &size8, 4212},
        {"type 0, version 2", 0, &version2, out, &size8, 4213},
        {"type 0, size 79", 0, &size79, out, &size8, 4213},
        {"type 1, size 8", 1, nullptr, out, &size8, 4211},
        {"type 2, size 8", 2, nullptr, out, &size8, 4211},
        {"type 7", 7, nullptr, out, &size4, 4208},
        {"type -1", -1, nullptr, out, &size4, 4208},
    };
    for (const Case& c : cases) {
        // Refilled for each case, so that bytes written by one call cannot be mistaken for the
        // next one's.
        std::memset(out, 0x5A, sizeof out);
        EXPECT_EQ(GetConduitInfo(c.type, c.input, c.output, c.outputSize), c.expected) << c.what;
        for (unsigned char b : out) ASSERT_EQ(b, 0x5A) << c.what << ": output touched";
    }
}

TEST(GetConduitInfo, AnswersTypesOneAndTwoWithoutLookingAtInput) {
    // A nonzero start value proves the write: type 2 answers 0, which a zeroed variable would show
    // even if nothing had been stored.
    std::uint32_t value = 0xDEADBEEF;
    std::uint32_t size = 4;
    EXPECT_EQ(GetConduitInfo(1, nullptr, &value, &size), 0);
    EXPECT_EQ(value, 0x10000000u);
    EXPECT_EQ(size, 4u);
    value = 0xDEADBEEF;
    EXPECT_EQ(GetConduitInfo(2, nullptr, &value, &size), 0);
    EXPECT_EQ(value, 0u);
}

TEST(GetConduitInfo, CopiesTheDisplayNameIntoTheOutputSize) {
    ConduitInfoRequest request = ValidRequest();
    char out[64];
    std::uint32_t size = sizeof out;
    EXPECT_EQ(GetConduitInfo(0, &request, out, &size), 0);
    EXPECT_STREQ(out, "Korvel Conduit");
    EXPECT_EQ(size, sizeof out) << "the output size is never written back";

    std::memset(out, 'x', sizeof out);
    // Five bytes hold "Korv" and its terminator; the sixth must keep its 'x'.
    size = 5;
    EXPECT_EQ(GetConduitInfo(0, &request, out, &size), 0);
    EXPECT_EQ(std::string(out, 5), std::string("Korv\0", 5));
    EXPECT_EQ(out[5], 'x');
}

TEST(GetConduitInfo, NoRoomForTheNameIsReported) {
    ConduitInfoRequest request = ValidRequest();
    char out[4] = {'a', 'b', 'c', 'd'};
    // Neither size can hold one character and a terminator. The first byte goes unchecked, since
    // size 1 leaves room for a terminator there.
    for (std::uint32_t size : {0u, 1u}) {
        EXPECT_EQ(GetConduitInfo(0, &request, out, &size), 4214) << size;
    }
    EXPECT_EQ(out[1], 'b') << "nothing beyond the terminator is written";
}

TEST(GetConduitName, CopiesWhatFitsAndRefusesNoRoom) {
    char name[32];
    EXPECT_EQ(GetConduitName(name, sizeof name), 0);
    EXPECT_STREQ(name, "Korvel Conduit");
    // The smallest size that succeeds: one character and the terminator.
    EXPECT_EQ(GetConduitName(name, 2), 0);
    EXPECT_STREQ(name, "K");

    char guard[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(GetConduitName(guard, 1), -1);
    EXPECT_EQ(guard[1], 'b');
    EXPECT_EQ(GetConduitName(guard, 0), -1);
    EXPECT_EQ(guard[1], 'b');
    EXPECT_EQ(GetConduitName(nullptr, 16), -1);
}

TEST(GetConduitVersion, IsAlways0x102) {
    // 258 is 0x102, high byte 1 and low byte 2; repeated calls must not change it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetConduitVersion(), 258u);
}

TEST(ModuleState, FirstAttachKeepsTheHandlesAndAttachesAreCounted) {
    module_state::Reset();
    // Invented handle values, only compared here and never used to reach a module.
    auto first = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x1000));
    auto second = reinterpret_cast<HINSTANCE>(static_cast<std::uintptr_t>(0x2000));
    module_state::ProcessAttach(first);
    module_state::ProcessAttach(second);
    EXPECT_EQ(module_state::ResourceModule(), first);
    EXPECT_EQ(module_state::FileModule(), first);
    EXPECT_EQ(module_state::AttachCount(), 2);
    // One detach after two attaches leaves a count of 1, and the first handle must survive it.
    module_state::ProcessDetach();
    EXPECT_EQ(module_state::AttachCount(), 1);
    EXPECT_EQ(module_state::ResourceModule(), first);
    module_state::Reset();
}

}  // namespace
