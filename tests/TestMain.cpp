#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // Test names listed with CR LF line ends would match nothing, and CTest would then
    // report success having run nothing.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    // The HotSyncs of the unit tests leave the workbook out: its step runs a program,
    // which the end-to-end tests cover (a test of the step itself sets its own value).
#ifdef _WIN32
    _putenv_s("KORVEL_WORKBOOK", "skip");
#else
    setenv("KORVEL_WORKBOOK", "skip", 1);
#endif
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
