/*
 * Thin wrappers over the process and pthread calls. Thread names live in the kernel, so nothing is
 * stored here, and own_thread_name builds on what thread_name reads back.
 */
#include "platform/process.h"
#include "platform/stack_thread.h"

#include <errno.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velto::platform {

int current_pid() { return static_cast<int>(getpid()); }

// The kernel holds 15 bytes and a terminator; a longer name would be refused whole, not cut.
void set_thread_name(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

std::string thread_name() {
    char buf[32] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
    return buf;
}

bool is_main_thread() { return syscall(SYS_gettid) == getpid(); }

std::optional<std::string> own_thread_name() {
    std::string name = thread_name();
    // A new thread starts with its creator's name, so the program's own name, cut to the same 15
    // bytes, means that none was given.
    const std::string inherited = std::string(program_invocation_short_name).substr(0, 15);
    if (name.empty() || name == inherited) return std::nullopt;
    return name;
}

bool run_with_stack(std::size_t stack_bytes, const std::function<void()>& job) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t thread;
    auto call = [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
    };
    // Passing the job by address holds because the join below keeps this frame alive until the job
    // has run.
    const int rc = pthread_create(&thread, &attr, call, const_cast<std::function<void()>*>(&job));
    pthread_attr_destroy(&attr);
    if (rc != 0) return false;
    pthread_join(thread, nullptr);
    return true;
}

}  // namespace velto::platform
