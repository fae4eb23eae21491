/*
 * Keeps a window label and a sign-in method for the whole process, each in a slot with its own
 * lock, so work on one doesn't wait for the other. Readers get a copy that later writes can't
 * change.
 */
#include "app/signin/sign_in_window.h"

#include <mutex>

namespace velto::app::signin {
namespace {

struct Slot {
    std::mutex mu;
    std::optional<std::string> value;

    void put(std::optional<std::string> v) {
        std::lock_guard lk(mu);
        value = std::move(v);
    }
    std::optional<std::string> copy() {
        std::lock_guard lk(mu);
        return value;
    }
};

Slot& window_slot() {
    static Slot slot;
    return slot;
}

Slot& method_slot() {
    static Slot slot;
    return slot;
}

}  // namespace

// Passing nullopt empties the slot, so a forgotten label reads the same as one that was not set.
void remember_sign_in_window(std::optional<std::string> label) { window_slot().put(std::move(label)); }
std::optional<std::string> sign_in_window() { return window_slot().copy(); }

std::string_view sign_in_method(const std::optional<std::string>& provider, AddressGiven address) {
    if (address == AddressGiven::Yes) return "sso";
    if (provider == "apple") return "apple";
    if (provider == "google") return "google";
    return "code";
}

void remember_sign_in_method(std::string_view method) { method_slot().put(std::string(method)); }
std::optional<std::string> remembered_sign_in_method() { return method_slot().copy(); }

}  // namespace velto::app::signin
