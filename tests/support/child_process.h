#pragma once
// A child process for tests: started with extra environment variables (a child given LOCALAPPDATA
// also gets XDG_CONFIG_HOME inside it unless one is given), its standard output read
// line by line, waited for with a time limit, and killed when the test ends early. The program
// under test starts as program_under_test.h says, and every limit here is scaled as the waits are.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/eventually.h"

namespace velto::test {

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    int pid() const { return pid_; }
    // The next line of standard output; nothing at its end or when the time runs out.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The first line that starts with `prefix` (lines before it are dropped).
    std::optional<std::string> read_line_starting(const std::string& prefix,
                                                  std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The exit code (128 + signal for a signal); nothing when it is still running after the limit.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Ends the process at once, as a crash or a power cut would (SIGKILL); false when it could not.
    bool kill_now();

private:
    std::optional<std::string> read_line_until(std::chrono::steady_clock::time_point deadline);

    int pid_ = -1;
    int out_fd_ = -1;
    std::string buffer_;
    std::optional<int> status_;
};

// curl with the arguments, as a person runs it: the answer's body and its HTTP status (0 when no
// answer came).
std::pair<std::string, int> curl(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env = {{"no_proxy", "*"}});
// The same with curl at another path (a copy under another name, say).
std::pair<std::string, int> curl_at(const std::string& program, const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env);

// Runs a program to its end and gives its exit code (nothing after the limit, when it is killed).
std::optional<int> run_to_end(const std::string& program, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env = {},
                              std::chrono::milliseconds limit = std::chrono::seconds(30));

}  // namespace velto::test
