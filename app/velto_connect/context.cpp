#include "app/velto_connect/context.h"

#include <map>
#include <mutex>
#include <utility>

#include "app/velto_connect/app_setup_server.h"
#include "app/velto_connect/cards.h"
#include "app/velto_connect/section.h"
#include "app/velto_connect/slots.h"
#include "core/base/log.h"
#include "core/recorder/switches.h"
#include "core/recorder_keys/generations.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_setup/prepare.h"

namespace velto::app::velto_connect::flow {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::velto_connect::flow";
namespace rk = core::recorder_keys;
namespace rs = core::recorder_setup;

std::atomic<bool> g_note_reported{false};

// One per data folder for the whole process, made under the map's lock on first use.
template <class T>
std::shared_ptr<T> once_per_folder(const std::filesystem::path& folder,
                                   const std::function<std::shared_ptr<T>()>& make) {
    static std::mutex mu;
    static auto* made = new std::map<std::filesystem::path, std::shared_ptr<T>>();
    std::lock_guard lk(mu);
    auto& slot = (*made)[folder];
    if (!slot) slot = make();
    return slot;
}

struct Records {
    std::shared_ptr<rk::ConflictMarks> conflicts;
    std::shared_ptr<rk::ConflictMarks> setup;
};

std::shared_ptr<Records> records(const state::AppState& state) {
    return once_per_folder<Records>(state.data_folder, [&] {
        auto r = std::make_shared<Records>();
        r->conflicts = std::make_shared<rk::ConflictMarks>(key_store(state));
        r->setup = std::make_shared<rk::ConflictMarks>(key_store(state));
        return r;
    });
}

// The signed-in person's token and the API origin; the text when there is none.
std::expected<std::pair<std::string, std::string>, std::string> live_session(const state::AppState& state) {
    if (!state.api || !state.session) return std::unexpected(std::string(kNobodySignedIn));
    const auto user = state.session->signed_in_user();
    const auto token = user ? state.session->token_for_user(user->id) : std::nullopt;
    if (!token) return std::unexpected(std::string(kNobodySignedIn));
    return std::pair{std::string(state.api->base().buffer()), *token};
}

// The live service's client for the signed-in person.
template <class Client, class Live>
std::expected<Client, std::string> live_client(const state::AppState& state, Live live) {
    auto session = live_session(state);
    if (!session) return std::unexpected(session.error());
    auto client = live(session->first, session->second);
    if (!client) return std::unexpected("live server refused: " + client.error());
    return client;
}

// The client from the test server when the setting applies, else from the person's session.
template <class Client, class Live, class Make>
std::expected<Client, std::string> build_client(const state::AppState& state, const platform::Environment& env,
                                                Live live, Make make) {
    // A test build with the connect test on asks the test server once its variables are set (a
    // setting that does not hold is reported, never replaced by the live service).
    const auto setting = test_server_setting(env);
    using K = rs::TestServerSetting::Kind;
    if (setting.kind == K::Server || setting.kind == K::Invalid) {
        auto server = rs::test_server_for_clients(setting);
        if (!server) return std::unexpected(server.error());
        auto client = make(server->origin, core::net::DeveloperAuth{server->dev_user, server->dev_session});
        if (!client) return std::unexpected("test server refused: " + client.error());
        return client;
    }
    return live_client<Client>(state, live);
}

std::expected<rs::SetupClient, std::string> live_setup(const std::string& origin, const std::string& token) {
    return rs::SetupClient::live(origin, token);
}

}  // namespace

std::shared_ptr<rk::SupersededList> superseded_list(const state::AppState& state) {
    return rk::superseded_list_for(state.data_folder);
}

rk::KeyStoreHandle key_store(const state::AppState& state) { return rk::flow_key_store(state.data_folder); }

std::shared_ptr<rk::ConflictMarks> conflict_marks(const state::AppState& state) { return records(state)->conflicts; }
std::shared_ptr<rk::ConflictMarks> setup_record(const state::AppState& state) { return records(state)->setup; }

