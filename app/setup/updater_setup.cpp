#include "app/setup/updater_setup.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/commands/meeting_commands.h"
#include "app/config/app_context.h"
#include "app/dictation/take_processing.h"
#include "app/dictation/take_queries.h"
#include "app/dictation/take_start.h"
#include "app/local_web/callers.h"
#include "app/local_web/local_origin.h"
#include "app/meeting/saving.h"
#include "app/setup/meeting_setup.h"
#include "app/state/app_state.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/ui/indicator.h"
#include "app/updater/guards.h"
#include "app/updater/housekeeping.h"
#include "app/updater/update_start.h"
#include "app/usage/usage.h"
#include "app/voice_edit/edit_take.h"
#include "core/base/log.h"
#include "core/base/stop.h"
#include "core/base/url.h"
#include "core/update/fetch.h"
#include "platform/installer.h"
#include "platform/network_state.h"

namespace velto::app::setup {
namespace {

using core::update::AppRelease;
using core::update::UpdateError;

std::vector<boost::urls::url> app_feeds(const config::AppContext& context) {
    std::vector<boost::urls::url> feeds;
    const auto updater = config::plugin_config(context);
    if (!updater || !updater->is_object()) return feeds;
    const auto endpoints = updater->find("endpoints");
    if (endpoints == updater->end() || !endpoints->is_array()) return feeds;
    for (const auto& e : *endpoints)
        if (e.is_string())
            if (auto url = core::base::parse_absolute_url(e.get<std::string>())) feeds.push_back(*url);
    return feeds;
}

updater::WorkFacts work_facts(state::AppState& state) {
    updater::WorkFacts f;
    f.running_meeting = state.meeting.with([](const std::shared_ptr<state::RunningMeeting>& slot) {
        return slot ? std::optional<std::string>(slot->id) : std::nullopt;
    });
    f.dictations_starting = dictation::dictations_in_flight();
    // Asked in turn with the other askers, so that another one's look is not taken for a take.
    f.take_lock_held = dictation::take_lock_busy();
    f.voice_edits_in_flight = voice_edit::voice_edits_in_flight().load();
    f.voice_edit_running = voice_edit::voice_edit_running().load();
    f.kept_take_is_mine = dictation::kept_take_is_mine(state);
    f.any_saving = meeting::any_saving(state);
    return f;
}

// Writes the installer, reads it back, tests its signature on those bytes and starts it; anything
// short of a start leaves nothing behind.
// A downloaded installer's file and the folder made for it alone.
platform::InstallerFile installer_at(const std::filesystem::path& file) { return {file.parent_path(), file}; }

// The installer downloaded straight into the folder it will run from.
std::expected<std::filesystem::path, UpdateError> download_installer(const core::net::Client& client,
                                                                     const std::string& product, const std::string& key,
                                                                     const AppRelease& release,
                                                                     core::base::StopToken stop) {
    const auto kind = std::string_view(release.url.encoded_path()).ends_with(".msi") ? platform::InstallerKind::Msi
                                                                                     : platform::InstallerKind::Exe;
    auto place = platform::make_installer_place(product, release.version, kind);
    if (!place) return std::unexpected(UpdateError::disk(place.error()));
    auto got =
        core::update::download_release_to(client, release, key, place->file, updater::kDownloadLimit, std::move(stop));
    if (!got) {
        platform::remove_installer(*place);
        return std::unexpected(got.error());
    }
    return place->file;
}

std::expected<void, std::string> install(const std::string& key, const AppRelease& release,
                                         const std::filesystem::path& installer, updater::Relaunch relaunch) {
    const auto written = installer_at(installer);
    const auto give_up = [&](std::string why) {
        platform::remove_installer(written);
        return std::unexpected(std::move(why));
    };
    // The file as it is now, not as it was downloaded, is what starts.
    if (auto checked = core::update::verify_release_file(key, installer, release); !checked)
        return give_up(checked.error().display());
    std::vector<std::string> args = {"--update"};
    if (relaunch == updater::Relaunch::Yes) args.emplace_back("--relaunch");
    if (auto started = platform::start_installer(written, args); !started) return give_up(started.error());
    return {};
}

// The web app's home reads the update offer and starts the restart-to-update through these.
void join_home_hooks(const std::shared_ptr<updater::Updater>& updater) {
    auto hooks = commands::web_home_hooks();
    hooks.update_offer_state = [updater] { return static_cast<int>(updater->state().offer()); };
    hooks.update_install_failed = [updater] { return updater->state().offer_download_page.load(); };
    hooks.updates_must_wait = [updater](platform::App&) { return updater->blocked(); };
    hooks.download_and_install = [](platform::App&) { updater::spawn_download_and_install(); };
    commands::set_web_home_hooks(std::move(hooks));
}

void tell_update_changed(platform::App& app) {
    state::subsystems().tray->refresh(app);
    const auto web = local_web::web_app_origin();
    if (!web.empty() && web != "null") (void)app.eval_script("velto", update_changed_script(web));
    (void)app.eval_script(local_web::kLocalLabel, update_changed_script(local_web::kLocalOrigin));
}

}  // namespace

std::string update_changed_script(std::string_view origin) {
    // Both texts are written as JSON strings, so nothing in them can end the script's string.
    return fmt::format(
        "if (window.top === window && location.origin === {}) {{ window.dispatchEvent(new CustomEvent({})); }}",
        nlohmann::json(std::string(origin)).dump(), nlohmann::json("velto:update-changed").dump());
}

void make_updater(platform::App& app, const config::AppContext& context) {
    auto state = app.state().try_get<state::AppState>();
    if (!state) return;
    const std::string product = context.product_name();
    const std::string key = config::update_public_key(context);
    const std::string version = context.version();
    updater::start_housekeeping(product);

    const auto live = state::LiveApp::of(app);
    updater::UpdateEnv env;
    env.clock = &state::command_runtime().clock();
    env.running_version = version;
    env.data_folder = state->data_folder;
    env.can_update = config::features(config::plugin_config(context)).application();
    auto client = core::update::client(version, {updater::trusted_authority_file()});
    std::shared_ptr<const core::net::Client> shared_client = client ? *client : nullptr;
    const std::string client_error = client ? std::string() : client.error();
    env.check = [shared_client, client_error, feeds = app_feeds(context),
                 version](core::base::StopToken stop) -> std::expected<std::optional<AppRelease>, UpdateError> {
        if (!shared_client) return std::unexpected(UpdateError::network(client_error));
        return core::update::check_feeds(*shared_client, feeds, version, updater::kCheckLimit, stop);
    };
    env.download = [shared_client, client_error, product, key](
                       const AppRelease& release,
                       core::base::StopToken stop) -> std::expected<std::filesystem::path, UpdateError> {
        if (!shared_client) return std::unexpected(UpdateError::network(client_error));
        return download_installer(*shared_client, product, key, release, std::move(stop));
    };
    env.install = [key](const AppRelease& release, const std::filesystem::path& installer, updater::Relaunch relaunch) {
        return install(key, release, installer, relaunch);
    };
    env.discard = [](const std::filesystem::path& installer) { platform::remove_installer(installer_at(installer)); };
    env.work = [state] { return work_facts(*state); };
    env.meeting_starting = [state] { return state->meeting_starts.starting.load(); };
    env.install_pending = &state->update_installing;
    env.save_meetings = [live, state]() -> std::expected<void, std::string> {
        (void)meeting::save_running_blocking(make_meeting_starter(*live, state), false, meeting::OnMainThread::No);
        return {};
    };
    // Asked on the updater's own threads, which may block.
    env.connection_is_metered = [] { return platform::network_state::connection_is_metered(); };
    auto hand = std::make_shared<ui::IndicatorHand>(app, state);
    env.show = [hand](std::string_view text_key, updater::Shown shown) {
        using Phase = ui::IndicatorState::Phase;
        const bool error = shown == updater::Shown::Error;
        hand->show({.phase = error ? Phase::Error : Phase::Notice, .message = hand->text(text_key)},
                   fmt::format("{} {}", error ? "error" : "notice", text_key));
    };
    env.track_installed = [] {
        usage::track("update_installed", {});
        usage::send_soon();
    };
    env.tell_update_changed = [live] { live->post([live] { tell_update_changed(*live); }); };
    env.quit = [live] { live->post([live] { live->exit(0); }); };
    auto made = std::make_shared<updater::Updater>(std::move(env));
    made->check_last_install();
    updater::set_process_updater(made);
    join_home_hooks(made);
}

}  // namespace velto::app::setup
