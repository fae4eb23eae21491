#include "app/setup/take_flow_setup.h"

#include "app/commands/command_sides.h"
#include "app/dictation/dictation_loop.h"
#include "app/dictation/retry_held.h"
#include "app/paste/dictated_clipboard.h"
#include "app/setup/meeting_setup.h"
#include "app/setup/take_shell_ui.h"
#include "app/updater/app_update.h"
#include "platform/desktop.h"
#include "platform/sealer.h"
#include "platform/session_lock.h"

namespace velto::app::setup {
namespace {

// The consent grant starts a retry pass of the person's held takes; the rest stays as it was.
class RetryingSides final : public commands::CommandSides {
public:
    explicit RetryingSides(std::shared_ptr<const dictation::TakeFlow> flow) : flow_(std::move(flow)) {}
    void retry_held_dictations(platform::App&, const std::string&, const std::string&) override {
        dictation::retry_held_takes(*flow_);
    }

private:
    std::shared_ptr<const dictation::TakeFlow> flow_;
};

// What the flow owns beside its record: the interface and the cue settings.
struct Owned {
    std::shared_ptr<dictation::TakeUi> ui;
    std::shared_ptr<speech::sound::LiveCueSettings> cues;
    std::shared_ptr<state::AppState> state;
};

}  // namespace

std::shared_ptr<const dictation::TakeFlow> start_take_flow(platform::App& app, std::shared_ptr<state::AppState> state,
                                                           core::base::Runtime& runtime) {
    auto owned = std::make_shared<Owned>();
    owned->ui = make_take_shell_ui(app, state);
    owned->cues = std::make_shared<speech::sound::LiveCueSettings>(*state->settings);
    owned->state = state;
    auto flow = std::make_shared<dictation::TakeFlow>();
    flow->dictation = {.state = state.get(),
                       .local_speech = state->speech.get(),
                       .dictionary = state->dictionary.get(),
                       .sealer = &platform::user_sealer(),
                       .runtime = &runtime,
                       .ui = owned->ui.get()};
    flow->desktop = &platform::system_desktop();
    flow->mics = speech::capture::process_microphones();
    flow->mark = &paste::dictated_clipboard_mark();
    flow->session_locked = platform::session_locked;
    flow->meeting_running = [state = state.get()] { return meeting_recording(*state); };
    flow->update_installing = [] {
        const auto updater = updater::process_updater();
        return updater && updater->state().update_installing.load();
    };
    flow->cue = [owned, mics = flow->mics](speech::sound::Tone tone) {
        (void)speech::sound::cue(*owned->cues, tone, mics->shared_host());
    };
    // The record keeps what its pointers point into for as long as it lives.
    std::shared_ptr<const dictation::TakeFlow> shared(flow.get(), [flow, owned](const dictation::TakeFlow*) {});
    state->take_flow.with([&](auto& slot) { slot = shared; });
    commands::set_command_sides(std::make_shared<RetryingSides>(shared));
    dictation::spawn_loop(shared, state->dictation_tx);
    return shared;
}

}  // namespace velto::app::setup
