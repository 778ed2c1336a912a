#pragma once
// What every dialog test shares: the library loaded as a host loads it, the help seam,
// and the two entries run with a driver script.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConduitLibrary.h"
#include "DialogDriver.h"
#include "ImportTable.h"

namespace test {

struct HelpCall {
    HWND window;
    std::string file;
    UINT command;
    ULONG_PTR data;
};

// The library's help call, replaced for its lifetime so that no test starts the help
// viewer: every call is recorded instead.
class HelpRecorder {
public:
    explicit HelpRecorder(HMODULE library);
    bool Applied() const { return patch.Applied(); }
    std::vector<HelpCall> Calls() const;
    void Clear();

private:
    ImportPatch patch;
};

struct SettingsRun {
    std::int32_t result;
    ActionSettings after;
    DialogRun run;
};

struct PreferenceRun {
    std::int32_t result;
    PreferenceRecord after;
    DialogRun run;
};

using Script = std::function<void(const Dialog&)>;

// CfgConduit with `settings` (kind 0, size 352) while `script` drives dialog 101.
SettingsRun OpenSettings(const ConduitLibrary& library, const ActionSettings& settings, const Script& script);
// ConfigureConduit with `record` while `script` drives dialog 399.
PreferenceRun OpenPreference(const ConduitLibrary& library, const PreferenceRecord& record, const Script& script);

// Byte-wise equality of two host records.
template <typename Record>
bool SameBytes(const Record& a, const Record& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

class DialogTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Loaded()) << "KorvelConduit.dll or its entries not found";
        ASSERT_TRUE(help.Applied()) << "the library does not import WinHelpA";
    }
    ConduitLibrary library;
    HelpRecorder help{library.Module()};
};

}  // namespace test
