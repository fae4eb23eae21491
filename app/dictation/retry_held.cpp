#include "app/dictation/retry_held.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <set>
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

// Held takes whose text was kept but whose file could not be deleted, for the life of the run.
struct Undeleted {
    std::mutex mu;
    std::set<fs::path> paths;
};
Undeleted& undeleted() {
    static Undeleted set;
    return set;
}

bool is_undeleted(const fs::path& path) {
    std::lock_guard lk(undeleted().mu);
    return undeleted().paths.contains(path);
}

// Removes the files again; a path leaves the set once its file is gone.
void tidy_undeleted() {
    std::lock_guard lk(undeleted().mu);
    for (auto it = undeleted().paths.begin(); it != undeleted().paths.end();) {
        auto& ops = core::store::real_file_ops();
        const bool removed = !ops.remove(*it);
        if (removed || !core::store::exists(ops, *it))
            it = undeleted().paths.erase(it);
        else
            ++it;
    }
}

struct RunningMark {
    ~RunningMark() { g_retry_running.store(false); }
};

}  // namespace

void retry_held_takes(const TakeFlow& flow) {
    if (g_retry_running.exchange(true)) return;
    RunningMark running;
    state::AppState& state = flow.state();
    const auto person = signed_in_id(state);
    if (!person) return;
    const fs::path held = core::dictation_held::held_folder(state.data_folder);
    if (core::dictation_held::list_takes(held, *person).empty()) return;

    auto guard = take_guard();
    tidy_undeleted();
    DictationContext context = flow.dictation;
    context.runtime = nullptr;  // this pass already runs on the blocking pool
    const platform::Sealer& sealer = context.sealer ? *context.sealer : platform::user_sealer();
    int kept = 0;
    for (const auto& take : core::dictation_held::list_takes(held, *person)) {
        if (is_undeleted(take.path)) continue;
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
        if (!text->text.empty()) {
            keep_result(flow, *person, text->text, take.length_ms, std::nullopt, text->transcribe_ms);
            ++kept;
        }
        if (const auto ec = core::store::real_file_ops().remove(take.path); ec && !core::store::is_not_found(ec)) {
            core::base::log_warn(kHeldTarget, "a dictation held on this PC was read but not deleted: {}", ec.message());
            std::lock_guard lk(undeleted().mu);
            undeleted().paths.insert(take.path);
        }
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

namespace detail {
void reset_undeleted_takes() {
    std::lock_guard lk(undeleted().mu);
    undeleted().paths.clear();
}
}  // namespace detail

}  // namespace velto::app::dictation
