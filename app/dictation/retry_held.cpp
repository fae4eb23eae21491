#include "app/dictation/retry_held.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include "app/dictation/take_processing.h"
#include "app/dictation/take_queries.h"
#include "app/dictation/transcribe_or_keep.h"
#include "core/base/log.h"
#include "core/dictation_held/held_takes.h"
#include "core/store/file_ops.h"
#include "platform/process.h"

namespace velto::app::dictation {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kHeldTarget = "velto_windows_lib::dictation_held";

std::atomic<bool> g_retry_running{false};

struct RunningMark {
    ~RunningMark() { g_retry_running.store(false); }
};

}  // namespace

core::store::FileOps& held_file_ops(const DictationContext& context) {
    return context.file_ops ? *context.file_ops : core::store::real_file_ops();
}

bool keep_held_once(const DictationContext& context, std::string_view person_id,
                    const core::dictation_held::HeldTake& take, core::dictation_held::HeldKind kind,
                    std::string_view log_target, const std::function<bool()>& keep) {
    const fs::path held = core::dictation_held::held_folder(context.state->data_folder);
    auto once = core::dictation_held::keep_once(held, person_id, take, kind, keep, held_file_ops(context));
    if (!once) {
        core::base::log_warn(log_target, "a dictation on this PC was not read, it could not be set aside: {}",
                             once.error().message());
        return false;
    }
    if (once->left)
        core::base::log_warn(log_target, "a dictation on this PC was read but not deleted: {}", once->left.message());
    return true;
}

void tidy_done_takes(const DictationContext& context, std::string_view person_id) {
    const fs::path held = core::dictation_held::held_folder(context.state->data_folder);
    if (const auto left = core::dictation_held::remove_done_takes(held, person_id, held_file_ops(context)))
        core::base::log_warn(kHeldTarget, "{} dictations read on this PC are still not deleted", left);
}

void retry_held_takes(const TakeFlow& flow) {
    if (g_retry_running.exchange(true)) return;
    RunningMark running;
    state::AppState& state = flow.state();
    const auto person = signed_in_id(state);
    if (!person) return;
    const fs::path held = core::dictation_held::held_folder(state.data_folder);
    core::store::FileOps& ops = held_file_ops(flow.dictation);
    if (core::dictation_held::list_takes(held, *person, ops).empty()) return;

    auto guard = take_guard();
    tidy_done_takes(flow.dictation, *person);
    DictationContext context = flow.dictation;
    context.runtime = nullptr;  // this pass already runs on the blocking pool
    const platform::Sealer& sealer = context.sealer ? *context.sealer : platform::user_sealer();
    int kept = 0;
    for (const auto& take : core::dictation_held::list_takes(held, *person, ops)) {
        auto samples = core::dictation_held::open_take(held, take.path, sealer, *person);
        if (!samples) {
            core::base::log_warn(kHeldTarget, "a dictation held on this PC does not open: {}", samples.error());
            continue;
        }
        if (!is_signed_in_as(*state.session, *person)) break;
        flow.ui().show_transcribing();
        auto text = speech_step(context, std::move(*samples), *person, std::nullopt);
        if (!text) {
            core::base::log_info(kLogTarget, "held takes wait on: {}", text.error().key);
            break;
        }
        if (!is_signed_in_as(*state.session, *person)) break;
        const bool set_aside =
            keep_held_once(context, *person, take, core::dictation_held::HeldKind::Consent, kHeldTarget, [&] {
                if (text->text.empty()) return true;
                keep_result(flow, *person, text->text, take.length_ms, std::nullopt, text->transcribe_ms);
                ++kept;
                return true;
            });
        if (!set_aside) break;
    }
    if (kept > 0)
        flow.ui().show_notice(kRetriedKey);
    else
        flow.ui().hide_indicator();
    flow.ui().emit(kPendingChanged);
    flow.ui().refresh_tray();
}

void start_retry_held(std::shared_ptr<const TakeFlow> flow) {
    auto* runtime = flow->dictation.runtime;
    auto pass = [flow = std::move(flow)] { retry_held_takes(*flow); };
    if (runtime)
        (void)runtime->spawn_blocking(std::move(pass));
    else
        std::thread([pass = std::move(pass)]() mutable {
            platform::set_thread_name("velto-retry");
            pass();
        }).detach();
}

}  // namespace velto::app::dictation
