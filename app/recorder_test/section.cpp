/*
 * Supplies what the test page's commands share: a scrubbed step log, the choice of server, the key
 * services of a data folder, the last scan's rows and the check of a name against an address. A
 * command asks choose_server() first and hands the result to setup_client(), which either makes a
 * client or passes the refusal on as text. services() and section() return process-wide objects by
 * reference; the first locks for itself, while callers of the second must take its mutex before
 * they touch the rows.
 */
#include "app/recorder_test/section.h"

#include <fmt/format.h>

#include <filesystem>
#include <map>

#include "app/signin/presence.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/recorder/names.h"
#include "core/recorder/setup_texts.h"
#include "core/recorder_keys/generations.h"
#include "core/recorder_keys/key_marks.h"
#include "core/recorder_setup/prepare.h"
#include "core/recorder_setup/test_server.h"
#include "platform/environment.h"

namespace velto::app::recorder_test {

namespace rs = core::recorder_setup;

// The raw line goes only to write_redacted; the log and the answer both get the text it hands
// back. Code that writes to `lines_` directly would skip that scrubbing.
void StepLines::add(std::string_view line) {
    (void)core::recorder::write_redacted(
        [this](std::string_view clean) {
            core::base::log_info(kLogTarget, "recorder test: {}", clean);
            // Taken after the log call, so the lock covers just the append.
            std::lock_guard lk(*mu_);
            lines_->emplace_back(clean);
            return true;
        },
        line);
}

core::recorder::StepReporter StepLines::reporter() {
    // Copying a StepLines copies its two shared pointers, not the lines. The reporter therefore
    // adds to the same list under the same mutex and may outlive the object it came from.
    auto copy = *this;
    return [copy](std::string_view line) mutable { copy.add(line); };
}

Json StepLines::json() const {
    std::lock_guard lk(*mu_);
    Json out = Json::array();
    for (const auto& line : *lines_) out.push_back(line);
    return out;
}

// A valid test setting wins over the live server, and an invalid one refuses instead of falling
// back to live, so a mistyped test setting can't send test calls there. `kind` starts as Refused,
// so the refusing branches fill only the texts.
ServerChoice choose_server(const state::AppState* state) {
    ServerChoice out;
    const auto setting = rs::test_server_from_env(rs::is_test_build(), true, platform::system_environment());
    using K = rs::TestServerSetting::Kind;
    if (setting.kind == K::Server) {
        out.kind = ServerChoice::Kind::Test;
        out.origin = setting.server.origin;
        out.auth = core::net::DeveloperAuth{setting.server.dev_user, setting.server.dev_session};
        out.line = fmt::format("Test server {} as {}", setting.server.origin, setting.server.dev_user);
        out.state = "test";
        return out;
    }
    if (setting.kind == K::Invalid) {
        out.line = rs::test_server_for_clients(setting).error();
        out.state = "refused";
        return out;
    }
    if (!state || !state->api || !state->session || !current_person(state)) {
        out.line = "nobody is signed in: the live server is not asked";
        out.state = "refused";
        return out;
    }
    // Asked for separately, since a session can name a person and still have no token to send.
    const auto token = state->session->token();
    if (!token) {
        out.line = "nobody is signed in: the live server is not asked";
        out.state = "refused";
        return out;
    }
    out.kind = ServerChoice::Kind::Live;
    // Slashes at the end of the base address are cut off, so that the origin has one form
    // whichever way the base was written.
    out.origin = std::string(state->api->base().buffer());
    while (!out.origin.empty() && out.origin.back() == '/') out.origin.pop_back();
    out.auth = core::net::BearerAuth{*token};
    out.line = fmt::format("Live server {}", out.origin);
    out.state = "live";
    return out;
}

// Exactly one of `client` and `refusal` is filled. Callers test `client` and show `refusal` when
// it is empty.
SetupClientChoice setup_client(const ServerChoice& server) {
    SetupClientChoice out;
    if (server.kind == ServerChoice::Kind::Refused) {
        out.refusal = server.line;
        return out;
    }
    // The live branch reads the token out of `auth` and relies on choose_server() storing a
    // BearerAuth with each Live choice; any other kind there would make std::get throw.
    auto made = server.kind == ServerChoice::Kind::Test
                    ? rs::SetupClient::make(server.origin, server.auth)
                    : rs::SetupClient::live(server.origin, std::get<core::net::BearerAuth>(server.auth).token);
    if (!made) {
        out.refusal = "server refused: " + made.error();
        return out;
    }
    out.client = std::move(*made);
    return out;
}

Services& services(const state::AppState* state) {
    // The flows' key store of the data folder (its generations and superseded marks with it) and
    // its one key-notes writer: what the page reads and writes is what the flows see.
    static std::mutex mu;
    // Never deleted and never erased from, so the references handed out stay valid up to the end
    // of the process, even for work still running on other threads.
    static auto* made = new std::map<std::filesystem::path, std::unique_ptr<Services>>();
    const std::filesystem::path folder = state ? state->data_folder : std::filesystem::path();
    // Held while an entry is built, so two first calls for one folder can't make two key stores or
    // two notes writers.
    std::lock_guard lk(mu);
    auto& slot = (*made)[folder];
    if (!slot) {
        // Without a state the folder is empty: the system key store is used with a superseded list
        // that has no file, and `notes` stays null.
        auto keys = folder.empty() ? core::recorder_keys::key_store_stack(
                                         core::recorder_keys::key_store::system_key_store(),
                                         std::make_shared<core::recorder_keys::SupersededList>(std::nullopt))
                                   : core::recorder_keys::flow_key_store(folder);
        auto conflicts = std::make_shared<core::recorder_keys::ConflictMarks>(keys);
        auto refusals = std::make_shared<core::recorder_keys::RefusalMarks>(keys);
        auto notes = folder.empty()
                         ? nullptr
                         : core::recorder_keys::key_notes_for(folder / std::string(core::recorder_keys::kKeyNotesFile));
        // The install id the set-up files in the key store, so that claim checks and reservations
        // name this PC alike.
        auto install = rs::install_id(keys, [] { return rs::new_install_id(); });
        // If the install id can't be read or made, it stays empty for this folder until the
        // process ends, because the entry is built once.
        slot = std::make_unique<Services>(
            Services{keys, std::move(conflicts), std::move(refusals), std::move(notes), install.value_or("")});
    }
    return *slot;
}

std::optional<std::string> current_person(const state::AppState* state) {
    if (!state || !state->session) return std::nullopt;
    return signin::current_person_tag(*state, state->session->signed_in_user());
}

// Hands out the state unlocked; lock `mu` around each use of its fields.
SectionState& section() {
    static SectionState s;
    return s;
}

std::optional<std::string> id_in_name(std::string_view name) {
    // Fewer than 10 digits cannot be checked against an address, as for the recorder's own match.
    auto tail = core::recorder::id_tail(name);
    if (!tail || tail->size() < 10) return std::nullopt;
    return tail;
}

// The checks run from "can't tell" to "yes", and the first that applies decides. With the tail
// 0123456789, the public address AB0123456789 gives "yes" and AB0123456780 gives the last answer.
std::string id_check_words(const ScanRow& row) {
    const auto tail = id_in_name(row.name);
    if (!tail) return "no ID in the name: cannot check";
    if (row.address_type != "public") return "no: the address is not public";
    // The comparison is exact, so both sides must be upper case. A tail of 10 digits leaves the
    // first two of the address unchecked.
    if (row.address.size() == 12 && row.address.ends_with(*tail)) return "yes";
    return "no: the name's ID does not end the address";
}

}  // namespace velto::app::recorder_test
