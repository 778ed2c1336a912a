// CfgConduit's argument checks, and what both entries hand to the dialog and return,
// seen without a display: the library's DialogBoxParamA is replaced by a recorder.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ConduitLibrary.h"
#include "ImportTable.h"

namespace {

// One call of the recorder. `settings` is copied during the call because the record may be a local
// of the entry, gone once the entry has returned; `record` keeps only its address, good for
// comparing but not for reading later.
struct DialogRequest {
    HINSTANCE instance;
    ULONG_PTR templateId;
    HWND owner;
    bool hasProcedure;
    LPARAM record;
    ActionSettings settings;  // the record as the dialog would have received it
};

// RecordDialog is a plain function with no object to store into, so its calls are gathered here.
// Tests that look at requests[0] clear this first, so that it belongs to the call under test.
std::vector<DialogRequest> requests;
INT_PTR dialogResult = -1;

INT_PTR WINAPI RecordDialog(HINSTANCE instance, LPCSTR name, HWND owner, DLGPROC procedure, LPARAM record) {
    DialogRequest request = {};
    request.instance = instance;
    // A template given through MAKEINTRESOURCE is a small number in a pointer's clothes, so it is
    // kept as a number, such as 101, and never read as text.
    request.templateId = reinterpret_cast<ULONG_PTR>(name);
    request.owner = owner;
    request.hasProcedure = procedure != nullptr;
    request.record = record;
    // A zero record leaves the copy all zeros. Any other value must point to a whole
    // ActionSettings, since that many bytes are read.
    if (record != 0) std::memcpy(&request.settings, reinterpret_cast<const void*>(record), sizeof request.settings);
    requests.push_back(request);
    return dialogResult;
}

// Replaces LoadStringA and behaves as for a string that does not exist: no characters copied, and
// 0 returned.
int WINAPI NoString(HINSTANCE, UINT, LPSTR buffer, int) {
    if (buffer != nullptr) buffer[0] = '\0';
    return 0;
}

// The order of the members matters: the patch needs the module of a library already loaded, and
// since members are destroyed in reverse, the patch goes before the library is unloaded.
class ActionEntries : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.Loaded());
        // Without the patch an entry would open a real modal dialog and wait for a user, so a
        // failed patch stops the test before its body runs.
        ASSERT_TRUE(dialogs.Applied()) << "the library does not import DialogBoxParamA";
        requests.clear();
        dialogResult = -1;
    }
    test::ConduitLibrary library;
    test::ImportPatch dialogs{library.Module(), "USER32.dll", "DialogBoxParamA", reinterpret_cast<void*>(&RecordDialog)};
};

// Cases with two faults pin the order of the checks: null record (4212), null size (4216), wrong
// size (4218), kind other than 0 (4217), version other than 1 (4219). For example, kind 1 with
// size 351 gives 4218, so the size is looked at before the kind.
TEST_F(ActionEntries, CfgConduitChecksItsArgumentsInOrder) {
    ActionSettings good = test::HostSettings(2, 6);
    ActionSettings version2 = good;
    version2.version = 2;
    ActionSettings version0 = good;
    version0.version = 0;
    struct Case {
        const char* what;
        std::int32_t kind;
        ActionSettings* settings;
        // Tells a null size pointer from a pointer to zero: false with 0 expects 4216, true with 0
        // expects 4218.
        bool hasSize;
        std::uint32_t size;
        std::int32_t expected;
    };
    const Case cases[] = {
        {"null settings, null size", 0, nullptr, false, 0, 4212},
        {"null settings, kind 1, size 351", 1, nullptr, true, 351, 4212},
        {"null size", 0, &good, false, 0, 4216},
        {"null size, kind 1, version 2", 1, &version2, false, 0, 4216},
        {"size 351", 0, &good, true, 351, 4218},
        {"size 353", 0, &good, true, 353, 4218},
        {"size 0", 0, &good, true, 0, 4218},
        {"kind 1, size 351", 1, &good, true, 351, 4218},
        {"size 351, version 2", 0, &version2, true, 351, 4218},
        {"kind 1", 1, &good, true, 352, 4217},
        {"kind -1", -1, &good, true, 352, 4217},
        {"kind 1, version 2", 1, &version2, true, 352, 4217},
        {"version 2", 0, &version2, true, 352, 4219},
        {"version 0", 0, &version0, true, 352, 4219},
        {"valid", 0, &good, true, 352, 0},
    };
    for (const Case& c : cases) {
        requests.clear();
        // The entry gets a fresh variable in each case, so a write to it shows as a difference
        // from c.size and cannot spoil the table.
        std::uint32_t size = c.size;
        ActionSettings before = {};
        if (c.settings != nullptr) before = *c.settings;
        EXPECT_EQ(library.cfgConduit(c.kind, c.settings, c.hasSize ? &size : nullptr), c.expected) << c.what;
        EXPECT_EQ(requests.size(), c.expected == 0 ? 1u : 0u) << c.what << ": a dialog only for valid arguments";
        EXPECT_EQ(size, c.size) << c.what << ": the size is not written";
        if (c.settings != nullptr) {
            EXPECT_EQ(std::memcmp(&before, c.settings, sizeof before), 0) << c.what << ": record untouched";
        }
    }
}

