// The child process natively: forked and executed with the descriptors it may have, in
// a process group of its own, so that the end at the limit, at the step's end and at the
// host's end reaches whatever it started (but what leaves the group for a session of
// its own: no process group reaches that). The child itself is ended by the kernel when
// the host ends (its parent-death signal), which no kill or stop of the group's guard
// can prevent.
#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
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

// A host that ignores SIGCHLD (a setting inherited across exec) has its children
// reaped by the kernel, and the wait for one fails: for the length of the step the
// default action is back, so that the child's status can be had. The HotSync runs on
// one thread; the host's own setting is restored after.
class ChildSignalDefault {
public:
    ChildSignalDefault(const ChildSignalDefault&) = delete;
    ChildSignalDefault& operator=(const ChildSignalDefault&) = delete;
    ChildSignalDefault() {
        if (sigaction(SIGCHLD, nullptr, &saved) != 0) return;
        const bool ignored = (saved.sa_flags & SA_SIGINFO) == 0 && saved.sa_handler == SIG_IGN;
        if (!ignored && (saved.sa_flags & SA_NOCLDWAIT) == 0) return;
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        sigemptyset(&defaults.sa_mask);
        changed = sigaction(SIGCHLD, &defaults, nullptr) == 0;
    }
    ~ChildSignalDefault() {
        if (changed) sigaction(SIGCHLD, &saved, nullptr);
    }

private:
    struct sigaction saved {};
    bool changed = false;
};

// Closes every descriptor from `from` on but `kept` (which is above `from`): neither the
// guard nor the child keeps one of the host's, whose pipe would stay open after the
// host's end, or whose lock would not be released.
void CloseAllBut(int from, int kept) {
#ifdef SYS_close_range
    if ((kept == from || syscall(SYS_close_range, static_cast<unsigned>(from), static_cast<unsigned>(kept - 1), 0U) == 0) &&
        syscall(SYS_close_range, static_cast<unsigned>(kept + 1), ~0U, 0U) == 0) {
        return;
    }
#endif
    for (int fd = from; fd < 65536; ++fd) {
        if (fd != kept) close(fd);
    }
}

// The leader of the child's process group: forked before the child, so that the child
// is in the group from its first instruction, and unreaped until the step ends, so that
// the group's ID is never another's. It holds the read end of a pipe only the host
// writes to; when the host ends, however it ends, the read returns and the guard ends
// the whole group, itself with it. Only async-signal-safe calls after the fork.
pid_t StartGuard(int& watch) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return -1;
    const pid_t guard = fork();
    if (guard == 0) {
        setpgid(0, 0);
        CloseAllBut(0, ends[0]);
        char byte;
        for (;;) {
            const ssize_t got = read(ends[0], &byte, 1);
            if (got > 0 || (got < 0 && errno == EINTR)) continue;
            break;
        }
        kill(0, SIGKILL);
        _exit(0);
    }
    close(ends[0]);
    if (guard < 0) {
        close(ends[1]);
        return -1;
    }
    // Both sides set the group, whichever runs first.
    setpgid(guard, guard);
    watch = ends[1];
    return guard;
}

void EndGuard(pid_t guard, int watch) {
    kill(-guard, SIGKILL);
    close(watch);
    int status = 0;
    while (waitpid(guard, &status, 0) < 0 && errno == EINTR) {
    }
}

// Hands what is in the pipe to `output`; false at its end or on an error.
bool ReadSome(int pipe, const std::function<void(const char*, std::size_t)>& output) {
    char buffer[4096];
    const ssize_t got = read(pipe, buffer, sizeof buffer);
    if (got > 0) {
        if (output) output(buffer, static_cast<std::size_t>(got));
        return true;
    }
    return got < 0 && (errno == EINTR || errno == EAGAIN);
}

enum class Waited { kEnded, kTimedOut, kLost };

