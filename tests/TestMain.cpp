#include <gmock/gmock.h>

#include <cstdio>

#include "platform/System.h"

int main(int argc, char** argv) {
    // Test names listed with CR LF line ends would match nothing, and CTest would then
    // report success having run nothing.
    platform::WriteAsGiven(stdout);
    // The HotSyncs of the unit tests leave the workbook out: its step runs a program,
    // which the end-to-end tests cover (a test of the step itself sets its own value).
    platform::SetVariable("KORVEL_WORKBOOK", "skip");
    testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A test name that matches nothing must not pass as a test that ran.
    if (result == 0 && testing::UnitTest::GetInstance()->test_to_run_count() == 0 &&
        !testing::GTEST_FLAG(list_tests)) {
        std::fprintf(stderr, "no test matched the filter\n");
        return 1;
    }
    return result;
}