rs::TestServerSetting test_server_setting(const platform::Environment& env) {
    const auto switches = core::recorder::RecorderSwitches::from_env(true, env);
    return rs::test_server_from_env(rs::is_test_build(), switches.connects(), env);
}

std::expected<rs::SetupClient, std::string> live_server_client(const state::AppState& state) {
    return live_client<rs::SetupClient>(state, live_setup);
}

std::expected<rs::SetupClient, std::string> setup_client(const state::AppState& state,
                                                         const platform::Environment& env) {
    return build_client<rs::SetupClient>(state, env, live_setup,
                                         [](const std::string& origin, core::net::RequestAuth auth) {
                                             return rs::SetupClient::make(origin, std::move(auth));
                                         });
}

std::expected<core::handover::RelayClient, std::string> relay_client(const state::AppState& state,
                                                                     const platform::Environment& env) {
    using core::handover::RelayClient;
    return build_client<RelayClient>(
        state, env,
        [](const std::string& origin, const std::string& token) {
            return RelayClient::make(origin, core::net::BearerAuth{token});
        },
        [](const std::string& origin, core::net::RequestAuth auth) {
            return RelayClient::make(origin, std::move(auth));
        });
}

std::expected<core::velto_move::MoveClient, std::string> move_client(const state::AppState& state,
                                                                     const platform::Environment& env) {
    using core::velto_move::MoveClient;
    return build_client<MoveClient>(
        state, env, [](const std::string& origin, const std::string& token) { return MoveClient::live(origin, token); },
        [](const std::string& origin, core::net::RequestAuth auth) {
            return MoveClient::make(origin, std::move(auth));
        });
}

std::expected<FlowContext, std::string> load_context(const state::AppState& state, std::string_view person,
                                                     const platform::Environment& env) {
    auto note = takeover_note_store(state);
    if (note->moved_aside() && !g_note_reported.exchange(true))
        core::base::log_warn(kTarget, "Your velto: the take-over note could not be read and was moved aside");
    auto keys = key_store(state);
    auto client = setup_client(state, env);
    if (!client) return std::unexpected(client.error());
    auto r = records(state);
    FlowContext ctx{.person = std::string(person), .keys = keys};
    ctx.signed_in_person = [&state] { return signed_in_person_tag(state); };
    ctx.in_conflict = [conflicts = r->conflicts, p = std::string(person)](std::string_view id) {
        return rk::setup_marks::is_in_conflict(*conflicts, p, id);
    };
    ctx.conflicts = r->conflicts;
    ctx.setup_record = r->setup;
    ctx.bluetooth = [] { return platform::bluetooth_report(); };
    ctx.clock = [] { return clock_stamp(); };
    ctx.new_install_id = [] { return rs::new_install_id().value_or(""); };
    ctx.reporter = silent_reporter();
    ctx.takeover_note = note;
    ctx.app_server = std::make_shared<AppSetupServer>(
        std::move(*client), AppSetupServer::Parts{.person = std::string(person),
                                                  .keys = keys,
                                                  .takeover_note = std::move(note),
                                                  .superseded = superseded_list(state),
                                                  .make_install_id = [] { return rs::new_install_id(); }});
    ctx.server = ctx.app_server;
    return ctx;
}

ServerRecord server_record_of_claim(rs::ClaimState claim) {
    using K = ServerRecord::Kind;
    switch (claim) {
        case rs::ClaimState::New: return {K::New, {}};
        case rs::ClaimState::Mine: return {K::Mine, {}};
        case rs::ClaimState::Taken: return {K::Taken, {}};
        case rs::ClaimState::Timeout: return {K::Failure, "no answer in time"};
        case rs::ClaimState::Offline: return {K::Failure, "no connection"};
        case rs::ClaimState::UnknownWord: return {K::Failure, "the answer names no usable state"};
        case rs::ClaimState::Error: break;
    }
    return {K::Failure, "the server gave no usable answer"};
}

