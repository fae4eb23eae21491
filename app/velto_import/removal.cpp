#include "app/velto_import/removal.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

#include "app/errors/error_kinds.h"
#include "app/velto_import/hold_points.h"
#include "app/velto_import/listing.h"
#include "app/velto_import/rows.h"
#include "app/velto_import/switches.h"
#include "app/velto_import/task.h"
#include "core/base/log.h"
#include "core/recorder/let_go.h"
#include "core/recorder/session.h"
#include "core/recorder_keys/item_name.h"
#include "core/service/helpers.h"
#include "core/service/send.h"
#include "core/store/file_ops.h"
#include "core/velto_import/files.h"
#include "core/velto_import/removal_decisions.h"
#include "core/velto_import/saved_answer.h"
#include "core/velto_import/service_errors.h"
#include "platform/local_time.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;
namespace rec = core::recorder;
namespace svc = core::service;

std::atomic<std::uint64_t>& last_look_record() {
    static std::atomic<std::uint64_t> at{0};
    return at;
}

std::filesystem::path leaving_path(const state::AppState& state, std::string_view user_id) {
    return vi::import_folder(state.data_folder, user_id) / std::string(vi::kLeavingFile);
}

std::optional<std::string> person_signed_in(const state::AppState& state) {
    if (!state.session) return std::nullopt;
    auto user = state.session->signed_in_user();
    if (!user) return std::nullopt;
    return user->id;
}

bool link_gone_now() { return rec::velto_import::link_gone().receiver().value(); }

// Under the import file lock: a fresh read of the list, the change, and a write only when the
// change says it changed something. A list that does not read is not written.
void change_leaving(const std::filesystem::path& path, const std::function<bool(std::vector<vi::Waiting>&)>& change) {
    std::lock_guard lk(vi::file_lock());
    auto& ops = core::store::real_file_ops();
    auto list = vi::read_waiting(ops, path);
    if (!list || !change(*list)) return;
    if (auto ec = vi::Waiting::write_list(ops, path, *list))
        core::base::log_warn(kImportTarget,
                             "velto import: the list of recordings that may leave the velto could not be saved ({})",
                             kind_words(ec));
}

errors::DeleteOutcome logged_form(rec::DeleteOutcome o) {
    using D = errors::DeleteOutcome;
    switch (o) {
        case rec::DeleteOutcome::Taken: return D::Taken;
        case rec::DeleteOutcome::Refused: return D::Refused;
        case rec::DeleteOutcome::Unanswered: return D::Unanswered;
        case rec::DeleteOutcome::NotInStandby: return D::NotInStandby;
        case rec::DeleteOutcome::NotSent: break;
    }
    return D::NotSent;
}

std::uint8_t switch_byte(AccountSwitch s) {
    if (s == AccountSwitch::On) return 1;
    return s == AccountSwitch::Off ? 0 : 2;
}

struct LookCounts {
    std::uint64_t waiting = 0, asked = 0, taken = 0, gone = 0, kept = 0, dropped = 0;
};

// An entry that can never leave: it leaves the list (no look asks about it again, and the remove
// question no longer counts it), and its row, while there is one, says why the file stays.
void drop_for_good(platform::App& app, const state::AppState& state, const std::string& user_id,
                   const std::filesystem::path& path, const vi::Waiting& entry, std::string_view why) {
    change_leaving(path, [&](std::vector<vi::Waiting>& list) {
        const auto before = list.size();
        std::erase_if(list, [&](const vi::Waiting& w) { return !differs_from_key(w, entry); });
        return list.size() != before;
    });
    (void)change_row(app, state, user_id, vi::row_id(entry.owner, entry.mac12, entry.dir, entry.name),
                     [why](vi::Row& row, std::uint64_t) {
                         if (row.state == vi::RowState::Saved) row.stays = std::string(why);
                     });
    core::base::log_info(kImportTarget,
                         "velto import: a recording stays on the velto for good ({}); it is not asked "
                         "about again",
                         why);
}

}  // namespace

std::uint64_t last_look_ms() { return last_look_record().load(); }
void forget_last_look() { last_look_record().store(0); }

