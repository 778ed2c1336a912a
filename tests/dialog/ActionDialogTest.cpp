// The action dialogs, opened through CfgConduit and ConfigureConduit and driven as a
// user would: what they show at the start, and what OK, Cancel, Escape and the close
// box leave in the host's record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "DialogFixture.h"
#include "config/Resources.h"

namespace {

using test::Dialog;
using test::DialogTest;

constexpr std::uint32_t kCreator = 0x4B6F5276;  // 'KoRv'
const char kSynchronize[] = "Synchronize the files.";
const char kHandheldOverwrites[] = "Palm organizer overwrites Desktop.";
const char kDesktopOverwrites[] = "Desktop overwrites Palm organizer.";
const char kDoNothing[] = "Do Nothing.";
const char kGroupCaption[] = "Exports Data to a Spreadsheet";

// What a dialog shows when it opens.
struct Opening {
    std::string title;
    std::string group;
    bool handheld = false;
    bool nothing = false;
    // This and the next two flags start true because the tests expect false; a dialog that was
    // never read therefore fails.
    bool setAsDefault = true;
    bool hasSynchronize = true;
    bool hasDesktop = true;
    std::string defaultText;
    std::string nextText;
    std::string settingsCaption;
};

// Must run before the script ends the dialog, as the controls go with the window.
Opening Read(const Dialog& dialog) {
    Opening seen;
    seen.title = dialog.Title();
    seen.group = dialog.Text(IDC_ACTION_GROUP);
    seen.handheld = dialog.Checked(IDC_HANDHELD_OVERWRITES);
    seen.nothing = dialog.Checked(IDC_DO_NOTHING);
    seen.setAsDefault = dialog.Checked(IDC_SET_AS_DEFAULT);
    seen.hasSynchronize = dialog.Has(IDC_SYNCHRONIZE);
    seen.hasDesktop = dialog.Has(IDC_DESKTOP_OVERWRITES);
    // The preference dialog has none of these last three lines; its test checks that they are
    // absent and does not compare the texts.
    seen.defaultText = dialog.Text(IDC_DEFAULT_ACTION);
    seen.nextText = dialog.Text(IDC_NEXT_ACTION);
    seen.settingsCaption = dialog.Text(IDC_SETTINGS_GROUP);
    return seen;
}

// Clears the field and copies at most its size. A name as long as the field fills it with no NUL
// at the end, which the caption test depends on.
void SetUserName(ActionSettings& settings, const std::string& name) {
    std::memset(settings.userName, 0, sizeof settings.userName);
    std::memcpy(settings.userName, name.data(), name.size() < sizeof settings.userName ? name.size() : sizeof settings.userName);
}

TEST_F(DialogTest, SettingsDialogShowsTheRecordsActionsAndSelectsTheNextOne) {
    struct Case {
        std::uint32_t permanent;
        std::uint32_t temporary;
        bool handheld;  // "&Handheld overwrites Desktop" selected at the start
        bool nothing;   // "Do &nothing" selected
        const char* defaultText;
        const char* nextText;
        std::uint32_t okAction;  // what OK at once stores
    };
    // The permanent action gives the default text, and the temporary one gives the next text and
    // the selected button. With {3, 2} the texts are Desktop overwrites and Handheld overwrites,
    // the handheld button is selected and OK stores 2. With {2, 3} the next action has no button
    // in this dialog, so none is selected and OK stores 6. Values outside the known actions,
    // including those with the top bit set, read as Do Nothing.
    const Case cases[] = {
        {3, 0, false, false, kDesktopOverwrites, kSynchronize, 6},
        {0, 1, false, false, kSynchronize, kSynchronize, 6},
        {3, 2, true, false, kDesktopOverwrites, kHandheldOverwrites, 2},
        {2, 3, false, false, kHandheldOverwrites, kDesktopOverwrites, 6},
        {6, 6, false, true, kDoNothing, kDoNothing, 6},
        {1, 4, false, true, kSynchronize, kDoNothing, 6},
        {0x80000000u, 0xFFFFFFFFu, false, true, kDoNothing, kDoNothing, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("permanent " + std::to_string(c.permanent) + ", temporary " + std::to_string(c.temporary));
        ActionSettings settings = test::HostSettings(c.permanent, c.temporary);
        // With a creator ID in the record the dialog fills in the action texts and the caption;
        // the next test leaves it out.
        settings.creatorId = kCreator;
        // An arbitrary value that has to come back unchanged in the byte comparison below.
        settings.userId = 77;
        SetUserName(settings, "Alex Morgan");
        Opening seen;
        const test::SettingsRun outcome = test::OpenSettings(library, settings, [&](const Dialog& dialog) {
            seen = Read(dialog);
            dialog.Click(IDOK);
        });
        ASSERT_TRUE(outcome.run.appeared);
        EXPECT_TRUE(outcome.run.ended);
        EXPECT_EQ(seen.title, "Korvel Conduit");
        EXPECT_EQ(seen.group, kGroupCaption);
        EXPECT_EQ(seen.handheld, c.handheld);
        EXPECT_EQ(seen.nothing, c.nothing);
        EXPECT_FALSE(seen.setAsDefault) << "the check box starts clear";
        EXPECT_FALSE(seen.hasSynchronize);
        EXPECT_FALSE(seen.hasDesktop);
        EXPECT_EQ(seen.defaultText, c.defaultText);
        EXPECT_EQ(seen.nextText, c.nextText);
        EXPECT_EQ(seen.settingsCaption, "Alex Morgan's Current Settings:");

        EXPECT_EQ(outcome.result, 0);
        // The expected record starts as a copy of the input, so a stray write to some other field
        // shows up as a difference.
        ActionSettings expected = settings;
        expected.newAction = c.okAction;
        // 2 stands for an action that was not made the default, since the check box stayed clear;
        // a ticked box gives 1.
        expected.preference = 2;
        EXPECT_TRUE(test::SameBytes(outcome.after, expected)) << "only newAction and preference change";
        // Repeats two fields of the byte comparison so that a failure prints their values.
        EXPECT_EQ(outcome.after.newAction, c.okAction);
        EXPECT_EQ(outcome.after.preference, 2u);
    }
}

TEST_F(DialogTest, SettingsDialogWithoutCreatorKeepsTheTemplateTexts) {
    // No creator ID is set here. The actions 3 and 2 would otherwise give two different texts, so
    // "Static" in both places shows that neither line was filled in.
    ActionSettings settings = test::HostSettings(3, 2);
    SetUserName(settings, "Alex Morgan");
    Opening seen;
    const test::SettingsRun outcome = test::OpenSettings(library, settings, [&](const Dialog& dialog) {
        seen = Read(dialog);
        dialog.Click(IDCANCEL);
    });
    ASSERT_TRUE(outcome.run.appeared);
    EXPECT_EQ(seen.title, "Korvel Conduit");
    EXPECT_EQ(seen.group, kGroupCaption);
    EXPECT_TRUE(seen.handheld) << "the next action still chooses the button";
    EXPECT_FALSE(seen.nothing);
    EXPECT_EQ(seen.defaultText, "Static");
    EXPECT_EQ(seen.nextText, "Static");
    EXPECT_EQ(seen.settingsCaption, "<User's Current Settings Place Holder>");
    EXPECT_EQ(outcome.result, 0);
}

TEST_F(DialogTest, SettingsCaptionReadsNoMoreOfTheUserNameThanItsField) {
    // pathName follows userName directly and is filled with 'P' by the host record:
    // an unterminated name must not run into it.
    const std::string full64(64, 'N');
    struct Case {
        std::string name;
        std::string caption;
    };
    // The 63-character name leaves one byte for the NUL and the 64-character name leaves none. For
    // the latter the caption must be 64 N's followed directly by the 20 characters of the ending;
    // reading too far would put P's between them.
    const Case cases[] = {
        {"Alex", "Alex's Current Settings:"},
        {"", "'s Current Settings:"},
        {std::string(63, 'M'), std::string(63, 'M') + "'s Current Settings:"},
        {full64, full64 + "'s Current Settings:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("name of " + std::to_string(c.name.size()) + " characters");
        ActionSettings settings = test::HostSettings(6, 6);
        settings.creatorId = kCreator;
        SetUserName(settings, c.name);
        std::string caption;
        const test::SettingsRun outcome = test::OpenSettings(library, settings, [&](const Dialog& dialog) {
            caption = dialog.Text(IDC_SETTINGS_GROUP);
            dialog.Click(IDCANCEL);
        });
        ASSERT_TRUE(outcome.run.appeared);
        EXPECT_EQ(caption, c.caption);
        // The script cancels, so the record must come back byte for byte, including the name
        // without a NUL.
        EXPECT_TRUE(test::SameBytes(outcome.after, settings));
    }
}

TEST_F(DialogTest, PreferenceDialogSelectsTheHostsCurrentAction) {
    struct Case {
        std::int32_t syncType;
        bool handheld;
        bool nothing;
        std::int32_t okAction;
    };
    // The host's current action alone picks the button: 2 selects handheld overwrites, while 6 and
    // the unknown -1 select do nothing. For 0, 1 and 3 there is no matching button, so neither is
    // selected and OK turns the action into 6.
    const Case cases[] = {
        {0, false, false, 6}, {1, false, false, 6}, {2, true, false, 2},
        {3, false, false, 6}, {6, false, true, 6},  {-1, false, true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("syncType " + std::to_string(c.syncType));
        // The preference starts at 1 so that the 2 stored by OK is a visible change.
        const PreferenceRecord record = test::HostPreference(c.syncType, 1);
        Opening seen;
        bool hasSettingsLines = true;
        const test::PreferenceRun outcome = test::OpenPreference(library, record, [&](const Dialog& dialog) {
            seen = Read(dialog);
            // One lookup for the three controls is enough: if a single one exists the flag becomes
            // true and the test fails.
            hasSettingsLines = dialog.Has(IDC_DEFAULT_ACTION) || dialog.Has(IDC_NEXT_ACTION) ||
                               dialog.Has(IDC_SETTINGS_GROUP);
            dialog.Click(IDOK);
        });
        ASSERT_TRUE(outcome.run.appeared);
        EXPECT_TRUE(outcome.run.ended);
        EXPECT_EQ(seen.title, "Korvel Conduit");
        EXPECT_EQ(seen.group, kGroupCaption);
        EXPECT_EQ(seen.handheld, c.handheld);
        EXPECT_EQ(seen.nothing, c.nothing);
        EXPECT_FALSE(seen.setAsDefault);
        EXPECT_FALSE(hasSettingsLines);
        EXPECT_EQ(outcome.result, 0);
        PreferenceRecord expected = record;
        expected.syncType = c.okAction;
        expected.preference = 2;
        EXPECT_TRUE(test::SameBytes(outcome.after, expected)) << "only syncType and preference change";
        EXPECT_EQ(outcome.after.syncType, c.okAction);
        EXPECT_EQ(outcome.after.preference, 2);
    }
}

TEST_F(DialogTest, OkStoresTheChosenActionAndWhetherItBecomesTheDefault) {
    struct Case {
        int button;
        bool tick;
        std::uint32_t action;
        std::uint32_t preference;
    };
    // The button alone decides the action and the tick alone decides the preference: 1 when
    // ticked, 2 when not. The four rows cover each combination.
    const Case cases[] = {
        {IDC_HANDHELD_OVERWRITES, false, 2, 2},
        {IDC_HANDHELD_OVERWRITES, true, 2, 1},
        {IDC_DO_NOTHING, false, 6, 2},
        {IDC_DO_NOTHING, true, 6, 1},
    };
    for (const Case& c : cases) {
        // For the handheld button the dialog starts on 6, for the do-nothing button on 2. In the
        // second row, for instance, the record goes in with action 6 and comes out with action 2
        // and preference 1.
        SCOPED_TRACE("button " + std::to_string(c.button) + (c.tick ? ", ticked" : ", not ticked"));
        // Start on the other action, so that the click is what chooses.
        const std::uint32_t start = c.action == 2 ? 6 : 2;
        const int other = c.button == IDC_DO_NOTHING ? IDC_HANDHELD_OVERWRITES : IDC_DO_NOTHING;
        struct Seen {
            bool chosen = false;
            bool other = true;
            bool ticked = false;
        };
        // Builds the same script for both dialogs. The script holds a reference to the caller's
        // Seen, which must outlive the dialog run, while the row and the other button's ID are
        // copied into it.
        auto choose = [&](Seen& seen) {
            return [&, c, other](const Dialog& dialog) {
                dialog.Click(c.button);
                if (c.tick) dialog.Click(IDC_SET_AS_DEFAULT);
                // The states are read before OK, because the buttons are gone once the dialog
                // closes.
                seen.chosen = dialog.Checked(c.button);
                seen.other = dialog.Checked(other);
                seen.ticked = dialog.Checked(IDC_SET_AS_DEFAULT);
                dialog.Click(IDOK);
            };
        };

        ActionSettings settings = test::HostSettings(start, start);
        settings.creatorId = kCreator;
        Seen inSettings;
        const test::SettingsRun viaSettings = test::OpenSettings(library, settings, choose(inSettings));
        ASSERT_TRUE(viaSettings.run.appeared);
        EXPECT_TRUE(viaSettings.run.ended);
        EXPECT_TRUE(inSettings.chosen);
        EXPECT_FALSE(inSettings.other) << "the radio buttons are exclusive";
        EXPECT_EQ(inSettings.ticked, c.tick);
        EXPECT_EQ(viaSettings.result, 0);
        ActionSettings expected = settings;
        expected.newAction = c.action;
        expected.preference = c.preference;
        EXPECT_TRUE(test::SameBytes(viaSettings.after, expected));
        EXPECT_EQ(viaSettings.after.newAction, c.action);
        EXPECT_EQ(viaSettings.after.preference, c.preference);

        // The starting preference 7 is neither of the values OK can store, so a field that was not
        // written is noticed.
        const PreferenceRecord record = test::HostPreference(static_cast<std::int32_t>(start), 7);
        Seen inPreference;
        const test::PreferenceRun viaPreference = test::OpenPreference(library, record, choose(inPreference));
        ASSERT_TRUE(viaPreference.run.appeared);
        EXPECT_TRUE(viaPreference.run.ended);
        EXPECT_TRUE(inPreference.chosen);
        EXPECT_FALSE(inPreference.other);
        EXPECT_EQ(viaPreference.result, 0);
        PreferenceRecord expectedRecord = record;
        expectedRecord.syncType = static_cast<std::int32_t>(c.action);
        expectedRecord.preference = static_cast<std::int32_t>(c.preference);
        EXPECT_TRUE(test::SameBytes(viaPreference.after, expectedRecord));
        EXPECT_EQ(viaPreference.after.syncType, static_cast<std::int32_t>(c.action));
        EXPECT_EQ(viaPreference.after.preference, static_cast<std::int32_t>(c.preference));
    }
}

TEST_F(DialogTest, CancelEscapeAndTheCloseBoxLeaveTheRecordAsItWas) {
    struct Way {
        const char* name;
        void (*end)(const Dialog&);
    };
    // Lambdas without captures convert to plain function pointers, which lets the table hold them.
    const Way ways[] = {
        {"Cancel", [](const Dialog& dialog) { dialog.Click(IDCANCEL); }},
        {"Escape", [](const Dialog& dialog) { dialog.Key(VK_ESCAPE); }},
        {"close box", [](const Dialog& dialog) { dialog.CloseBox(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // Change everything first: none of it may reach the record.
        auto script = [&](const Dialog& dialog) {
            dialog.Click(IDC_DO_NOTHING);
            dialog.Click(IDC_SET_AS_DEFAULT);
            way.end(dialog);
        };
        // The record starts on action 2, while the script selects do nothing and ticks the box.
        // Had the changes been stored, the action would have become 6, which the byte comparison
        // catches.
        ActionSettings settings = test::HostSettings(2, 2);
        settings.creatorId = kCreator;
        const test::SettingsRun viaSettings = test::OpenSettings(library, settings, script);
        ASSERT_TRUE(viaSettings.run.appeared);
        EXPECT_TRUE(viaSettings.run.ended);
        EXPECT_EQ(viaSettings.result, 0) << "CfgConduit does not report the dialog's result";
        EXPECT_TRUE(test::SameBytes(viaSettings.after, settings));

        const PreferenceRecord record = test::HostPreference(2, 1);
        const test::PreferenceRun viaPreference = test::OpenPreference(library, record, script);
        ASSERT_TRUE(viaPreference.run.appeared);
        EXPECT_TRUE(viaPreference.run.ended);
        // Here the dialog's outcome does reach the host: -1 for each way of leaving without OK,
        // against 0 after OK.
        EXPECT_EQ(viaPreference.result, -1);
        EXPECT_TRUE(test::SameBytes(viaPreference.after, record));
    }
}

TEST_F(DialogTest, OnlyCommandsWithoutANotificationCodeCount) {
    // A control's notification (here code 1) carries the control's ID in the low word;
    // the dialog compares the whole wParam, so none of these may act.
    ActionSettings settings = test::HostSettings(2, 2);
    // Both flags start at the failing value, so a script that never ran cannot pass.
    bool stillOpen = false;
    bool nothingChecked = true;
    const test::SettingsRun outcome = test::OpenSettings(library, settings, [&](const Dialog& dialog) {
        for (int id : {IDOK, IDCANCEL, IDHELP, IDC_DO_NOTHING}) {
            // With IDOK, which is 1, the wParam becomes 0x10001. Code that looked only at the low
            // word would take it for OK and close the dialog.
            SendMessageA(dialog.Window(), WM_COMMAND, MAKEWPARAM(id, 1), 0);
        }
        dialog.Settle();
        stillOpen = dialog.IsOpen();
        nothingChecked = dialog.Checked(IDC_DO_NOTHING);
        // An ordinary OK ends the dialog, and the action it stores shows whether the earlier
        // messages changed the selection.
        dialog.Click(IDOK);
    });
    ASSERT_TRUE(outcome.run.appeared);
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(nothingChecked);
    EXPECT_TRUE(help.Calls().empty());
    EXPECT_EQ(outcome.after.newAction, 2u) << "the selection is the one the dialog started with";
}

TEST_F(DialogTest, ProcedureAnswersPerMessage) {
    struct Answer {
        const char* what;
        UINT message;
        WPARAM wParam;
        INT_PTR expected;
    };
    // TRUE means that the procedure handled the message, FALSE that the dialog manager may go on
    // with its own handling. The row with IDC_SYNCHRONIZE names a button that this dialog does not
    // contain.
    const Answer answers[] = {
        {"WM_HELP", WM_HELP, 0, TRUE},
        {"Help button", WM_COMMAND, IDHELP, TRUE},
        {"WM_SYSCOLORCHANGE", WM_SYSCOLORCHANGE, 0, FALSE},
        {"radio button", WM_COMMAND, IDC_DO_NOTHING, FALSE},
        {"absent radio button", WM_COMMAND, IDC_SYNCHRONIZE, FALSE},
        {"other command", WM_COMMAND, 1234, FALSE},
        {"OK's notification", WM_COMMAND, MAKEWPARAM(IDOK, 1), FALSE},
        {"WM_INITDIALOG without a record", WM_INITDIALOG, 0, FALSE},
        {"WM_TIMER", WM_TIMER, 0, FALSE},
    };
    std::vector<INT_PTR> got;
    std::string titleAfterEmptyInit;
    ActionSettings settings = test::HostSettings(6, 6);
    const test::SettingsRun outcome = test::OpenSettings(library, settings, [&](const Dialog& dialog) {
        auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog.Window(), DWLP_DLGPROC));
        // The procedure is called directly, because SendMessage would go through the dialog
        // manager and not return the procedure's own answer. The last argument is 0 for all rows,
        // which makes the WM_INITDIALOG row one without a record.
        for (const Answer& answer : answers) got.push_back(procedure(dialog.Window(), answer.message, answer.wParam, 0));
        titleAfterEmptyInit = dialog.Title();
        dialog.Click(IDOK);
    });
    ASSERT_TRUE(outcome.run.appeared);
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(got.size(), std::size(answers));
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], answers[i].expected) << answers[i].what;
    EXPECT_EQ(titleAfterEmptyInit, "Korvel Conduit");
    // The other rows must open no help, so a third call would mean that some other message was
    // mistaken for a request.
    EXPECT_EQ(help.Calls().size(), 2u) << "WM_HELP and the Help command";
    // The dialog opened on action 6. The second WM_INITDIALOG carried no record, yet OK still
    // finds the first one and writes to it.
    EXPECT_EQ(outcome.after.newAction, 6u) << "the record kept from the first WM_INITDIALOG is written";
}

}  // namespace
