// korvel-hotsync: one HotSync of the conduit against an emulated handheld, natively:
// the conduit's own code, linked in, with the emulated sync and log libraries. The
// --workbook is written by korvel-export, run from this program's directory, so that
// the workbook library and what it loads cost only the runs that write one.
//
//   korvel-hotsync [--handheld PATH] [--user-dir DIR] [--action ACTION] [--clock SECONDS] [--log FILE]
//                  [--workbook]
//
// See tools/HotSyncCommand.h for what it prints and its exit status.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include <CLI/CLI.hpp>

#include "abi/ConduitExports.h"
#include "tools/HotSyncCommand.h"

extern char** environ;

namespace {

// $XDG_DATA_HOME/korvel/LEAF, else ~/.local/share/korvel/LEAF.
std::string DefaultDirectory(const char* leaf, std::string& why) {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data != nullptr && data[0] == '/') return std::string(data) + "/korvel/" + leaf;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.local/share/korvel/" + leaf;
    why = "there is no default HotSync directory: neither XDG_DATA_HOME nor HOME is set";
    return std::string();
}

std::string ProgramPath(const char* argv0) {
    std::error_code failure;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (!failure) return self.string();
    return argv0 != nullptr ? argv0 : "";
}

constexpr const char* kExporterName = "korvel-export";
constexpr const char* kExporterPrefix = "korvel-export: ";

// The last line of `text` that is not empty.
std::string LastLine(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const std::size_t newline = text.rfind('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

// The exporter's standard error, to its end; only the last part of a long one is kept.
std::string ReadAll(int descriptor) {
    constexpr std::size_t kKept = 64 * 1024;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(descriptor, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > 2 * kKept) text.erase(0, text.size() - kKept);
    }
}

// Runs `exporter -q --format xlsx --output=TARGET -- IMAGE` and waits for it. Its standard
// error is kept, not passed on: on success it holds only the files it left out of the
// image, which the HotSync has told already; on failure its last line becomes `error`,
// so that the failure is one line of this program's that says who failed.
bool RunExporter(const std::string& exporter, const std::string& image, const std::string& target,
                 std::string& error) {
    const std::string failed = target + " could not be written: ";
    // --output= and -- before the image: a path that starts with '-' stays a path.
    // -q: this program says what it wrote itself.
    std::string program = exporter, quiet = "-q", format = "--format", xlsx = "xlsx", output = "--output=" + target,
                end = "--", imageArgument = image;
    char* arguments[] = {program.data(), quiet.data(), format.data(),        xlsx.data(),
                         output.data(),  end.data(),   imageArgument.data(), nullptr};
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        error = failed + "no pipe for " + exporter + ": " + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    int spawned = posix_spawn_file_actions_init(&actions);
    pid_t child = -1;
    if (spawned == 0) {
        spawned = posix_spawn_file_actions_adddup2(&actions, channel[1], STDERR_FILENO);
        if (spawned == 0) spawned = posix_spawn(&child, exporter.c_str(), &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
    }
    close(channel[1]);
    if (spawned != 0) {
        close(channel[0]);
        error = failed + exporter + " cannot be run: " + std::strerror(spawned);
        return false;
    }
    const std::string messages = ReadAll(channel[0]);
    close(channel[0]);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited < 0) {
        error = failed + "the end of " + exporter + " was not seen: " + std::strerror(errno);
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    const std::string said = LastLine(messages);
    if (said.compare(0, std::strlen(kExporterPrefix), kExporterPrefix) == 0 &&
        said.size() > std::strlen(kExporterPrefix)) {
        error = said;  // "korvel-export: ...": its options are named in it, not ours
    } else if (WIFEXITED(status)) {
        error = failed + exporter + " exited with status " + std::to_string(WEXITSTATUS(status));
    } else {
        error = failed + exporter + " was ended by signal " + std::to_string(WTERMSIG(status));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const char* program = "korvel-hotsync";
    CLI::App app{"One HotSync of the Korvel conduit against an emulated handheld.", program};
    hotsync::Options options;
    hotsync::AddOptions(app, options);
    app.add_flag("--workbook", options.workbook,
                 "after a HotSync whose export was written, also write KorvelLog.xlsx in the HotSync directory");
    const int parsed = hotsync::Parse(app, argc, argv, program);
    if (parsed >= 0) return parsed;

    hotsync::Environment environment;
    environment.program = program;
    const std::string self = ProgramPath(argc > 0 ? argv[0] : nullptr);
    environment.sampleHandheld = hotsync::FindSample(self, std::string());
    environment.defaultUserDirectory = DefaultDirectory("HotSync", environment.noDefaultUserDirectory);
    environment.sampleUserDirectory = DefaultDirectory("Sample", environment.noDefaultUserDirectory);
    environment.loadConduit = [](std::string&) -> hotsync::OpenConduitFunction { return OpenConduit; };
    // Only from this program's own directory: never one that the PATH or the current
    // directory would choose.
    const std::filesystem::path directory = std::filesystem::path(self).parent_path();
    const std::string exporter = directory.empty() ? std::string() : (directory / kExporterName).string();
    environment.writeWorkbook = [exporter](const std::string& image, const std::string& target, std::string& error) {
        if (exporter.empty()) {
            error = target + " could not be written: the directory of korvel-hotsync, where " + kExporterName +
                    " is, is not known";
            return false;
        }
        return RunExporter(exporter, image, target, error);
    };
    return hotsync::Run(options, environment);
}
