// The real KorvelConduit.dll, loaded as a HotSync host loads it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "abi/HostRecords.h"

namespace {

// Holds one load of the DLL for the length of each test. When the load fails, the assertion in
// SetUp skips the test body, but TearDown still runs, hence its null check.
class ConduitDll : public testing::Test {
protected:
    void SetUp() override {
        module = LoadLibraryA("KorvelConduit.dll");
        ASSERT_NE(module, nullptr) << "error " << GetLastError();
    }
    void TearDown() override {
        if (module != nullptr) FreeLibrary(module);
    }
    template <typename Fn>
    Fn Export(const char* name) {
        // Nothing checks Fn against the real export: a wrong signature or calling convention
        // compiles and goes wrong only at the call. A name that is not exported gives null.
        return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    HMODULE module = nullptr;
};

TEST_F(ConduitDll, AnswersNameVersionAndInformationByPlainNames) {
    auto getName = Export<std::int32_t(__cdecl*)(char*, std::uint16_t)>("GetConduitName");
    auto getVersion = Export<std::uint32_t(__cdecl*)()>("GetConduitVersion");
    auto getInfo = Export<std::int32_t(__cdecl*)(std::int32_t, void*, void*, std::uint32_t*)>("GetConduitInfo");
    ASSERT_NE(getName, nullptr);
    ASSERT_NE(getVersion, nullptr);
    ASSERT_NE(getInfo, nullptr);

    char name[64] = {};
    EXPECT_EQ(getName(name, sizeof name), 0);
    EXPECT_STREQ(name, "Korvel Conduit");
    // Five bytes hold four characters and the terminator, so the name is cut to "Korv" and the
    // call still returns 0.
    char small[5] = {};
    EXPECT_EQ(getName(small, sizeof small), 0);
    EXPECT_STREQ(small, "Korv");
    EXPECT_EQ(getVersion(), 0x102u);

    ConduitInfoRequest request = {};
    request.version = 1;
    request.size = 80;
    std::uint32_t size = sizeof name;
    EXPECT_EQ(getInfo(0, &request, name, &size), 0);
    EXPECT_STREQ(name, "Korvel Conduit");
}

TEST_F(ConduitDll, SecondLoadKeepsTheFirstModuleState) {
    // Windows counts loads per module: this one returns the same handle and raises the count, and
    // the FreeLibrary below lowers it again, leaving the fixture's load in force.
    HMODULE again = LoadLibraryA("KorvelConduit.dll");
    ASSERT_EQ(again, module);
    FreeLibrary(again);
    auto getName = Export<std::int32_t(__cdecl*)(char*, std::uint16_t)>("GetConduitName");
    char name[64] = {};
    EXPECT_EQ(getName(name, sizeof name), 0) << "resources still found after a detach";
    EXPECT_STREQ(name, "Korvel Conduit");
}

std::string VersionString(const std::vector<char>& info, const char* key) {
    char* value = nullptr;
    UINT length = 0;
    const std::string query = std::string("\\StringFileInfo\\040904b0\\") + key;
    if (!VerQueryValueA(info.data(), query.c_str(), reinterpret_cast<void**>(&value), &length)) return "<missing>";
    return std::string(value, length > 0 ? length - 1 : 0);
}

TEST_F(ConduitDll, VersionResourceNamesTheProductAndVersionOnly) {
    char path[MAX_PATH];
    // Asking the loaded module for its path makes sure the version read belongs to the very DLL
    // under test.
    ASSERT_GT(GetModuleFileNameA(module, path, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);

    EXPECT_EQ(VersionString(info, "ProductName"), "KV Conduit");
    EXPECT_EQ(VersionString(info, "FileVersion"), "1.0.0.1");
    EXPECT_EQ(VersionString(info, "ProductVersion"), "1.0.0.1");
    // These keys must be present yet blank; an absent one would come back as "<missing>" and fail.
    for (const char* empty : {"CompanyName", "FileDescription", "InternalName", "LegalCopyright",
                              "OriginalFilename", "Comments"}) {
        EXPECT_EQ(VersionString(info, empty), "") << empty;
    }
}

}  // namespace