int mark_replaced_key(rk::KeyStore& keys, rk::SupersededList& superseded, std::string_view person,
                      std::string_view recorder_id, const std::optional<std::string>& server_fingerprint) {
    if (!server_fingerprint || !rk::is_fingerprint(*server_fingerprint)) return 0;
    auto listing = rk::key_store::list_keys_for(keys, person, recorder_id);
    if (!listing) return 0;
    std::optional<std::string> used;
    for (const auto& key : *listing) {
        if (key.kind != rk::key_store::ListedKey::Kind::Confirmed || key.id != recorder_id ||
            key.key.state != rk::owner_key::ItemKey::State::Key)
            continue;
        const auto fingerprint = rk::superseded::key_fingerprint_text(key.key.key);
        if (!fingerprint) continue;
        if (*fingerprint == *server_fingerprint) return 0;
        if (!used) used = fingerprint;
    }
    if (!used) return 0;
    if (superseded.file_mark(person, recorder_id, *used)) {
        core::base::log_info(kTarget,
                             "Your velto: a key this PC holds was replaced from another device: it is kept and no "
                             "longer used");
        return 1;
    }
    core::base::log_info(kTarget, "Your velto: a replaced key could not be marked: nothing new is offered");
    return 2;
}

core::recorder::StepReporter silent_reporter() {
    static const core::recorder::StepReporter reporter = core::recorder::silent_reporter();
    return reporter;
}

std::shared_ptr<HandoverFiling> handover_filing(const state::AppState& state) {
    auto filing =
        std::make_shared<HandoverFiling>(HandoverFiling{std::nullopt, key_store(state), takeover_note_store(state)});
    if (auto client = setup_client(state)) filing->client = std::move(*client);
    return filing;
}

std::optional<std::string> server_fingerprint(const HandoverFiling& filing, std::string_view recorder_id) {
    if (!filing.client) return std::nullopt;
    const auto install = rs::install_id(filing.keys, [] { return rs::new_install_id(); });
    if (!install) return std::nullopt;
    const auto record = rs::claim_record(*filing.client, recorder_id, *install);
    if (record.answer.state != rs::ClaimState::Mine) return std::nullopt;
    return record.owner_fingerprint;
}

bool file_handed_over_key(HandoverFiling& filing, std::string_view person, std::string_view recorder_id,
                          std::string_view held_before, std::string_view server_fp, std::string_view key_text) {
    auto* generations = dynamic_cast<rk::GenerationStore*>(&filing.keys.store());
    if (!generations || !filing.takeover_note) return false;
    const auto adoption = rk::adopt_handed_over_key(*generations, *filing.takeover_note, person, recorder_id,
                                                    held_before, server_fp, key_text);
    if (adoption == rk::Adoption::Adopted) {
        core::base::log_info(kTarget,
                             "Your velto: the server records the handed-over key: it is the key now, the key this PC "
                             "held is kept and no longer used");
        return true;
    }
    if (adoption == rk::Adoption::FilingFailed)
        core::base::log_info(
            kTarget, "Your velto: the handed-over key could not be written: the key this PC holds stays the key");
    return false;
}

std::expected<core::handover::RelayClient, core::handover::RelayError> relay_client_from_app() {
    using core::handover::RelayError;
    using core::handover::RelayErrorKind;
    const auto app = application();
    const auto state = app ? app->state().try_get<state::AppState>() : nullptr;
    if (!state) return std::unexpected(RelayError{RelayErrorKind::Network});
    auto client = relay_client(*state);
    if (!client) return std::unexpected(RelayError{RelayErrorKind::Disabled});
    return std::move(*client);
}

namespace detail {
void reset_moved_aside_reports() { g_note_reported.store(false); }
}  // namespace detail

}  // namespace velto::app::velto_connect::flow
