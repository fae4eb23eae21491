/*
 * Stores one process-wide list that callers copy out or replace whole under a mutex.
 */
#include "platform/sim/microphone_users.h"

#include <mutex>

namespace velto::platform::sim {
namespace {

struct Users {
    std::mutex mu;
    std::vector<MicrophoneUse> list;
};

Users& users() {
    // Never deleted, so calls made during static destruction still find a live mutex.
    static auto* u = new Users();
    return *u;
}

}  // namespace

std::vector<MicrophoneUse> microphone_users() {
    std::lock_guard lk(users().mu);
    return users().list;
}

void set_microphone_users(std::vector<MicrophoneUse> list) {
    std::lock_guard lk(users().mu);
    users().list = std::move(list);
}

}  // namespace velto::platform::sim
