#include "app/session/account_gone_task.h"

#include <algorithm>

#include "app/session/removal_queue.h"
#include "core/base/ascii.h"

namespace velto::app::session {
namespace {

bool marker_is_file(const std::filesystem::path& marker) {
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::status(marker, ec));
}

bool holds_id(const std::vector<std::string>& ids, std::string_view id) {
    return std::any_of(ids.begin(), ids.end(),
                       [&](const std::string& s) { return core::base::equals_ignore_ascii_case(s, id); });
}

}  // namespace

PassOutcome removal_pass(RemovalState& removal, const CleanContext& ctx, GoneAccounts& gone,
                         const std::vector<std::string>& taken, core::base::Clock& clock,
                         const std::function<void(const std::string&)>& cleared_from_queue) {
    gone.retry_writes();
    PassOutcome out;
    for (const auto& id : gone.to_remove()) {
        const bool from_queue = holds_id(taken, id);
        CleanOutcome cleaned;
        {
            std::lock_guard lk(removal.mu);
            cleaned = clean_account(removal, ctx, gone, id, from_queue, clock.steady_now());
        }
        if (from_queue) cleared_from_queue(id);
        out.meetings_changed |= cleaned.meetings_changed;
        out.mark_finished |= cleaned.mark_finished;
    }
    std::lock_guard lk(removal.mu);
    if (marker_is_file(ctx.web_profile_gate->marker())) {
        out.web_clear_pending = !removal.web_clear.empty();
    } else {
        const auto remaining = gone.to_remove();
        std::erase_if(removal.web_clear, [&](const std::string& id) { return !holds_id(remaining, id); });
    }
    return out;
}

std::chrono::seconds backoff_delay(std::uint32_t attempt) {
    using std::chrono::seconds;
    switch (attempt) {
        case 0:
        case 1: return seconds(15);
        case 2: return seconds(30);
        case 3: return seconds(60);
        case 4: return seconds(300);
        default: return seconds(600);
    }
}

std::optional<std::chrono::milliseconds> removal_cycle(RemovalCycleParts& parts, std::uint32_t& attempts) {
    const auto taken = parts.take_waiting();
    const bool handed_over = !taken.empty();
    if (handed_over && !parts.signed_in()) parts.close_pipes_and_clipboard();
    PassOutcome outcome;
    try {
        outcome = parts.pass(taken);
    } catch (...) {
        outcome = {};  // a pass that ended abnormally changed nothing the interface needs to hear of
    }
    if (outcome.meetings_changed || outcome.mark_finished) parts.tell_changed();
    if (outcome.web_clear_pending && parts.web_clear_marker()) parts.close_windows_at_sign_out();
    const bool left = (outcome.web_clear_pending && parts.web_clear_marker()) || parts.marks_left();

    std::optional<std::chrono::milliseconds> limit;
    if (!left) {
        attempts = 0;
    } else if (handed_over) {
        attempts = 0;
        limit = kAfterHandOver;
    } else {
        ++attempts;
        limit = backoff_delay(attempts);
    }
    parts.wait(limit);
    return limit;
}

}  // namespace velto::app::session