namespace {

using ListedNames = std::set<std::pair<std::string, std::string>>;
std::mutex g_listed_mu;
// Recorder ID (12 hex digits) to the folder and file names it listed last.
std::map<std::string, ListedNames>& listed_names() {
    static auto* names = new std::map<std::string, ListedNames>();
    return *names;
}
// Recorder ID to the listing's number of each file it listed last.
std::map<std::string, std::map<std::pair<std::string, std::string>, std::uint32_t>>& listed_seconds() {
    static auto* seconds = new std::map<std::string, std::map<std::pair<std::string, std::string>, std::uint32_t>>();
    return *seconds;
}
// Recorder ID to its last few listings in this run, the newest last.
constexpr std::size_t kListingsKept = 3;
std::map<std::string, std::vector<ListedNames>>& recent_listings() {
    static auto* listings = new std::map<std::string, std::vector<ListedNames>>();
    return *listings;
}

}  // namespace

void note_listing(std::string_view recorder_id, const std::vector<core::recorder::FileEntry>& files) {
    const auto id = vi::mac12(recorder_id);
    if (!id) return;
    ListedNames names;
    std::map<std::pair<std::string, std::string>, std::uint32_t> seconds;
    for (const auto& f : files) {
        names.emplace(f.dir, f.name);
        seconds[{f.dir, f.name}] = f.seconds;
    }
    std::lock_guard lk(g_listed_mu);
    listed_seconds()[*id] = std::move(seconds);
    auto& recent = recent_listings()[*id];
    recent.push_back(names);
    if (recent.size() > kListingsKept) recent.erase(recent.begin());
    listed_names()[*id] = std::move(names);
}

void forget_listings() {
    std::lock_guard lk(g_listed_mu);
    listed_names().clear();
    listed_seconds().clear();
    recent_listings().clear();
}

bool listed_in_this_run(std::string_view recorder_id) {
    const auto id = vi::mac12(recorder_id);
    if (!id) return false;
    std::lock_guard lk(g_listed_mu);
    return listed_names().contains(*id);
}

std::optional<std::uint32_t> last_listed_seconds(std::string_view recorder_id, const std::string& dir,
                                                 const std::string& name) {
    const auto id = vi::mac12(recorder_id);
    if (!id) return std::nullopt;
    std::lock_guard lk(g_listed_mu);
    const auto it = listed_seconds().find(*id);
    if (it == listed_seconds().end()) return std::nullopt;
    const auto file = it->second.find({dir, name});
    if (file == it->second.end()) return std::nullopt;
    return file->second;
}

bool unlisted_lately(std::string_view recorder_id, const std::string& dir, const std::string& name) {
    const auto id = vi::mac12(recorder_id);
    if (!id) return false;
    std::lock_guard lk(g_listed_mu);
    const auto it = recent_listings().find(*id);
    if (it == recent_listings().end() || it->second.size() < kListingsKept) return false;
    return std::none_of(it->second.begin(), it->second.end(), [&](const ListedNames& names) {
        return names.contains({dir, name});
    });
}

std::uint64_t leaving_count(const state::AppState& state, std::string_view user_id) {
    std::lock_guard lk(vi::file_lock());
    auto list = vi::read_waiting(core::store::real_file_ops(), leaving_path(state, user_id));
    if (!list) return 0;
    // A recording counts once, and only while its recorder still lists it: one deleted on the
    // recorder (or already taken off by another device) no longer waits to leave it.
    std::set<std::tuple<std::string, std::string, std::string>> counted;
    std::lock_guard names_lk(g_listed_mu);
    std::uint64_t n = 0;
    for (const auto& w : *list) {
        if (w.owner != user_id || !counted.emplace(w.mac12, w.dir, w.name).second) continue;
        const auto names = listed_names().find(w.mac12);
        if (names != listed_names().end() && !names->second.contains({w.dir, w.name})) continue;
        ++n;
    }
    return n;
}

vi::Stamp stamp_in_five_minutes(std::chrono::system_clock::time_point now) {
    const auto civil = platform::local_civil_time(now + std::chrono::seconds(300));
    if (!civil) return {};
    return vi::Stamp{static_cast<std::int32_t>(civil->year),    static_cast<std::uint32_t>(civil->month),
                     static_cast<std::uint32_t>(civil->day),    static_cast<std::uint32_t>(civil->hour),
                     static_cast<std::uint32_t>(civil->minute), static_cast<std::uint32_t>(civil->second)};
}

vi::Stamp stamp_in_five_minutes() { return stamp_in_five_minutes(std::chrono::system_clock::now()); }

bool differs_from_key(const vi::Waiting& entry, const vi::Waiting& key) {
    return entry.owner != key.owner || entry.mac12 != key.mac12 || entry.dir != key.dir || entry.name != key.name ||
           entry.sha256 != key.sha256;
}

