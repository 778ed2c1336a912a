#include "conduit/WorkbookStep.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "charset/ShownText.h"
#include "cli/OutputFile.h"
#include "config/ModuleState.h"
#include "config/Resources.h"
#include "databases/DesktopFile.h"
#include "korvel/HotSyncTexts.h"
#include "platform/ChildProcess.h"
#include "platform/HeldFolder.h"
#include "platform/Platform.h"

namespace workbook_step {
namespace {

constexpr const char* kExporterPrefix = "korvel-export: ";
constexpr const char* kScratchPrefix = "KorvelLog.";
constexpr const char* kScratchSuffix = ".tmp";
// Held for as long as the folder's owner runs (platform/HeldFolder.h).
constexpr const char* kOwnerLockName = "KorvelLog.lock";

// The setting counts only when strtoul consumes it to the end and the result is 1 to 119. "30"
// gives 30000; "30s" stops at the s, and "0" and "500" are out of range, so these three give
// 120000.
unsigned long TimeoutMilliseconds() {
    const char* setting = std::getenv(kTimeoutVariable);
    if (setting != nullptr && setting[0] != '\0') {
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(setting, &end, 10);
        if (*end == '\0' && seconds >= 1 && seconds < kDefaultTimeoutSeconds) return seconds * 1000;
    }
    return kDefaultTimeoutSeconds * 1000;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where a line is cut, no character is left in halves.
void DropPartialCharacter(std::string& text) {
    std::size_t continuation = 0;
    while (continuation < text.size() && continuation < 3 && IsContinuationByte(text[text.size() - 1 - continuation])) {
        ++continuation;
    }
    if (continuation == text.size()) return;
    const unsigned char lead = static_cast<unsigned char>(text[text.size() - 1 - continuation]);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > 1 && length != continuation + 1) text.resize(text.size() - continuation - 1);
}

// The process ID part of a scratch folder's name "KorvelLog.<pid>.tmp" tells whose it
// was meant to be, but proves nothing: only a free lock in it says its maker has ended.
bool IsScratchName(const std::string& name) {
    const std::size_t prefix = std::strlen(kScratchPrefix);
    const std::size_t suffix = std::strlen(kScratchSuffix);
    if (name.size() <= prefix + suffix || name.compare(0, prefix, kScratchPrefix) != 0 ||
        name.compare(name.size() - suffix, suffix, kScratchSuffix) != 0) {
        return false;
    }
    const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

// Makes the folder `path` of this process's own in the HotSync directory for the
// child's temporary files, removed with all in it when `folder` goes, whatever the child
// left; held while it exists, so that a later HotSync removes it only once this one has
// ended. The scratch folders of ended HotSyncs go first.
platform::HeldFolder::Made MakeScratchFolder(const std::string& path, platform::HeldFolder& folder) {
    const std::size_t separator = path.rfind(kPathSeparator);
    const std::string directory = path.substr(0, separator);
    platform::RemoveAbandonedFolders(directory, kOwnerLockName, IsScratchName);
    return folder.Make(directory, path.substr(separator + 1), kOwnerLockName);
}

// The host's text is UTF-8 natively, the ANSI code page's on Windows.
std::string Shown(const std::string& line) { return charset::ShownText(line, GetACP() == CP_UTF8); }

// korvel-export's line without its program's name, which the entry's own words replace.
std::string WithoutProgram(const std::string& line) {
    const std::size_t prefix = std::strlen(kExporterPrefix);
    return line.size() > prefix && line.compare(0, prefix, kExporterPrefix) == 0 ? line.substr(prefix) : line;
}

std::string Cause(const platform::ChildEnd& end, const std::string& exporter, const ExporterMessages& messages,
                  unsigned long timeout) {
    using How = platform::ChildEnd::How;
    switch (end.how) {
    case How::kNotStarted:
        return exporter + " could not be started (error " + std::to_string(end.systemError) + ")";
    case How::kTimedOut:
        return exporter + " did not finish within " + std::to_string(timeout / 1000) + " seconds and was ended";
    case How::kEndedBySignal:
        return exporter + " was ended by signal " + std::to_string(end.status);
    case How::kLost:
        return exporter + " ran, but how it ended could not be told (error " + std::to_string(end.systemError) + ")";
    case How::kExited:
        break;
    }
    // Its own one line says what failed, in its words.
    const std::string said = messages.LastLine();
    if (WithoutProgram(said) != said) return WithoutProgram(said);
    return exporter + " exited with status " + std::to_string(end.status);
}

// The entry of a workbook not written because of korvel-export's `cause`. Its word for
// a workbook another program holds open becomes the HotSync's: the user closes it and
// HotSyncs again, where korvel-export run by hand says to run the command again.
std::string ExporterEntry(const std::string& cause) {
    const std::string inUse = std::string(": ") + command_line::kInUseReason;
    if (cause.size() <= inUse.size() || cause.compare(cause.size() - inUse.size(), inUse.size(), inUse) != 0) {
        return NotWrittenEntry(cause);
    }
    return NotWrittenEntry(cause.substr(0, cause.size() - inUse.size())) + " " + korvel::kInUseSentence;
}

}  // namespace

void ExporterMessages::Take(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const char c = bytes[i];
        if (c == '\n') {
            EndLine();
        } else if (head.size() < kLongestLine - kKeptEnd) {
            head += c;
        } else {
            tail += c;
            if (tail.size() > 2 * kKeptEnd) {
                tail.erase(0, tail.size() - kKeptEnd);
                cut = true;
            }
        }
    }
}

std::string ExporterMessages::Current() const {
    std::string line = head;
    if (!cut && head.size() + tail.size() <= kLongestLine) {
        line += tail;
    } else {
        std::size_t from = tail.size() > kKeptEnd ? tail.size() - kKeptEnd : 0;
        while (from < tail.size() && IsContinuationByte(tail[from])) ++from;
        DropPartialCharacter(line);
        line += " ... " + tail.substr(from);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void ExporterMessages::EndLine() {
    const std::string line = Current();
    if (!line.empty()) {
        last = line;
        if (first.size() < kFirstLines) first.push_back(line);
        ++lines;
    }
    head.clear();
    tail.clear();
    cut = false;
}

std::string ExporterMessages::LastLine() const {
    const std::string open = Current();
    return Shown(open.empty() ? last : open);
}

std::vector<std::string> ExporterMessages::FirstLines() const {
    std::vector<std::string> shown;
    for (const std::string& line : first) shown.push_back(Shown(line));
    const std::string open = Current();
    if (!open.empty() && shown.size() < kFirstLines) shown.push_back(Shown(open));
    return shown;
}

std::string NoteEntry(const std::string& said) {
    char prefix[256] = {};
    if (LoadStringA(module_state::ResourceModule(), IDS_WORKBOOK_NOTE, prefix, sizeof prefix) <= 0) {
        std::snprintf(prefix, sizeof prefix, "%s", KORVEL_TEXT_WORKBOOK_NOTE);
    }
    return prefix + WithoutProgram(said);
}

std::string NotWrittenEntry(const std::string& cause) {
    char prefix[256] = {};
    if (LoadStringA(module_state::ResourceModule(), IDS_WORKBOOK_NOT_WRITTEN, prefix, sizeof prefix) <= 0) {
        std::snprintf(prefix, sizeof prefix, "%s", KORVEL_TEXT_WORKBOOK_NOT_WRITTEN);
    }
    // A cause that brings its own full stop gets no second one: "disk full." is followed by a
    // space, "disk full" by a full stop and a space.
    const bool stop = !cause.empty() && cause.back() == '.';
    return prefix + cause + (stop ? " " : ". ") + korvel::kWorkbookFileName + " was left as it was.";
}

void WriteWorkbook(const SyncProperties& properties, const SyncLogger& logger) {
    const char* skip = std::getenv(kSkipVariable);
    if (skip != nullptr && std::strcmp(skip, "skip") == 0) return;

    const std::string userDirectory = properties.userDirectory;
    char backup[DesktopFile::kPathSize];
    char target[DesktopFile::kPathSize];
    char scratchPath[DesktopFile::kPathSize];
    const std::string scratchName = kScratchPrefix + std::to_string(_getpid()) + kScratchSuffix;
    if (!DesktopFile::ComposePath(&properties, korvel::kBackupSubdirectory, korvel::kBackupFileName, backup,
                                  sizeof backup) ||
        !DesktopFile::ComposePath(&properties, "", korvel::kWorkbookFileName, target, sizeof target) ||
        !DesktopFile::ComposePath(&properties, "", scratchName.c_str(), scratchPath, sizeof scratchPath)) {
        logger.LogMessage(NotWrittenEntry("the HotSync directory's path is too long").c_str());
        return;
    }
    // Only from the conduit's own folder: never what a search path would find.
    const std::string folder = platform::ModuleDirectory(module_state::FileModule());
    if (folder.empty()) {
        logger.LogMessage(NotWrittenEntry("the conduit's own folder could not be told").c_str());
        return;
    }
    const std::string exporter = folder + kPathSeparator + kExporterName + kProgramSuffix;
    const platform::ProgramFile program = platform::CheckProgramFile(exporter);
    if (program != platform::ProgramFile::kProgram) {
        const char* what = program == platform::ProgramFile::kMissing ? " is missing" : " is not a program file";
        logger.LogMessage(NotWrittenEntry(exporter + what).c_str());
        return;
    }
    platform::HeldFolder scratch;
    const platform::HeldFolder::Made made = MakeScratchFolder(scratchPath, scratch);
    if (made != platform::HeldFolder::Made::kMade) {
        // Something of another's at this run's own name is left as it is, and named.
        logger.LogMessage(NotWrittenEntry(made == platform::HeldFolder::Made::kInTheWay
                                              ? std::string(scratchPath) + ", which this HotSync did not make, is in the way"
                                              : "no temporary folder could be made in " + userDirectory)
                              .c_str());
        return;
    }

    platform::ChildRun run;
    run.program = exporter;
    // --output= and -- before the backup: no path is taken for an option. -q: the
    // HotSync says nothing of a workbook that was written.
    // --replace-link: a link in the workbook's place is replaced by the HotSync's own
    // file, as the export's and the backup's are, never written through.
    run.arguments = {"-q", "--format", "xlsx", "--replace-link", std::string("--output=") + target, "--", backup};
    run.workingDirectory = userDirectory;
    run.temporaryDirectory = scratchPath;
    ExporterMessages messages;
    run.output = [&messages](const char* bytes, std::size_t size) { messages.Take(bytes, size); };
    run.timeoutMilliseconds = TimeoutMilliseconds();
    const platform::ChildEnd end = platform::RunChild(run);
    if (end.how == platform::ChildEnd::How::kExited && end.status == 0) {
        // Written, and quiet but for what it could not use (a unit of Korvel.ini): an
        // entry a line, beside the success.
        for (const std::string& said : messages.FirstLines()) logger.LogMessage(NoteEntry(said).c_str());
        if (messages.LinesPast() > 0) {
            logger.LogMessage(NoteEntry("and " + std::to_string(messages.LinesPast()) + " more such lines").c_str());
        }
        return;
    }
    logger.LogMessage(ExporterEntry(Cause(end, exporter, messages, run.timeoutMilliseconds)).c_str());
}

}  // namespace workbook_step
