#include "app/velto_connect/connect.h"

#include <mutex>
#include <utility>

#include "app/velto_connect/cards.h"
#include "app/velto_connect/context.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/recorder_keys/setup_marks.h"

namespace velto::app::velto_connect::flow {
namespace {

constexpr std::string_view kConnectTarget = "velto_windows_lib::velto_connect::flow";
using O = core::recorder_setup::LinkOutcome;

core::recorder::StepLock& permit() {
    static core::recorder::StepLock lock;
    return lock;
}

struct ResetSlot {
    std::mutex mu;
    ResetHooks hooks;
};
ResetSlot& reset_slot() {
    static ResetSlot slot;
    return slot;
}

void run_hook(const std::function<void()>& step) {
    if (step) step();
}

}  // namespace

PermitHold::~PermitHold() {
    if (held_) permit().unlock();
}

std::optional<PermitHold> try_permit() {
    if (!permit().try_lock()) return std::nullopt;
    return PermitHold();
}

std::optional<PermitHold> wait_permit(core::base::Clock& clock, std::chrono::milliseconds limit) {
    if (!permit().lock_within(clock, limit)) return std::nullopt;
    return PermitHold();
}

LinkStatus connect(const ConnectSteps& steps, std::string_view recorder_id, bool card) {
    using K = core::recorder::LinkCheck::Kind;
    const auto id = core::base::ascii_upper(recorder_id);
    const auto before = steps.check_link();
    if (before.kind == K::Linked && before.recorder_id == id) {
        steps.link_up(id);
        return O::Connected;
    }
    if (before.kind == K::Linked) {
        run_hook(steps.clear_reconnect_target);
        steps.disconnect();
    }
    auto ended = [](LinkStatus code) {
        core::base::log_info(kConnectTarget, "Your velto: connect ended: {}", core::recorder_setup::code_word(code));
        return code;
    };
    for (int attempt = 1;; ++attempt) {
        core::base::log_info(kConnectTarget, "Your velto: connect started");
        const auto end = steps.connect();
        if (end.kind == core::recorder_setup::ConnectEnd::Kind::Connected) {
            steps.note_recorder();
            core::base::log_info(kConnectTarget, "Your velto: connected");
            steps.link_up(id);
            return O::Connected;
        }
        if (attempt < 2 && core::recorder_setup::is_fresh_pairing_connect_notice(end)) {
            steps.pause(kFreshPairingPause);
            continue;
        }
        // A live link the first look did not see (it was busy): connected only when it is this
        // recorder's; a link to another recorder must not count as this one.
        if (end.kind == core::recorder_setup::ConnectEnd::Kind::Stopped && end.text == kAlreadyConnected) {
            const auto now = steps.check_link();
            if (now.kind == K::Linked && now.recorder_id == id) {
                steps.link_up(id);
                return ended(O::Connected);
            }
            return ended(O::CouldNotConnect);
        }
        auto code = core::recorder_setup::connect_refusal_reason(end);
        if (card && (code == O::CouldNotConnect || code == O::Bluetooth)) code = O::Card;
        return ended(code);
    }
}

ConnectSteps session_steps(const state::AppState& state, std::string person, std::string recorder_id,
                           core::recorder::ConnectContext& context) {
    auto& session = core::recorder::RecorderSession::flow();
    const std::optional<std::string> who = person;
    ConnectSteps steps;
    steps.check_link = [&session, who] { return session.check_link(who); };
    steps.disconnect = [&session, who] { session.disconnect(who, core::recorder::silent_reporter()); };
    steps.connect = [&session, who, &context] {
        const auto outcome = session.connect(who, context);
        using CK = core::recorder::ConnectOutcome::Kind;
        using EK = core::recorder_setup::ConnectEnd::Kind;
        if (outcome.kind == CK::Connected) return core::recorder_setup::ConnectEnd{EK::Connected, {}};
        if (outcome.text.empty()) return core::recorder_setup::ConnectEnd{EK::NoText, {}};
        return core::recorder_setup::ConnectEnd{EK::Stopped, outcome.text};
    };
    steps.pause = [&session](std::chrono::milliseconds d) { session.clock().sleep_for(d); };
    steps.note_recorder = [&state, person, recorder_id, &context] {
        note_recorder(state, person, recorder_id, context.picked.name);
    };
    steps.link_up = [](const std::string&) {};
    return steps;
}

void set_reset_hooks(ResetHooks hooks) {
    auto& slot = reset_slot();
    std::lock_guard lk(slot.mu);
    slot.hooks = std::move(hooks);
}

void give_back_waiting_setup() {
    std::function<void()> give_back;
    {
        auto& slot = reset_slot();
        std::lock_guard lk(slot.mu);
        give_back = slot.hooks.give_back_waiting_setup;
    }
    run_hook(give_back);
}

void reset_before_link() {
    ResetHooks hooks;
    {
        auto& slot = reset_slot();
        std::lock_guard lk(slot.mu);
        hooks = slot.hooks;
    }
    run_hook(hooks.forget_reconnects);
    run_hook(hooks.reset_moving_state);
    run_hook(hooks.stop_giving);
    core::recorder_keys::setup_marks::forget_takeover_yes(core::recorder_keys::takeover_consent());
    give_back_waiting_setup();
}

}  // namespace velto::app::velto_connect::flow
