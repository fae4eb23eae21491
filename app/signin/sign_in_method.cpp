/*
 * Reduces a sign-in's provider and address to one method word, keeps the latest word for the
 * process and sends it with the completion event. Remembering must come before tracking, or the
 * event carries an earlier word or the fallback.
 */
#include "app/signin/sign_in_method.h"

#include <mutex>

#include "app/state/subsystems.h"

namespace velto::app::signin {
namespace {

struct MethodSlot {
    std::mutex mu;
    std::optional<std::string> method;
};

MethodSlot& method_slot() {
    static MethodSlot slot;
    return slot;
}

}  // namespace

std::string_view sign_in_method(const std::optional<std::string>& provider, AddressGiven address) {
    // The address outranks the provider: "apple" together with an address still gives "sso".
    if (address == AddressGiven::Yes) return "sso";
    if (provider == "apple") return "apple";
    if (provider == "google") return "google";
    return "code";
}

void remember_sign_in_method(std::string_view method) {
    auto& slot = method_slot();
    std::lock_guard lk(slot.mu);
    slot.method = std::string(method);
}

std::optional<std::string> remembered_sign_in_method() {
    auto& slot = method_slot();
    std::lock_guard lk(slot.mu);
    return slot.method;
}

void track_sign_in_completed() {
    state::subsystems().usage->track("signin_completed", {{"method", remembered_sign_in_method().value_or("code")}});
}

}  // namespace velto::app::signin