void removal_pass(platform::App& app, const state::AppState& state, const std::string& user_id,
                  rec::RecorderSession& session, const rec::RecorderSwitches& switches) {
    std::lock_guard import_held(import_lock());
    const auto path = leaving_path(state, user_id);
    std::vector<vi::Waiting> mine;
    {
        std::lock_guard lk(vi::file_lock());
        auto list = vi::read_waiting(core::store::real_file_ops(), path);
        if (list)
            for (auto& w : *list)
                if (w.owner == user_id) mine.push_back(std::move(w));
    }

    // The first gate: everything that can be known without the service.
    const auto last_look = last_look_record().load();
    vi::RemovalGate gate;
    gate.switches = {switches.import, switches.import_upload};
    gate.pass_person = user_id;
    gate.signed_in = person_signed_in(state);
    gate.let_go = link_gone_now();
    gate.something_waits = !mine.empty();
    gate.answered = vi::read_json_flag(core::store::real_file_ops(), vi::import_folder(state.data_folder, user_id) /
                                                                         std::string(vi::kLeavingAnsweredFile))
                        ? 1
                        : 0;
    if (last_look != 0) gate.last_look_ms = last_look;
    gate.now_ms = import_now_ms();
    gate.remove_off_pending = remove_off_pending().load();
    gate.account_switch = 1;
    gate.consent = 1;
    if (vi::may_remove_now(gate) != vi::RemovalBlock::NotBound) return;

    const auto tag = core::recorder_keys::person_tag(user_id);
    const auto link = session.check_link(tag);
    if (link.kind != rec::LinkCheck::Kind::Linked) return;
    const auto recorder = vi::mac12(link.recorder_id);
    if (!recorder) return;
    std::vector<vi::Waiting> here;
    for (auto& w : mine)
        if (w.mac12 == *recorder) here.push_back(std::move(w));
    if (here.empty()) return;

    // From here the look counts for the spacing, whatever happens next.
    last_look_record().exchange(std::max<std::uint64_t>(gate.now_ms, 1));
    const auto token = state.session ? state.session->token_for_user(user_id) : std::nullopt;
    if (!token || !state.api) return;
    const auto* in = &state;
    const auto devices =
        until_link_gone<std::optional<svc::DeviceList>>([in, t = *token] { return device_list(*in, t); });
    if (!devices) return;
    const auto match = vi::device_for_recorder(*devices, *recorder);
    const auto workspace = match.kind == vi::DeviceMatch::Kind::Found ? match.workspace : std::nullopt;
    const auto account = until_link_gone<AccountSwitch>(
        [in, t = *token, workspace] { return remove_once_saved_switch(*in, t, workspace); });
    if (!account) return;
    const auto client = std::make_shared<const svc::ApiClient>(state.api->with_workspace_opt(workspace));
    const auto consent = until_link_gone<std::uint8_t>([client, t = *token]() -> std::uint8_t {
        auto answer = client->processing_consent(t);
        if (!answer) return 2;
        return answer->second.state == "active" ? 1 : 0;
    });
    if (!consent) return;

    // The second gate, on what the service said.
    gate.signed_in = person_signed_in(state);
    gate.let_go = link_gone_now();
    gate.now_ms = import_now_ms();
    gate.remove_off_pending = remove_off_pending().load();
    gate.account_switch = switch_byte(*account);
    gate.consent = *consent;
    gate.device = match;
    gate.device_id = vi::server_device_id(*devices, *recorder);
    if (const auto block = vi::may_remove_now(gate)) {
        if (*block != vi::RemovalBlock::TooSoon && *block != vi::RemovalBlock::NothingWaits)
            core::base::log_info(kImportTarget, "velto import: nothing leaves the velto now ({})",
                                 vi::removal_block_name(*block));
        return;
    }

    // What the account holds of this recorder.
    const auto held = race_link_gone<std::expected<nlohmann::ordered_json, svc::ApiError>>(
        [client, t = *token, id = *gate.device_id] {
            auto req = client->request(
                "GET", client->url("/v1/devices/" + svc::encode_path_segment(id) + "/imported-files"), t);
            // The transport gives up soon after the look stops waiting.
            req.timeout(kHeldFilesWait + std::chrono::seconds(2));
            return client->send_json<nlohmann::ordered_json>(req);
        },
        kHeldFilesWait);
    if (held.let_go) return;
    if (!held.result) {
        core::base::log_info(kImportTarget,
                             "velto import: the server did not say what it holds in time: nothing leaves the velto");
        return;
    }
    const auto unclear =
        "velto import: the server's answer about the velto's recordings is not clear: nothing leaves "
        "the velto";
    if (!*held.result) {
        if (held.result->error().kind == svc::ApiError::Kind::Decode) {
            core::base::log_info(kImportTarget, "{}", unclear);
        } else {
            core::base::log_info(kImportTarget,
                                 "velto import: the server did not say what it holds ({}): nothing leaves the velto",
                                 vi::short_reason(held.result->error()));
        }
        return;
    }
    const auto answer = vi::read_saved_answer(**held.result);
    if (!answer) {
        core::base::log_info(kImportTarget, "{}", unclear);
        return;
    }
    if (answer->remove_once_saved != true || !answer->with_audio) {
        core::base::log_info(kImportTarget,
                             "velto import: the server's answer lets nothing leave the velto (the switch is off there, "
                             "or it reports no stored audio)");
        return;
    }

    auto* s = &session;
    const auto listing = until_link_gone<std::optional<std::vector<rec::FileEntry>>>(
        [s, tag] { return s->list_files(tag, rec::silent_reporter(), rec::ListingDetail::Summary); });
    if (!listing || !*listing) return;

    const auto compare_to = stamp_in_five_minutes();
    LookCounts n;
    n.waiting = here.size();
    // The entries whose counts this look changed: kept for the next look in one write at its end.
    std::vector<vi::Waiting> counted;
    for (const auto& entry : here) {
        const auto decision = vi::look_decision(vi::removal_check(entry, **listing, *answer, compare_to), entry);
        using K = vi::LookDecision::Kind;
        if (decision.kind == K::Gone) {
            change_leaving(path, [&](std::vector<vi::Waiting>& list) {
                const auto before = list.size();
                std::erase_if(list, [&](const vi::Waiting& w) { return !differs_from_key(w, entry); });
                return list.size() != before;
            });
            ++n.gone;
            continue;
        }
        if (decision.kind == K::Stays) {
            drop_for_good(app, state, user_id, path, entry, *decision.why);
            ++n.dropped;
            continue;
        }
        if (decision.entry.misses != entry.misses || decision.entry.unsettled != entry.unsettled)
            counted.push_back(decision.entry);
        if (decision.kind == K::Keep) {
            ++n.kept;
            continue;
        }
        if (n.asked >= kDeletesPerLook || link_gone_now() || remove_off_pending().load() ||
            person_signed_in(state) != user_id)
            break;
        ++n.asked;
        const auto outcome = session.delete_file(tag, entry.dir, entry.name, rec::silent_reporter());
        if (outcome == rec::DeleteOutcome::Taken) hold_for_test(kHoldAfterTaken);
        const bool count_sent = outcome == rec::DeleteOutcome::Taken || outcome == rec::DeleteOutcome::Unanswered;
        const bool to_end = outcome == rec::DeleteOutcome::Refused || outcome == rec::DeleteOutcome::Unanswered;
        if (count_sent || to_end)
            change_leaving(path, [&](std::vector<vi::Waiting>& list) {
                const auto it = std::find_if(list.begin(), list.end(),
                                             [&](const vi::Waiting& w) { return !differs_from_key(w, entry); });
                if (it == list.end()) return false;
                auto moved = *it;
                if (count_sent && moved.sent < UINT32_MAX) ++moved.sent;
                if (to_end) {
                    list.erase(it);
                    list.push_back(std::move(moved));
                } else {
                    *it = std::move(moved);
                }
                return true;
            });
        if (outcome == rec::DeleteOutcome::Taken) {
            ++n.taken;
            continue;
        }
        if (outcome == rec::DeleteOutcome::Unanswered) (void)session.clock().sleep_for(kAfterUnansweredDelete);
        errors::error_log::delete_not_through(logged_form(outcome));
        break;
    }
    if (!counted.empty())
        change_leaving(path, [&](std::vector<vi::Waiting>& list) {
            bool changed = false;
            for (const auto& c : counted) {
                const auto it = std::find_if(list.begin(), list.end(),
                                             [&](const vi::Waiting& w) { return !differs_from_key(w, c); });
                if (it == list.end()) continue;
                it->misses = c.misses;
                it->unsettled = c.unsettled;
                changed = true;
            }
            return changed;
        });
    core::base::log_info(
        kImportTarget,
        "velto import: a look at the velto: {} waiting, {} asked to leave, {} taken, {} gone, {} kept, "
        "{} never leave",
        n.waiting, n.asked, n.taken, n.gone, n.kept, n.dropped);
    if (n.taken > 0 || n.gone > 0 || n.dropped > 0) announce_rows(app, state);
}

}  // namespace velto::app::velto_import
