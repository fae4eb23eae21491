#include "platform/process.h"

#include <errno.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velto::platform {

int current_pid() { return static_cast<int>(getpid()); }

void set_thread_name(const std::string& name) { pthread_setname_np(pthread_self(), name.substr(0, 15).c_str()); }

std::string thread_name() {
    char buf[32] = {};
    if (pthread_getname_np(pthread_self(), buf, sizeof buf) != 0) return {};
    return buf;
}

bool is_main_thread() { return syscall(SYS_gettid) == getpid(); }

std::optional<std::string> own_thread_name() {
    std::string name = thread_name();
    const std::string inherited = std::string(program_invocation_short_name).substr(0, 15);
    if (name.empty() || name == inherited) return std::nullopt;
    return name;
}

}  // namespace velto::platform
