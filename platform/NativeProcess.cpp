// The child process natively: posix_spawn with the descriptors it may have, in a
// process group of its own so that the end at the limit reaches whatever it started.
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

extern char** environ;

namespace platform {
namespace {

// The "=" in each prefix ends the variable's name, so "TMP=/x" matches while "TMPFILE=/x" does
// not.
bool IsTemporaryVariable(const char* entry) {
    for (const char* name : {"TMPDIR=", "TMP=", "TEMP="}) {
        if (std::strncmp(entry, name, std::strlen(name)) == 0) return true;
    }
    return false;
}

// Monotonic time, so a change of the wall clock cannot move a deadline; 2 s and 500000000 ns give
// 2500.
long long NowMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Waits for `child` until `deadline`; true when it ended, with its wait status.
bool WaitUntil(pid_t child, long long deadline, int& status) {
#ifdef SYS_pidfd_open
    // The descriptor becomes readable when the child ends, which wakes the poll below at once. A
    // kernel without the call gives -1, and the loop falls back to short sleeps.
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
    const int handle = -1;
#endif
    for (;;) {
        // Asked before the deadline is checked, so a child that has already ended is not reported
        // as late, even with a limit of 0. Success here also reaps the child.
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) break;
        if (waited < 0 && errno != EINTR) break;
        const long long left = deadline - NowMilliseconds();
        if (left <= 0) {
            if (handle >= 0) close(handle);
            return false;
        }
        if (handle >= 0) {
            pollfd ready{handle, POLLIN, 0};
            // At most a second per wait, which also keeps the value within an int: 2500 ms left
            // are waited as 1000, 1000 and 500.
            poll(&ready, 1, static_cast<int>(left > 1000 ? 1000 : left));
        } else {
            // Without a process descriptor: a few milliseconds at a time.
            timespec pause{0, 2 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    if (handle >= 0) close(handle);
    return true;
}

}  // namespace

// Opens the child's input and message file, builds its arguments and environment, spawns it, then
// waits or kills it. A failure before the child runs returns early with systemError set.
ChildEnd RunChild(const ChildRun& run) {
    ChildEnd end;
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int messages = open(run.messagesPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (input < 0 || messages < 0) {
        end.systemError = static_cast<unsigned long>(errno);
        if (input >= 0) close(input);
        if (messages >= 0) close(messages);
        return end;
    }

    std::vector<std::string> words;
    words.push_back(run.program);
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    // The pointers lead into the strings themselves, so `words` must be complete first: a later
    // push_back could move them. The same holds for `variables` and `envp`.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!IsTemporaryVariable(*entry)) variables.emplace_back(*entry);
    }
    // Added after the host's own entries were dropped, so the child finds one value for each of
    // the three.
    for (const char* name : {"TMPDIR=", "TMP=", "TEMP="}) variables.push_back(name + run.temporaryDirectory);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The copies made by dup2 lose close-on-exec, so they survive into the program while the
    // originals do not.
    posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, messages, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, messages, STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, run.workingDirectory.c_str());
    // Nothing of the host's beyond the three: descriptors opened without close-on-exec too.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // A blocked signal mask and an ignored SIGPIPE would pass through exec; the child starts with
    // nothing blocked and SIGPIPE at its default.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, run.program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(input);
    close(messages);
    // posix_spawn returns the error number itself rather than setting errno.
    if (spawned != 0) {
        end.systemError = static_cast<unsigned long>(spawned);
        return end;
    }

    int status = 0;
    if (!WaitUntil(child, NowMilliseconds() + static_cast<long long>(run.timeoutMilliseconds), status)) {
        // The wait timed out without reaping the child, so its ID cannot have been reused yet.
        // Group 0 above made that ID the group's as well, hence the negative number; the second
        // kill reaches the child even if it has left the group.
        kill(-child, SIGKILL);
        kill(child, SIGKILL);
        // Reaps the killed child, so that no zombie remains; the status is not reported.
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        end.how = ChildEnd::How::kTimedOut;
        return end;
    }
    if (WIFEXITED(status)) {
        end.how = ChildEnd::How::kExited;
        end.status = static_cast<unsigned long>(WEXITSTATUS(status));
    } else {
        end.how = ChildEnd::How::kEndedBySignal;
        end.status = static_cast<unsigned long>(WTERMSIG(status));
    }
    return end;
}

// The module is ignored: the link names the running executable, so "/opt/app/tool" gives
// "/opt/app". An unreadable link gives an empty string.
std::string ModuleDirectory(HINSTANCE) {
    std::error_code failure;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) return std::string();
    return self.parent_path().string();
}

}  // namespace platform
