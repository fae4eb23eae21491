/*
 * Answers whether a full-screen window is in front, from facts gathered anew at each call. The
 * facts become inputs, which give both the answer and a signature; the signature serves only to
 * log changes.
 */
#include "app/windows/session_state.h"

#include <atomic>
#include <cstdint>

#include "core/base/log.h"

namespace velto::app::windows {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::platform::win::session_state";

// One value shared by all callers, so checks made for different pill positions are compared with
// each other too.
std::atomic<std::uint64_t>& last_signature() {
    static std::atomic<std::uint64_t> signature{0};
    return signature;
}

}  // namespace

bool is_full_screen_in_front(std::optional<platform::ScreenPoint> pill) {
    return detail::is_full_screen_in_front(platform::front_window_facts(), pill);
}

namespace detail {

bool is_full_screen_in_front(const platform::FrontWindowFacts& facts, std::optional<platform::ScreenPoint> pill) {
    const auto inputs = platform::full_screen_inputs(facts, pill);
    const auto signature = platform::full_screen_signature(inputs);
    // Swapping and comparing in one step means concurrent checks that see the same new signature
    // write one line between them. The answer below does not depend on it.
    if (last_signature().exchange(signature) != signature)
        core::base::log_info(kTarget,
                             "full-screen check: Windows says {}, velto's own window in front: {}, the desktop or "
                             "taskbar in front: {}, the window in front covers its monitor: {}, on the pill's "
                             "monitor: {}",
                             inputs.state, inputs.own, inputs.shell, inputs.covers, inputs.on_monitor);
    return platform::is_full_screen(inputs);
}

void reset_full_screen_signature() { last_signature().store(0); }

}  // namespace detail
}  // namespace velto::app::windows
