/*
 * Starts a program with its standard output on a pipe, reads that output by lines and collects the
 * exit code; the curl helpers are built on this. Bytes received beyond a line stay in buffer_ for
 * the next read. wait stores the exit code in status_, which also marks the child as reaped, and
 * the destructor relies on that to decide whether there is still a process to kill.
 */
#include "tests/support/child_process.h"

#include "tests/support/program_under_test.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

// POSIX leaves this declaration to the program that uses it.
extern char** environ;

namespace velto::test {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env) {
    int fds[2];
    // Setting the flag as the pipe is made leaves no moment in which a child started by another
    // thread could inherit the write end and delay the end of output.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the child");
    // The program under test may run through a wrapper (program_under_test.h).
    std::vector<std::string> argv_text = command_line(program, args);
    const std::string file = argv_text.front();
    std::vector<char*> argv;
    // These pointers lead into argv_text, which must not change until the spawn is done.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string kv(*e);
        // Splits at the first equals sign, so A=b=c keeps the value b=c.
        auto eq = kv.find('=');
        if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env) merged[k] = v;
    // A child given its own data folder keeps its desktop settings (the start-up entries among them)
    // beside it, never in the desktop of the person running the tests.
    if (env.contains("LOCALAPPDATA") && !env.contains("XDG_CONFIG_HOME"))
        merged["XDG_CONFIG_HOME"] = env.at("LOCALAPPDATA") + "/xdg-config";
    std::vector<std::string> env_text;
    for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    // Taken only once env_text is complete, as a growing vector moves its strings and would leave
    // earlier pointers dangling.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    // Started by posix_spawn, not fork: a fork of this sanitized process copies its page tables and
    // leaves both sides copy-on-write faults to take; a spawned child uses the parent's memory only
    // until its exec. Both pipe ends close at the exec; the child's standard output is the write end.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    pid_t pid = -1;
    // Does not search PATH, so file must be a path. An error comes back as the return value, which
    // is why strerror gets failed and not errno.
    const int failed = posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, reading would never come to the end of the output.
    close(fds[1]);
    if (failed) {
        // The destructor does not run for a constructor that throws, so the read end is closed
        // here.
        close(fds[0]);
        throw std::runtime_error("could not start " + file + ": " + std::strerror(failed));
    }
    pid_ = pid;
    out_fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
    // A set status_ means the pid was reaped and may belong to another process by now. SIGKILL
    // cannot be caught, so the unlimited wait below is short.
    if (!status_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
    }
    if (out_fd_ >= 0) close(out_fd_);
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
    return read_line_until(std::chrono::steady_clock::now() + scaled(limit));
}

std::optional<std::string> ChildProcess::read_line_until(std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Looked at before the deadline, so a line already received is returned even when time is
        // up.
        if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
            std::string line = buffer_.substr(0, nl);
            buffer_.erase(0, nl + 1);
            return line;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{out_fd_, POLLIN, 0};
        // A timeout and an interrupted poll both go round again, where the deadline check decides.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(out_fd_, buf, sizeof buf);
        // Text without a closing newline is not returned at the end of output.
        if (n <= 0) return std::nullopt;
        buffer_.append(buf, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> ChildProcess::read_line_starting(const std::string& prefix,
                                                            std::chrono::milliseconds limit) {
    // One deadline covers all the lines, so a child that keeps printing cannot stretch the limit.
    const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
    for (;;) {
        auto line = read_line_until(deadline);
        if (!line) return std::nullopt;
        if (line->starts_with(prefix)) return line;
    }
}

// Does not reap the child; a wait after it gives 128 + 9 = 137.
bool ChildProcess::kill_now() { return ::kill(pid_, SIGKILL) == 0; }

std::optional<int> ChildProcess::wait(std::chrono::milliseconds limit) {
    // A child can be reaped only once, so later calls answer from the stored code.
    if (status_) return status_;
    const auto deadline = std::chrono::steady_clock::now() + scaled(limit);
    for (;;) {
        int st = 0;
        const pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            return status_;
        }
        // Checked after waitpid, so even a limit of zero gets one look at the child.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::optional<int> run_to_end(const std::string& program, const std::vector<std::string>& args,
                              const std::map<std::string, std::string>& env, std::chrono::milliseconds limit) {
    ChildProcess child(program, args, env);
    // On a timeout the child is still running, and its destructor kills it on return.
    return child.wait(limit);
}

std::pair<std::string, int> curl(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    return curl_at("/usr/bin/curl", args, env);
}

std::pair<std::string, int> curl_at(const std::string& program, const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& env) {
    // The leading newline puts the status on a line of its own whether or not the body ends in
    // one, and the last one lets read_line return it. A body of "a" plus a newline arrives as "a",
    // "" and "200", and the join below restores it exactly.
    std::vector<std::string> all{"-s", "-w", "\n%{http_code}\n"};
    all.insert(all.end(), args.begin(), args.end());
    ChildProcess c(program, all, env);
    std::vector<std::string> lines;
    while (auto l = c.read_line(std::chrono::seconds(60))) lines.push_back(*l);
    (void)c.wait();
    if (lines.empty()) return {"", 0};
    // curl prints 000 when no answer came, which becomes 0.
    const int status = std::atoi(lines.back().c_str());
    lines.pop_back();
    std::string body;
    for (std::size_t i = 0; i < lines.size(); ++i) body += (i ? "\n" : "") + lines[i];
    return {body, status};
}

}  // namespace velto::test
