// Help from the action dialogs: F1 and the Help button open "hotsync.hlp" beside the
// conduit library, at its topic; a path that does not fit opens nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>

#include "DialogFixture.h"
#include "config/Resources.h"
#include "tests/TestSupport.h"

namespace {

using test::Dialog;
using test::DialogTest;

struct Asking {
    const char* name;
    void (*ask)(const Dialog&);
};
const Asking kAskings[] = {
    {"F1", [](const Dialog& dialog) { dialog.Key(VK_F1); }},
    {"Help button", [](const Dialog& dialog) { dialog.Click(IDHELP); }},
};

struct HelpSeen {
    HWND window = nullptr;
    bool stillOpen = false;
    std::vector<test::HelpCall> calls;
};

// The script that asks for help in a dialog, notes what that did, then cancels it.
test::Script AskAndCancel(test::HelpRecorder& help, const Asking& asking, HelpSeen& seen) {
    help.Clear();
    return [&help, &asking, &seen](const Dialog& dialog) {
        seen.window = dialog.Window();
        asking.ask(dialog);
        seen.stillOpen = dialog.IsOpen();
        seen.calls = help.Calls();
        dialog.Click(IDCANCEL);
    };
}

// Asks for help in the library's settings dialog, then cancels it.
HelpSeen AskInSettings(const test::ConduitLibrary& library, test::HelpRecorder& help, const Asking& asking) {
    HelpSeen seen;
    const test::SettingsRun outcome =
        test::OpenSettings(library, test::HostSettings(2, 2), AskAndCancel(help, asking, seen));
    EXPECT_TRUE(outcome.run.appeared);
    EXPECT_TRUE(outcome.run.ended);
    return seen;
}

// The one help call that asking made: the topic of the dialogs in `file`.
void ExpectTopicCall(const HelpSeen& seen, const std::string& file) {
    ASSERT_EQ(seen.calls.size(), 1u);
    EXPECT_EQ(seen.calls[0].window, seen.window);
    EXPECT_EQ(seen.calls[0].file, file);
    EXPECT_EQ(seen.calls[0].command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(seen.calls[0].data, 131471u);
}

TEST_F(DialogTest, F1AndTheHelpButtonOpenTheHelpFileBesideTheLibrary) {
    const std::string expected = library.Directory() + "hotsync.hlp";
    ASSERT_GT(expected.size(), std::string("hotsync.hlp").size());
    for (const Asking& asking : kAskings) {
        SCOPED_TRACE(asking.name);
        const HelpSeen inSettings = AskInSettings(library, help, asking);
        EXPECT_TRUE(inSettings.stillOpen) << "help leaves the dialog open";
        ASSERT_NO_FATAL_FAILURE(ExpectTopicCall(inSettings, expected));

        HelpSeen inPreference;
        const PreferenceRecord record = test::HostPreference(6, 2);
        const test::PreferenceRun outcome =
            test::OpenPreference(library, record, AskAndCancel(help, asking, inPreference));
        ASSERT_TRUE(outcome.run.appeared);
        EXPECT_TRUE(inPreference.stillOpen);
        ASSERT_NO_FATAL_FAILURE(ExpectTopicCall(inPreference, expected));
        EXPECT_EQ(outcome.result, -1);
    }
}

// A copy of the library, named `name`, in a directory whose path (with its trailing
// separator) is `directoryLength` characters long.
std::string CopyLibrary(const test::TempDir& root, const std::string& source, std::size_t directoryLength,
                        const std::string& name) {
    std::string directory = root.Path();
    if (directory.size() + 3 > directoryLength) return "";
    for (;;) {
        // Characters still to add before the trailing separator, each part with its "\".
        const std::size_t remaining = directoryLength - 1 - directory.size();
        if (remaining == 0) break;
        std::size_t part = remaining - 1;
        if (part > 100) part = remaining - 101 == 1 ? 99 : 100;
        directory += "\\" + std::string(part, 'd');
        if (!CreateDirectoryA(directory.c_str(), nullptr)) return "";
    }
    directory += "\\";
    if (directory.size() != directoryLength) return "";
    const std::string path = directory + name;
    return CopyFileA(source.c_str(), path.c_str(), FALSE) ? path : "";
}

TEST(DialogHelpPath, OpensNothingWhenTheLibraryOrHelpPathDoesNotFitItsBuffer) {
    // Both buffers hold 256 characters with the NUL. A library renamed to a name
    // shorter than "hotsync.hlp" is where the library's path fits and the help's not.
    struct Case {
        const char* name;
        std::size_t directoryLength;
        bool opens;
    };
    const Case cases[] = {
        {"KorvelConduit.dll", 100, true},
        {"KorvelConduit.dll", 238, true},   // library path 255: fits
        {"KorvelConduit.dll", 239, false},  // library path 256: cut short by Windows
        {"K.dll", 244, true},               // help path 255: fits
        {"K.dll", 245, false},              // help path 256: does not fit
        {"K.dll", 250, false},
    };
    const test::ConduitLibrary original;
    ASSERT_TRUE(original.Loaded());
    const std::string source = original.FilePath();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " in a directory of " + std::to_string(c.directoryLength) + " characters");
        const test::TempDir root;
        ASSERT_LT(root.Path().size() + 10, c.directoryLength) << "temporary directory too long for this test";
        const std::string copy = CopyLibrary(root, source, c.directoryLength, c.name);
        ASSERT_FALSE(copy.empty());
        HelpSeen seen;
        {
            test::ConduitLibrary library(copy);
            ASSERT_TRUE(library.Loaded()) << copy;
            ASSERT_NE(library.Module(), original.Module());
            test::HelpRecorder help(library.Module());
            ASSERT_TRUE(help.Applied());
            seen = AskInSettings(library, help, kAskings[1]);
        }
        EXPECT_TRUE(seen.stillOpen);
        if (c.opens) {
            ASSERT_EQ(seen.calls.size(), 1u);
            EXPECT_EQ(seen.calls[0].file, copy.substr(0, c.directoryLength) + "hotsync.hlp");
        } else {
            EXPECT_TRUE(seen.calls.empty()) << seen.calls[0].file;
        }
    }
}

}  // namespace
