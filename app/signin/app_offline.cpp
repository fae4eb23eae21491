#include "app/signin/app_offline.h"

#include "app/state/shell_life.h"
#include "core/auth/start.h"
#include "core/base/stop.h"
#include "platform/network.h"

namespace velto::app::signin {
namespace {

class AppWorld final : public offline::OfflineWorld {
public:
    AppWorld(platform::App& app, std::shared_ptr<state::AppState> state, std::shared_ptr<signin::SessionEndUi> ui,
             core::base::Runtime& runtime)
        : app_(app), state_(std::move(state)), ui_(std::move(ui)), runtime_(runtime) {}

    std::string owner_key() override {
        const auto user = state_->session->signed_in_user();
        return user ? user->id : std::string();
    }
    void announce() override {
        // The watch may outlive the shell at quit: it reaches the windows only while the shell lives.
        state::LiveApp live(app_);
        for (const auto& w : live.windows()) live.emit_to(w.label, offline::kChangedEvent, nullptr);
    }
    std::optional<core::auth::AuthError> probe() override {
        if (state_->session->is_signed_in()) {
            const auto answer = signin::check_current_session(*state_, *ui_);
            if (answer || answer.error().own != session::SignInError::kWrapped) return std::nullopt;
            return answer.error().auth;
        }
        const auto mode = core::auth::fetch_mode(state_->session->client());
        if (mode) return std::nullopt;
        return mode.error();
    }
    // A move to another network makes the watch probe at once.
    std::optional<std::string> network_name() override { return platform::network_name(); }
    // The watch sleeps, reads the network name and probes: blocking work, on the blocking pool.
    void spawn(std::function<void()> task) override { (void)runtime_.spawn_blocking(std::move(task)); }
    core::base::StopToken ending() override { return runtime_.ending(); }

private:
    platform::App& app_;
    std::shared_ptr<state::AppState> state_;
    std::shared_ptr<signin::SessionEndUi> ui_;
    core::base::Runtime& runtime_;
};

}  // namespace

void install_for(platform::App& app, std::shared_ptr<state::AppState> state, std::shared_ptr<signin::SessionEndUi> ui,
                 core::base::Runtime& runtime) {
    auto world = std::make_shared<AppWorld>(app, std::move(state), std::move(ui), runtime);
    // The offline state holds its world by reference; the deleter keeps the world with it.
    auto* offline = new offline::Offline(offline::record(), *world, core::base::system_clock());
    offline::install(std::shared_ptr<offline::Offline>(offline, [world](offline::Offline* o) { delete o; }));
}

}  // namespace velto::app::signin