TEST_F(ActionEntries, CfgConduitShowsTheSettingsDialogWithTheCallersRecord) {
    ActionSettings settings = test::HostSettings(3, 2);
    settings.creatorId = 0x4B6F5276;
    std::memset(settings.userName, 'N', sizeof settings.userName);  // not terminated
    const ActionSettings before = settings;
    std::uint32_t size = 352;
    // CfgConduit answers 0 for each of these, even for -1, which DialogBoxParamA gives when it
    // fails.
    for (INT_PTR result : {INT_PTR{-1}, INT_PTR{0}, INT_PTR{1}}) {
        requests.clear();
        dialogResult = result;
        EXPECT_EQ(library.cfgConduit(0, &settings, &size), 0) << "the dialog's result " << result << " is not reported";
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].instance, library.Module());
        EXPECT_EQ(requests[0].templateId, 101u);
        EXPECT_EQ(requests[0].owner, GetForegroundWindow());
        EXPECT_TRUE(requests[0].hasProcedure);
        EXPECT_EQ(requests[0].record, reinterpret_cast<LPARAM>(&settings)) << "the caller's own record";
        EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0) << "written on OK only";
    }
}

TEST_F(ActionEntries, CfgConduitRefusesWhenTheConduitNameCannotBeLoaded) {
    // This patch is local to the test and goes out of scope before the fixture unloads the
    // library.
    test::ImportPatch noStrings(library.Module(), "USER32.dll", "LoadStringA", reinterpret_cast<void*>(&NoString));
    ASSERT_TRUE(noStrings.Applied());
    ActionSettings settings = test::HostSettings(2, 2);
    std::uint32_t size = 352;
    // Kind, size and version are all valid here, so 4214 comes from the name that could not be
    // loaded, and no dialog may follow it.
    EXPECT_EQ(library.cfgConduit(0, &settings, &size), 4214);
    EXPECT_TRUE(requests.empty());
}

TEST_F(ActionEntries, ConfigureConduitShowsItsDialogWithALocalRecordOfTheHostsAction) {
    // The -1 shows that the host's value is passed on without a range check: it arrives as
    // 0xFFFFFFFF in all three actions.
    for (std::int32_t syncType : {0, 2, 3, 6, -1}) {
        SCOPED_TRACE("syncType " + std::to_string(syncType));
        requests.clear();
        PreferenceRecord record = test::HostPreference(syncType, 1);
        const PreferenceRecord before = record;
        EXPECT_EQ(library.configureConduit(&record), -1) << "a dialog that could not be shown";
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].instance, library.Module());
        EXPECT_EQ(requests[0].templateId, 399u);
        EXPECT_EQ(requests[0].owner, GetForegroundWindow());
        // Only the address is checked here. The record's contents are compared through the copy
        // the recorder took, as the local record no longer exists.
        EXPECT_NE(requests[0].record, 0);

        ActionSettings expected;
        // Zeroed as raw memory because memcmp below compares every byte, unused fields and any
        // padding included.
        std::memset(&expected, 0, sizeof expected);
        expected.version = 1;
        expected.size = 352;
        expected.permanentAction = static_cast<std::uint32_t>(syncType);
        expected.temporaryAction = static_cast<std::uint32_t>(syncType);
        expected.newAction = static_cast<std::uint32_t>(syncType);
        // The host's record holds preference 1, so a 2 here shows that the dialog's record does
        // not take this value from the host.
        expected.preference = 2;
        EXPECT_EQ(std::memcmp(&requests[0].settings, &expected, sizeof expected), 0)
            << "version " << requests[0].settings.version << ", size " << requests[0].settings.size << ", actions "
            << requests[0].settings.permanentAction << "/" << requests[0].settings.temporaryAction << "/"
            << requests[0].settings.newAction << ", preference " << requests[0].settings.preference;
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    }
}

TEST_F(ActionEntries, ConfigureConduitCopiesNothingBackUnlessTheUserPressedOk) {
    // DialogBoxParamA ends with 0 also when it cannot use the owner window; with no
    // OK pressed, that is no choice of the user's.
    for (INT_PTR result : {INT_PTR{-1}, INT_PTR{0}, INT_PTR{1}}) {
        // The recorder never runs the dialog procedure, so OK is not pressed whatever number is
        // returned. Even 1, which equals IDOK, must therefore leave the host's record as it was.
        dialogResult = result;
        PreferenceRecord record = test::HostPreference(2, 1);
        const PreferenceRecord before = record;
        EXPECT_EQ(library.configureConduit(&record), -1) << "dialog result " << result;
        EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << "dialog result " << result;
    }
}

}  // namespace
