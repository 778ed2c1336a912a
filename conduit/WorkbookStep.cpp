#include "conduit/WorkbookStep.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/ModuleState.h"
#include "config/Resources.h"
#include "databases/DesktopFile.h"
#include "korvel/HotSyncTexts.h"
#include "platform/ChildProcess.h"
#include "platform/Platform.h"

namespace workbook_step {
namespace {

constexpr const char* kExporterPrefix = "korvel-export: ";
constexpr const char* kMessagesFileName = "messages.txt";
// What is read of the child's messages: its last line is all the entry takes.
constexpr long kMessagesTail = 4096;

unsigned long TimeoutMilliseconds() {
    const char* setting = std::getenv(kTimeoutVariable);
    if (setting != nullptr && setting[0] != '\0') {
        char* end = nullptr;
        const unsigned long seconds = std::strtoul(setting, &end, 10);
        if (*end == '\0' && seconds >= 1 && seconds < kDefaultTimeoutSeconds) return seconds * 1000;
    }
    return kDefaultTimeoutSeconds * 1000;
}

// The last line of the child's messages that is not empty.
std::string LastMessage(const std::string& path) {
    std::FILE* file = _fsopen(path.c_str(), "rb", _SH_DENYNO);
    if (file == nullptr) return std::string();
    std::string text;
    if (std::fseek(file, -kMessagesTail, SEEK_END) != 0) std::fseek(file, 0, SEEK_SET);
    char buffer[1024];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// A folder of this process's own in the HotSync directory for the child's temporary
// files and messages, emptied and removed when the step ends, whatever the child left.
class ScratchFolder {
public:
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    explicit ScratchFolder(const SyncProperties& properties) {
        const std::string name = "KorvelLog." + std::to_string(_getpid()) + ".tmp";
        char composed[DesktopFile::kPathSize];
        if (!DesktopFile::ComposePath(&properties, "", name.c_str(), composed, sizeof composed)) return;
        path = composed;
        Empty();
        made = _mkdir(path.c_str()) == 0 || errno == EEXIST;
    }
    ~ScratchFolder() {
        if (path.empty()) return;
        Empty();
        _rmdir(path.c_str());
    }
    bool Made() const { return made; }
    const std::string& Path() const { return path; }

private:
    void Empty() {
        _finddata_t found{};
        const intptr_t search = _findfirst((path + kPathSeparator + "*").c_str(), &found);
        if (search == -1) return;
        do {
            if ((found.attrib & _A_SUBDIR) != 0) continue;
            std::remove((path + kPathSeparator + found.name).c_str());
        } while (_findnext(search, &found) == 0);
        _findclose(search);
    }

    std::string path;
    bool made = false;
};

std::string Cause(const platform::ChildEnd& end, const std::string& exporter, const std::string& messages,
                  unsigned long timeout) {
    using How = platform::ChildEnd::How;
    switch (end.how) {
    case How::kNotStarted:
        return exporter + " could not be started (error " + std::to_string(end.systemError) + ")";
    case How::kTimedOut:
        return exporter + " did not finish within " + std::to_string(timeout / 1000) + " seconds and was ended";
    case How::kEndedBySignal:
        return exporter + " was ended by signal " + std::to_string(end.status);
    case How::kExited:
        break;
    }
    // Its own one line says what failed, in its words.
    const std::string said = LastMessage(messages);
    const std::size_t prefix = std::strlen(kExporterPrefix);
    if (said.size() > prefix && said.compare(0, prefix, kExporterPrefix) == 0) return said.substr(prefix);
    return exporter + " exited with status " + std::to_string(end.status);
}

bool Exists(const std::string& path) {
    std::FILE* file = _fsopen(path.c_str(), "rb", _SH_DENYNO);
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

}  // namespace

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
    if (!Exists(exporter)) {
        logger.LogMessage(NotWrittenEntry(exporter + " is missing").c_str());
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
    run.arguments = {"-q", "--format", "xlsx", std::string("--output=") + target, "--", backup};
    run.workingDirectory = userDirectory;
    run.temporaryDirectory = scratch.Path();
    run.messagesPath = scratch.Path() + kPathSeparator + kMessagesFileName;
    run.timeoutMilliseconds = TimeoutMilliseconds();
    const platform::ChildEnd end = platform::RunChild(run);
    if (end.how == platform::ChildEnd::How::kExited && end.status == 0) return;
    logger.LogMessage(NotWrittenEntry(Cause(end, exporter, run.messagesPath, run.timeoutMilliseconds)).c_str());
}

}  // namespace workbook_step