// Waits for `child` until `deadline`, reading its messages meanwhile; its wait status
// when it ended, errno when the wait failed.
Waited WaitUntil(pid_t child, long long deadline, int messages, const std::function<void(const char*, std::size_t)>& output,
                 int& status) {
#ifdef SYS_pidfd_open
    const int handle = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
    const int handle = -1;
#endif
    bool reading = true;
    Waited result = Waited::kEnded;
    for (;;) {
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) break;
        if (waited < 0 && errno != EINTR) {
            status = errno;
            result = Waited::kLost;
            break;
        }
        const long long left = deadline - NowMilliseconds();
        if (left <= 0) {
            result = Waited::kTimedOut;
            break;
        }
        // Without a process descriptor the wait is asked again every few milliseconds.
        const long long most = handle >= 0 ? 1000 : 5;
        pollfd ready[2] = {{reading ? messages : -1, POLLIN, 0}, {handle, POLLIN, 0}};
        const int waitFor = static_cast<int>(left > most ? most : left);
        if (poll(ready, 2, waitFor) > 0 && (ready[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            reading = ReadSome(messages, output);
        }
    }
    if (handle >= 0) close(handle);
    return result;
}

// What the child wrote before it ended is in the pipe; a grandchild outside the group
// may hold it open, so nothing more is waited for.
void Drain(int messages, const std::function<void(const char*, std::size_t)>& output) {
    fcntl(messages, F_SETFL, fcntl(messages, F_GETFL) | O_NONBLOCK);
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(messages, buffer, sizeof buffer);
        if (got > 0) {
            if (output) output(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        return;
    }
}

// What the forked child needs, made before the fork: after it only async-signal-safe
// calls are made, the host may have other threads.
struct ChildStart {
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* directory;
    int input;
    int output;
    pid_t group;
    pid_t host;
};

// Moves `fd` to a number above standard error, so that setting up those three never
// closes it; -1 on failure.
int AboveStandardError(int fd) { return fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1); }

// The host's handlers go, as an exec would drop them, before any signal is let in; its
// ignored signals stay ignored, but SIGPIPE and SIGCHLD, which a program expects at
// their defaults. Nothing is blocked.
void SignalsAsAtExec() {
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0) continue;
        const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
        if (!ignored || signal == SIGPIPE || signal == SIGCHLD) sigaction(signal, &defaults, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The child's side of the fork: in the guard's group, ended when the host ends, its
// three descriptors and no others, every signal at its default and none blocked, then
// the program. When it cannot start, its errno goes to `report`.
[[noreturn]] void BecomeChild(const ChildStart& start, int report) {
    setpgid(0, start.group);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The host may have ended before the signal was asked for.
    if (getppid() != start.host) _exit(127);
    report = AboveStandardError(report);
    const int input = AboveStandardError(start.input);
    const int output = AboveStandardError(start.output);
    if (report >= 0 && input >= 0 && output >= 0 && dup2(input, STDIN_FILENO) >= 0 &&
        dup2(output, STDOUT_FILENO) >= 0 && dup2(output, STDERR_FILENO) >= 0 && chdir(start.directory) == 0) {
        CloseAllBut(STDERR_FILENO + 1, report);
        SignalsAsAtExec();
        execve(start.program, start.argv, start.envp);
    }
    const int cause = errno;
    while (report >= 0 && write(report, &cause, sizeof cause) < 0 && errno == EINTR) {
    }
    _exit(127);
}

// Forks and starts the child; its process ID, or -1 with `error` (errno) when it could
// not be started. Signals are blocked across the fork, so that no handler of the host's
// runs in the child before its own defaults are set.
pid_t StartChild(const ChildStart& start, int& error) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t child = fork();
    if (child == 0) BecomeChild(start, report[1]);
    error = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    close(report[1]);
    if (child > 0) {
        // The report's end closes at the exec; a word before that is why it failed.
        int cause = 0;
        ssize_t got;
        while ((got = read(report[0], &cause, sizeof cause)) < 0 && errno == EINTR) {
        }
        if (got == static_cast<ssize_t>(sizeof cause)) {
            int status = 0;
            while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            error = cause;
            close(report[0]);
            return -1;
        }
    }
    close(report[0]);
    return child;
}

}  // namespace

ChildEnd RunChild(const ChildRun& run) {
    ChildEnd end;
    const ChildSignalDefault childSignal;
    const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int messages[2] = {-1, -1};
    if (input < 0 || pipe2(messages, O_CLOEXEC) != 0) {
        end.systemError = static_cast<unsigned long>(errno);
        if (input >= 0) close(input);
        return end;
    }
    int watch = -1;
    const pid_t guard = StartGuard(watch);
    if (guard < 0) {
        end.systemError = static_cast<unsigned long>(errno);
        close(input);
        close(messages[0]);
        close(messages[1]);
        return end;
    }

    std::vector<std::string> words;
    words.push_back(run.program);
    words.insert(words.end(), run.arguments.begin(), run.arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (!IsTemporaryVariable(*entry)) variables.emplace_back(*entry);
    }
    for (const char* name : {"TMPDIR=", "TMP=", "TEMP="}) variables.push_back(name + run.temporaryDirectory);
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    const ChildStart start{run.program.c_str(), argv.data(), envp.data(), run.workingDirectory.c_str(),
                           input, messages[1], guard, getpid()};
    int startError = 0;
    const pid_t child = StartChild(start, startError);
    close(input);
    close(messages[1]);
    if (child < 0) {
        EndGuard(guard, watch);
        close(messages[0]);
        end.systemError = static_cast<unsigned long>(startError);
        return end;
    }

    int status = 0;
    const Waited waited = WaitUntil(child, NowMilliseconds() + static_cast<long long>(run.timeoutMilliseconds),
                                    messages[0], run.output, status);
    // Whatever it started that is still in its group ends with it.
    kill(-guard, SIGKILL);
    if (waited == Waited::kTimedOut) {
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }
    EndGuard(guard, watch);
    Drain(messages[0], run.output);
    close(messages[0]);
    if (waited == Waited::kTimedOut) {
        end.how = ChildEnd::How::kTimedOut;
    } else if (waited == Waited::kLost) {
        end.how = ChildEnd::How::kLost;
        end.systemError = static_cast<unsigned long>(status);
    } else if (WIFEXITED(status)) {
        end.how = ChildEnd::How::kExited;
        end.status = static_cast<unsigned long>(WEXITSTATUS(status));
    } else {
        end.how = ChildEnd::How::kEndedBySignal;
        end.status = static_cast<unsigned long>(WTERMSIG(status));
    }
    return end;
}

ProgramFile CheckProgramFile(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return errno == ENOENT ? ProgramFile::kMissing : ProgramFile::kNotAProgram;
    return S_ISREG(status.st_mode) && access(path.c_str(), X_OK) == 0 ? ProgramFile::kProgram
                                                                        : ProgramFile::kNotAProgram;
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
