#include <gmock/gmock.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <cstdio>
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    // Test names listed with CR LF line ends would match nothing, and CTest would then
    // report success having run nothing.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
