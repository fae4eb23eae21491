// bench_run_measured OUT PROGRAM [ARGS...]: runs PROGRAM with its arguments as a child of this small
// process, waits for it, and writes "cpu_ms wall_ms peak_kib exit_code" of that child to OUT:
// processor time (user and system), wall time from before its fork to its end (exec and loading
// included) and its peak resident memory.
//
// Why a program of its own: Linux keeps, in a process's peak memory, the largest size the process
// had before its exec. A child forked (or spawned) straight from a benchmark would report at least
// the benchmark's own size; forked from this small program it reports its own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) return 3;
    if (pid == 0) {
        execvp(argv[2], argv + 2);
        _exit(127);
    }
    int status = 0;
    rusage u{};
    if (wait4(pid, &status, 0, &u) != pid) return 3;
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) return 3;
    std::fprintf(out, "%.3f %.3f %ld %d\n", ms(u.ru_utime) + ms(u.ru_stime), wall, u.ru_maxrss,
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128);
    std::fclose(out);
    return 0;
}
