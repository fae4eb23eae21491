#include "app/velto_connect/app_setup_server.h"

#include "app/velto_connect/slots.h"
#include "core/base/log.h"
#include "core/recorder_keys/key_situation.h"
#include "core/recorder_setup/prepare.h"

namespace velto::app::velto_connect::flow {
namespace {

constexpr std::string_view kServerTarget = "velto_windows_lib::velto_connect::flow";
namespace rk = core::recorder_keys;
namespace rs = core::recorder_setup;

bool holds_anothers_setup(rk::KeySituation::Kind kind) {
    using K = rk::KeySituation::Kind;
    return kind == K::PendingOfAnother || kind == K::UnconfirmedOfAnother || kind == K::ConfirmedOfAnother ||
           kind == K::PendingBesideConfirmedOfAnother;
}

}  // namespace

AppSetupServer::AppSetupServer(rs::SetupClient client, Parts parts)
    : ClientSetupCalls(std::move(client)), parts_(std::move(parts)) {
    ask_ = [this](std::string_view id, std::string_view install) {
        return rs::claim_record(this->client(), id, install);
    };
}

rs::ClaimRecord AppSetupServer::claim_record_of(std::string_view recorder_id, std::string_view install_id) {
    return ask_(recorder_id, install_id);
}

std::optional<std::string> AppSetupServer::install_id() const {
    return rs::install_id(parts_.keys, [maker = parts_.make_install_id]() -> std::optional<std::string> {
        return maker ? maker() : std::nullopt;
    });
}

rs::ClaimAnswer AppSetupServer::claim_check(std::string_view recorder_id, std::string_view install_id) {
    auto answer = ask_(recorder_id, install_id).answer;
    answer.key_replaced_age = {};
    answer.erase_offered = false;
    if (answer.state != rs::ClaimState::Taken || !answer.takeover_offered) return answer;
    // A take-over while this PC holds another person's set-up of the recorder: this account's own
    // key (if any) does not count for this run.
    auto& store = parts_.keys.store();
    if (!holds_anothers_setup(rk::key_situation(store, parts_.person, recorder_id).kind)) return answer;
    if (!parts_.takeover_note || !parts_.superseded) return answer;
    const auto held = rk::held_fingerprints(store, parts_.person, recorder_id, *parts_.takeover_note);
    if (held && !held->first.empty() && parts_.superseded->set_aside_for_run(parts_.person, recorder_id, held->first))
        core::base::log_info(kServerTarget,
                             "Your velto: the velto is on another account and this PC holds another person's setup: "
                             "this account's key is set aside for this run");
    return answer;
}

rs::ClaimAnswer AppSetupServer::claim_check_for_erase(std::string_view recorder_id, std::string_view install_id) {
    auto answer = ask_(recorder_id, install_id).answer;
    answer.takeover_offered = false;
    return answer;
}

ServerRecord AppSetupServer::check_keys(std::string_view recorder_id) {
    using K = ServerRecord::Kind;
    const auto install = install_id();
    if (!install) return {K::Failure, kInstallIdUnreadable};
    const auto record = ask_(recorder_id, *install);
    auto& store = parts_.keys.store();
    const auto& person = parts_.person;
    switch (record.answer.state) {
        case rs::ClaimState::Mine: {
            const auto& server = record.owner_fingerprint;
            if (server && parts_.superseded && parts_.superseded->clear_mark(person, recorder_id, *server))
                core::base::log_info(kServerTarget,
                                     "Your velto: the server records the key set aside before: it is this PC's key "
                                     "again");
            const auto here = rk::confirmed_key_fingerprint(store, person, recorder_id);
            if (!server) return {K::Mine, {}};
            if (parts_.superseded && here && *here == *server &&
                !parts_.superseded->run_marks_for(person, recorder_id).empty() &&
                parts_.superseded->file_set_aside_keys(person, recorder_id, *server, *here))
                core::base::log_info(kServerTarget,
                                     "Your velto: the server records the key this PC holds now: the key set aside "
                                     "before stays aside");
            if (here && *here != *server) {
                note_handover_next(person, std::string(recorder_id));
                core::base::log_info(kServerTarget,
                                     "Your velto: the server records another key of this account for the velto: "
                                     "nothing sent, the hand-over is next");
                return {K::Failure, kKeyReplacedElsewhere};
            }
            return {K::Mine, {}};
        }
        case rs::ClaimState::Taken: {
            if (!parts_.takeover_note || !parts_.superseded) return {K::Taken, {}};
            const auto held = rk::held_fingerprints(store, person, recorder_id, *parts_.takeover_note);
            if (held && !held->first.empty() &&
                parts_.superseded->set_aside_for_run(person, recorder_id, held->first)) {
                core::base::log_info(kServerTarget,
                                     "Your velto: the velto is on another account now: the key this PC holds is set "
                                     "aside for this run");
                return {K::Failure, kKeyReplacedElsewhere};
            }
            return {K::Taken, {}};
        }
        default: return server_record_of_claim(record.answer.state);
    }
}

core::recorder::ClaimAnswer AppSetupServer::check(std::string_view recorder_id) {
    const auto record = check_keys(recorder_id);
    switch (record.kind) {
        case ServerRecord::Kind::Mine: return core::recorder::ClaimAnswer::mine();
        case ServerRecord::Kind::New: return core::recorder::ClaimAnswer::new_one();
        case ServerRecord::Kind::Taken: return core::recorder::ClaimAnswer::taken();
        case ServerRecord::Kind::Failure: break;
    }
    return core::recorder::ClaimAnswer::because(std::string(record.failure));
}

}  // namespace velto::app::velto_connect::flow
