/*
 * Opens either configuration dialog under a script and returns the entry's result with the record
 * as it was left, and records the library's WinHelpA calls instead of starting Help. The recorded
 * calls are shared by the whole program, so each new HelpRecorder empties the list.
 */
#include "DialogFixture.h"

#include <cstring>
#include <mutex>

namespace test {
namespace {

// The library calls RecordHelp on the thread that runs the dialog while a script may read the list
// on the driver's thread.
std::mutex helpMutex;
std::vector<HelpCall> helpCalls;

BOOL WINAPI RecordHelp(HWND window, LPCSTR file, UINT command, ULONG_PTR data) {
    std::lock_guard<std::mutex> lock(helpMutex);
    helpCalls.push_back({window, file != nullptr ? file : "<null>", command, data});
    return TRUE;
}

void* RecordHelpAddress() {
    return reinterpret_cast<void*>(&RecordHelp);
}

}  // namespace

HelpRecorder::HelpRecorder(HMODULE library) : patch(library, "USER32.dll", "WinHelpA", RecordHelpAddress()) {
    std::lock_guard<std::mutex> lock(helpMutex);
    helpCalls.clear();
}

std::vector<HelpCall> HelpRecorder::Calls() const {
    std::lock_guard<std::mutex> lock(helpMutex);
    return helpCalls;
}

void HelpRecorder::Clear() {
    std::lock_guard<std::mutex> lock(helpMutex);
    helpCalls.clear();
}

SettingsRun OpenSettings(const ConduitLibrary& library, const ActionSettings& settings, const Script& script) {
    SettingsRun outcome;
    // Stays in place if the entry never returns a value of its own.
    outcome.result = -99;
    // The entry works on this copy, so the caller's record stays available for comparison.
    outcome.after = settings;
    std::uint32_t size = sizeof(ActionSettings);
    outcome.run = DriveDialog([&] { outcome.result = library.cfgConduit(0, &outcome.after, &size); }, script);
    return outcome;
}

PreferenceRun OpenPreference(const ConduitLibrary& library, const PreferenceRecord& record, const Script& script) {
    PreferenceRun outcome;
    outcome.result = -99;
    outcome.after = record;
    outcome.run = DriveDialog([&] { outcome.result = library.configureConduit(&outcome.after); }, script);
    return outcome;
}

}  // namespace test
