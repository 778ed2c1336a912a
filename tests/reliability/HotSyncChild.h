#pragma once
// korvel-hotsync as a child process of the test: started with its arguments and the
// injected faults alone (no other KORVEL_ setting of the test's environment leaks
// in), its standard output and error kept in files, and killed on demand.
#include <string>
#include <vector>

#include <sys/types.h>

namespace reliability {

struct Outcome {
    bool exited = false;  // by exit(), with `status`; otherwise killed by `signal`
    int status = -1;
    int signal = 0;
    std::string out;
    std::string err;

    bool ExitedWith(int expected) const { return exited && status == expected; }
    bool KilledBy(int expected) const { return !exited && signal == expected; }
    // How the child ended and what it printed, for failure messages.
    std::string Describe() const;
};

class HotSyncChild {
public:
    // `faults` is KORVEL_FAULTS (empty: none); the output goes to `outputPrefix`.out/.err.
    HotSyncChild(const std::vector<std::string>& arguments, const std::string& faults,
                 const std::string& outputPrefix);
    // A child still running is killed and reaped.
    ~HotSyncChild();
    HotSyncChild(const HotSyncChild&) = delete;
    HotSyncChild& operator=(const HotSyncChild&) = delete;

    bool Started() const { return pid > 0; }
    // kill -9 of the child.
    void Kill();
    Outcome Wait();

private:
    pid_t pid = -1;
    std::string prefix;
};

// Runs korvel-hotsync to its end.
Outcome RunHotSync(const std::vector<std::string>& arguments, const std::string& faults,
                   const std::string& outputPrefix);

}  // namespace reliability
