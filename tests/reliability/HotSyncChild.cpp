/*
 * Starts korvel-hotsync with posix_spawn, its standard output and error redirected to two files,
 * and turns its wait status into an Outcome. The constructor starts the child, Wait reaps it and
 * reads the two files back, and the destructor kills and reaps a child that was not waited for.
 * They share `pid`, which is positive only while there is a child to reap, so after a failed start
 * or a finished Wait both Kill and the destructor do nothing.
 */
#include "tests/reliability/HotSyncChild.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace reliability {
namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string Outcome::Describe() const {
    std::ostringstream text;
    if (exited) {
        text << "exit status " << status;
    } else {
        text << "killed by signal " << signal;
    }
    text << "\n--- stdout:\n" << out << "--- stderr:\n" << err;
    return text.str();
}

HotSyncChild::HotSyncChild(const std::vector<std::string>& arguments, const std::string& faults,
                           const std::string& outputPrefix)
    : prefix(outputPrefix) {
    std::vector<std::string> argumentTexts{KORVEL_HOTSYNC_PROGRAM};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // The pointers go into argumentTexts, so that vector must be complete before the first one is
    // taken: a later insertion could move the strings. The null pointer ends the array for
    // posix_spawn.
    for (std::string& text : argumentTexts) argv.push_back(&text[0]);
    argv.push_back(nullptr);

    std::vector<std::string> environmentTexts;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        // Compares the seven characters of the prefix, so an inherited KORVEL_FAULTS cannot stand
        // beside the one added below.
        if (std::strncmp(*variable, "KORVEL_", 7) != 0) environmentTexts.emplace_back(*variable);
    }
    if (!faults.empty()) environmentTexts.push_back("KORVEL_FAULTS=" + faults);
    // These tests are of the HotSync's own files; the workbook step after them has tests
    // of its own (tests/exports), and a killed host would leave its child running.
    environmentTexts.push_back("KORVEL_WORKBOOK=skip");
    std::vector<char*> envp;
    for (std::string& text : environmentTexts) envp.push_back(&text[0]);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A file needs no reader, so the child cannot block on a full pipe while the test sleeps
    // before Wait.
    posix_spawn_file_actions_addopen(&actions, 1, (prefix + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (prefix + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) pid = child;
    posix_spawn_file_actions_destroy(&actions);
}

HotSyncChild::~HotSyncChild() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

void HotSyncChild::Kill() {
    if (pid > 0) ::kill(pid, SIGKILL);
}

Outcome HotSyncChild::Wait() {
    Outcome outcome;
    // Leaves `exited` false and `signal` 0, so neither ExitedWith nor KilledBy(SIGKILL) holds.
    if (pid <= 0) {
        outcome.err = std::string("korvel-hotsync could not be started: ") + KORVEL_HOTSYNC_PROGRAM;
        return outcome;
    }
    int status = 0;
    pid_t done;
    while ((done = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    // The process is reaped and its number may be given out again, so the destructor must not
    // signal it.
    pid = -1;
    if (done > 0 && WIFEXITED(status)) {
        outcome.exited = true;
        outcome.status = WEXITSTATUS(status);
    } else if (done > 0 && WIFSIGNALED(status)) {
        outcome.signal = WTERMSIG(status);
    }
    outcome.out = ReadText(prefix + ".out");
    outcome.err = ReadText(prefix + ".err");
    return outcome;
}

Outcome RunHotSync(const std::vector<std::string>& arguments, const std::string& faults,
                   const std::string& outputPrefix) {
    HotSyncChild child(arguments, faults, outputPrefix);
    return child.Wait();
}

}  // namespace reliability
