#include "conduit/WorkbookStep.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli/OutputFile.h"
#include "config/ModuleState.h"
#include "config/Resources.h"
#include "databases/DesktopFile.h"
#include "korvel/HotSyncTexts.h"
#include "platform/ChildProcess.h"
#include "platform/FileReplacement.h"
#include "platform/Platform.h"

namespace workbook_step {
namespace {

constexpr const char* kExporterPrefix = "korvel-export: ";
constexpr const char* kScratchPrefix = "KorvelLog.";
constexpr const char* kScratchSuffix = ".tmp";
// Held, opened without sharing, for as long as the folder's owner runs: its end (a
// crash or a kill too) releases it, which a process ID that may be reused cannot tell.
constexpr const char* kOwnerLockName = "KorvelLog.lock";
// Deeper than korvel-export's own folder in it ever goes.
constexpr int kRemovalDepth = 8;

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

// Removes everything in `folder` but the entry named `kept`. A link to a folder (or a
// junction) goes at the first _rmdir, never followed; a folder is emptied first.
void RemoveContents(const std::string& folder, const char* kept, int depth) {
    _finddata_t found{};
    const intptr_t search = _findfirst((folder + kPathSeparator + "*").c_str(), &found);
    if (search == -1) return;
    do {
        if (std::strcmp(found.name, ".") == 0 || std::strcmp(found.name, "..") == 0) continue;
        if (kept != nullptr && std::strcmp(found.name, kept) == 0) continue;
        const std::string path = folder + kPathSeparator + found.name;
        if ((found.attrib & _A_SUBDIR) == 0) {
            std::remove(path.c_str());
        } else if (_rmdir(path.c_str()) != 0 && depth > 0) {
            RemoveContents(path, nullptr, depth - 1);
            _rmdir(path.c_str());
        }
    } while (_findnext(search, &found) == 0);
    _findclose(search);
}

// The owner's lock of `folder`, or -1 when another process holds it (or it is missing).
int TakeOwnerLock(const std::string& folder, bool create) {
    const std::string lock = folder + kPathSeparator + kOwnerLockName;
    const int flags = _O_WRONLY | _O_BINARY | (create ? _O_CREAT : 0);
    return _sopen(lock.c_str(), flags, _SH_DENYRW, _S_IREAD | _S_IWRITE);
}

// Removes `folder` and all in it, its owner's lock `lock` (open) last: until it is
// closed no other HotSync can take the folder for its own.
void RemoveFolder(const std::string& folder, int lock) {
    RemoveContents(folder, kOwnerLockName, kRemovalDepth);
    if (lock >= 0) _close(lock);
    std::remove((folder + kPathSeparator + kOwnerLockName).c_str());
    _rmdir(folder.c_str());
}

// The process ID in a scratch folder's name "KorvelLog.<pid>.tmp"; false for another name.
bool ScratchOwner(const char* name, unsigned long& owner) {
    const std::size_t prefix = std::strlen(kScratchPrefix);
    if (std::strncmp(name, kScratchPrefix, prefix) != 0) return false;
    const char* digits = name + prefix;
    char* end = nullptr;
    if (*digits < '0' || *digits > '9') return false;
    owner = std::strtoul(digits, &end, 10);
    return std::strcmp(end, kScratchSuffix) == 0;
}

// Removes the scratch folders in `directory` whose owners have ended (killed, or
// crashed with the child): those whose lock can be taken. A folder without a lock is
// an owner's between its making and its lock, or an earlier version's: it goes only
// once its process has gone.
void RemoveAbandoned(const std::string& directory) {
    _finddata_t found{};
    const std::string pattern = directory + kPathSeparator + kScratchPrefix + "*" + kScratchSuffix;
    const intptr_t search = _findfirst(pattern.c_str(), &found);
    if (search == -1) return;
    do {
        unsigned long owner = 0;
        if ((found.attrib & _A_SUBDIR) == 0 || !ScratchOwner(found.name, owner)) continue;
        const std::string folder = directory + kPathSeparator + found.name;
        const int lock = TakeOwnerLock(folder, false);
        if (lock >= 0) {
            RemoveFolder(folder, lock);
        } else if (errno == ENOENT && FileReplacement::WriterIsGone(owner)) {
            RemoveFolder(folder, -1);
        }
    } while (_findnext(search, &found) == 0);
    _findclose(search);
}

// A folder of this process's own in the HotSync directory for the child's temporary
// files, removed with all in it when the step ends, whatever the child left; locked
// while it exists, so that a later HotSync removes it only once this one has ended.
class ScratchFolder {
public:
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    explicit ScratchFolder(const SyncProperties& properties) {
        const std::string name = kScratchPrefix + std::to_string(_getpid()) + kScratchSuffix;
        char composed[DesktopFile::kPathSize];
        if (!DesktopFile::ComposePath(&properties, "", name.c_str(), composed, sizeof composed)) return;
        path = composed;
        RemoveAbandoned(path.substr(0, path.rfind(kPathSeparator)));
        if (_mkdir(path.c_str()) != 0 && errno != EEXIST) return;
        lock = TakeOwnerLock(path, true);
        if (lock >= 0) RemoveContents(path, kOwnerLockName, kRemovalDepth);
    }
    ~ScratchFolder() {
        if (lock >= 0) RemoveFolder(path, lock);
    }
    bool Made() const { return lock >= 0; }
    const std::string& Path() const { return path; }

private:
    std::string path;
    int lock = -1;
};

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
    const std::size_t prefix = std::strlen(kExporterPrefix);
    if (said.size() > prefix && said.compare(0, prefix, kExporterPrefix) == 0) return said.substr(prefix);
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
    if (!line.empty()) last = line;
    head.clear();
    tail.clear();
    cut = false;
}

std::string ExporterMessages::LastLine() const {
    const std::string open = Current();
    const std::string& line = open.empty() ? last : open;
    std::string shown;
    for (const char c : line) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string NotWrittenEntry(const std::string& cause) {
    char prefix[256] = {};
    if (LoadStringA(module_state::ResourceModule(), IDS_WORKBOOK_NOT_WRITTEN, prefix, sizeof prefix) <= 0) {
        std::snprintf(prefix, sizeof prefix, "%s", KORVEL_TEXT_WORKBOOK_NOT_WRITTEN);
    }
    const bool stop = !cause.empty() && cause.back() == '.';
    return prefix + cause + (stop ? " " : ". ") + korvel::kWorkbookFileName + " was left as it was.";
}

void WriteWorkbook(const SyncProperties& properties, const SyncLogger& logger) {
    const char* skip = std::getenv(kSkipVariable);
    if (skip != nullptr && std::strcmp(skip, "skip") == 0) return;

    const std::string userDirectory = properties.userDirectory;
    char backup[DesktopFile::kPathSize];
    char target[DesktopFile::kPathSize];
    if (!DesktopFile::ComposePath(&properties, korvel::kBackupSubdirectory, korvel::kBackupFileName, backup,
                                  sizeof backup) ||
        !DesktopFile::ComposePath(&properties, "", korvel::kWorkbookFileName, target, sizeof target)) {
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
    ScratchFolder scratch(properties);
    if (!scratch.Made()) {
        logger.LogMessage(NotWrittenEntry("no temporary folder could be made in " + userDirectory).c_str());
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
    run.temporaryDirectory = scratch.Path();
    ExporterMessages messages;
    run.output = [&messages](const char* bytes, std::size_t size) { messages.Take(bytes, size); };
    run.timeoutMilliseconds = TimeoutMilliseconds();
    const platform::ChildEnd end = platform::RunChild(run);
    if (end.how == platform::ChildEnd::How::kExited && end.status == 0) return;
    logger.LogMessage(ExporterEntry(Cause(end, exporter, messages, run.timeoutMilliseconds)).c_str());
}

}  // namespace workbook_step
