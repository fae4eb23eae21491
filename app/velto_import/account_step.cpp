#include "app/velto_import/account_step.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "app/velto_import/bar.h"
#include "app/velto_import/hold_points.h"
#include "app/velto_import/joined.h"
#include "app/velto_import/ledger.h"
#include "app/velto_import/removal.h"
#include "app/velto_import/results.h"
#include "core/base/log.h"
#include "core/desktop_signs/desktop_signs.h"
#include "core/service/records.h"
#include "core/service/send.h"
#include "core/store/file_ops.h"
#include "core/velto_import/decisions.h"
#include "core/velto_import/files.h"

namespace velto::app::velto_import {
namespace {

namespace vi = core::velto_import;
namespace svc = core::service;
constexpr std::string_view kTarget = "velto_windows_lib::velto_import";

std::mutex& account_hooks_lock() {
    static std::mutex mu;
    return mu;
}
ImportSignals& account_signals_slot() {
    static ImportSignals signals;
    return signals;
}

std::vector<vi::Row> read_all_rows(const state::AppState& state, std::string_view user_id) {
    return read_rows(state, std::string(user_id));
}

// The takes of the groups that have no row and can never come: the ledger holds their key (the
// person removed them, or this PC is done with them), or the recorder left them out of its last
// listings. A take's recorder and folder are those of another take of its group that has a row.
std::set<std::string> never_coming_takes(const state::AppState& state, std::string_view user_id,
                                         const std::vector<vi::TakeGroup>& groups, const std::vector<vi::Row>& rows) {
    std::set<std::string> gone;
    std::optional<vi::Ledger> ledger;
    bool ledger_read = false;
    for (const auto& g : groups) {
        const vi::Row* other = nullptr;
        std::vector<std::string> rowless;
        for (const auto& name : g.names) {
            const auto row = std::find_if(rows.begin(), rows.end(),
                                          [&](const vi::Row& r) { return r.owner == user_id && r.name == name; });
            if (row == rows.end())
                rowless.push_back(name);
            else if (!other)
                other = &*row;
        }
        if (!other || rowless.empty()) continue;
        if (!ledger_read) {
            ledger_read = true;
            if (auto read = vi::read_ledger(import_file_ops(), ledger_path(state, user_id))) ledger = std::move(*read);
        }
        for (const auto& name : rowless)
            if ((ledger && ledger->keys.contains(vi::take_key(user_id, other->mac12, other->dir, name))) ||
                unlisted_lately(other->mac12, other->dir, name))
                gone.insert(name);
    }
    return gone;
}

// A group whose takes are all saved (or can never come) is done: one a stop kept after the save goes now.
void drop_settled_groups(const state::AppState& state, std::string_view user_id, const std::vector<vi::Row>& rows) {
    std::lock_guard lk(vi::take_groups_lock());
    auto& ops = import_file_ops();
    const auto path = vi::import_folder(state.data_folder, user_id) / std::string(vi::kTakeGroupsFile);
    auto groups = vi::read_take_groups(ops, path);
    if (!groups) return;
    const auto open =
        vi::without_settled_groups(*groups, rows, user_id, never_coming_takes(state, user_id, *groups, rows));
    if (open.size() == groups->size()) return;
    if (auto ec = vi::TakeGroup::write_list(ops, path, open))
        core::base::log_warn(kTarget, "velto import: a saved recording's takes stay listed together ({})",
                             core::store::kind_name(ec));
    else {
        core::base::log_info(kTarget, "velto import: {} saved recording(s) no longer listed as takes",
                             groups->size() - open.size());
        hold_for_test(kHoldAfterSettledDrop);
    }
}

// The looks of one person's folder, linked or not: the clock at the last, and the time not yet
// added to the groups.
struct WaitClock {
    std::uint64_t last = 0;
    bool started = false;
    std::uint64_t unsaved = 0;
};
struct LinkedLooks {
    std::mutex mu;
    std::map<std::pair<std::filesystem::path, bool>, WaitClock> clocks;  // (folder, linked)
};
LinkedLooks& linked_looks() {
    static auto* looks = new LinkedLooks;  // passes may outlive main
    return *looks;
}

// Adds the time since the last look of its kind (a longer gap than kLinkedGapCountedMs counts as
// that much: the PC was closed, asleep, or the look of the other kind came between) to every
// group, once a minute of it gathered.
void count_wait(const state::AppState& state, std::string_view user_id, bool linked) {
    const auto folder = vi::import_folder(state.data_folder, user_id);
    const auto now = import_now_ms();
    std::uint64_t due = 0;
    {
        auto& l = linked_looks();
        std::lock_guard lk(l.mu);
        auto& c = l.clocks[{folder, linked}];
        if (c.started && now > c.last) c.unsaved += std::min(now - c.last, kLinkedGapCountedMs);
        c.started = true;
        c.last = now;
        if (c.unsaved < kLinkedTimeSavedEveryMs) return;
        due = std::exchange(c.unsaved, 0);
    }
    std::lock_guard lk(vi::take_groups_lock());
    auto& ops = import_file_ops();
    const auto path = folder / std::string(vi::kTakeGroupsFile);
    auto groups = vi::read_take_groups(ops, path);
    if (!groups || groups->empty()) return;
    for (auto& g : *groups) {
        auto& counted = linked ? g.waited_ms : g.alone_ms;
        counted = counted > std::numeric_limits<std::uint64_t>::max() - due ? std::numeric_limits<std::uint64_t>::max()
                                                                            : counted + due;
    }
    if (const auto ec = vi::TakeGroup::write_list(ops, path, *groups)) {
        core::base::log_warn(kTarget, "velto import: the time paused recordings waited could not be saved ({})",
                             core::store::kind_name(ec));
        auto& l = linked_looks();
        std::lock_guard again(l.mu);
        l.clocks[{folder, linked}].unsaved += due;
    }
}

}  // namespace

void count_linked_look(const state::AppState& state, std::string_view user_id) { count_wait(state, user_id, true); }

void count_time_alone(const state::AppState& state, std::string_view user_id) { count_wait(state, user_id, false); }

namespace {

std::optional<svc::DeviceList> fetch_device_list(const state::AppState& state, std::string_view token) {
    auto list = state.api->get<svc::DeviceList>(state.api->url("/v1/me/devices") + "?across=1", token);
    if (!list) {
        core::base::log_info(kTarget, "velto import: the account's devices were not read ({})",
                             vi::short_reason(list.error()));
        return std::nullopt;
    }
    return std::move(*list);
}

svc::ImportChannel channel_of_me(const state::AppState& state, std::string_view token) {
    auto me = state.api->me(token);
    if (!me) return svc::ImportChannel::RecorderUsb;
    const auto& caps = me->capabilities;
    return std::find(caps.begin(), caps.end(), "recordings.importChannelBle") != caps.end()
               ? svc::ImportChannel::RecorderBle
               : svc::ImportChannel::RecorderUsb;
}

// A device's workspace goes into a request header: one that is no plain id is not trusted, and
// the device counts as not known for now.
vi::DeviceMatch checked_match(vi::DeviceMatch match) {
    if (match.kind != vi::DeviceMatch::Kind::Found) return match;
    for (const auto* ws : {&match.workspace, &match.scope})
        if (*ws && !core::desktop_signs::is_plain_id(**ws)) {
            core::base::log_warn(kTarget,
                                 "velto import: the account names the recorder's workspace in a form that "
                                 "cannot be sent: its recordings wait");
            return vi::DeviceMatch{vi::DeviceMatch::Kind::Unknown, std::nullopt, std::nullopt};
        }
    return match;
}

vi::Consent consent_for(const state::AppState& state, const std::optional<std::string>& token,
                        const std::optional<std::string>& workspace,
                        std::map<std::optional<std::string>, vi::Consent>& cache) {
    if (auto hit = cache.find(workspace); hit != cache.end()) return hit->second;
    if (!token) return vi::Consent::Unknown;
    const auto client = workspace ? state.api->with_workspace(*workspace) : state.api->clone();
    auto answer = client.processing_consent(*token);
    const vi::Consent value = !answer                            ? vi::Consent::Unknown
                              : answer->second.state == "active" ? vi::Consent::Given
                                                                 : vi::Consent::NotGiven;
    cache[workspace] = value;
    return value;
}

}  // namespace

void set_import_signals(ImportSignals signals) {
    std::lock_guard lk(account_hooks_lock());
    account_signals_slot() = std::move(signals);
}

ImportSignals import_signals() {
    std::lock_guard lk(account_hooks_lock());
    return account_signals_slot();
}

void announce_rows_changed(platform::App& app) {
    if (const auto state = app.state().try_get<state::AppState>())
        announce_rows(app, *state);
    else
        app.emit_to(kHomeLabel, kImportChanged, nullptr);
}

bool is_retry_state(vi::RowState s) {
    using S = vi::RowState;
    return s == S::Queued || s == S::KeptOnPc || s == S::WaitsForInternet || s == S::WaitsForSignIn ||
           s == S::WaitsForConsent;
}

std::uint64_t retry_wait_ms(std::uint32_t attempts) {
    const std::uint64_t seconds = std::uint64_t{30} << std::min<std::uint32_t>(attempts, 10);
    return std::min<std::uint64_t>(seconds, 900) * 1000;
}

void put_in_state(vi::Row& row, vi::RowState to, std::uint64_t now) {
    if (row.state != to) {
        row.attempts = 0;
        row.next_try_ms = 0;
    }
    row.state = to;
    row.changed_ms = now;
    if (!is_retry_state(to)) return;
    const std::uint64_t wait = retry_wait_ms(row.attempts);
    row.next_try_ms =
        now > std::numeric_limits<std::uint64_t>::max() - wait ? std::numeric_limits<std::uint64_t>::max() : now + wait;
    if (row.attempts != std::numeric_limits<std::uint32_t>::max()) ++row.attempts;
}

bool change_row_on_disk(platform::App& app, const state::AppState& state, std::string_view user_id,
                        std::string_view row_id, const std::function<void(vi::Row&)>& change) {
    return change_row(app, state, std::string(user_id), std::string(row_id),
                      [&](vi::Row& row, std::uint64_t) { change(row); });
}

bool put_row_in_state(platform::App& app, const state::AppState& state, std::string_view user_id,
                      std::string_view row_id, vi::RowState to) {
    return change_row_on_disk(app, state, user_id, row_id,
                              [to](vi::Row& row) { put_in_state(row, to, import_now_ms()); });
}

void forget_row_and_copy(platform::App& app, const state::AppState& state, std::string_view user_id,
                         std::string_view row_id) {
    (void)forget_row(app, state, std::string(user_id), std::string(row_id));
}

std::vector<vi::Row> due_rows(const std::vector<vi::Row>& rows, std::string_view user_id, std::uint64_t now) {
    std::vector<vi::Row> due;
    for (const auto& r : rows) {
        if (r.owner != user_id) continue;
        // Uploads run only in this step, one step at a time: a row still uploading when a step
        // begins is one whose end did not reach the disk, and it goes up again now.
        if (r.state == vi::RowState::Uploading) {
            due.push_back(r);
            continue;
        }
        if (!is_retry_state(r.state)) continue;
        const bool waits = r.next_try_ms > now && r.next_try_ms - now <= kLongestRetryMs;
        if (!waits) due.push_back(r);
    }
    return due;
}

bool copy_again(platform::App& app, const state::AppState& state, std::string_view user_id, std::string_view row_id) {
    core::base::log_warn(kTarget,
                         "velto import: a kept copy does not read whole on this PC: it is copied again from the velto");
    return put_row_in_state(app, state, user_id, row_id, vi::RowState::WaitsForVelto);
}

std::optional<svc::SourceBytes> source_bytes_of(const RecorderBytes& recorder) {
    if (recorder.size == 0) return std::nullopt;
    return svc::SourceBytes{recorder.size, recorder.sha256};
}

bool fit_source_part(std::string_view text) {
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '!' && c <= '~' && c != '&'; });
}

std::optional<svc::SourceDevice> device_source_of(const std::optional<std::string>& serial, const vi::Row& row) {
    if (!serial || !fit_source_part(row.dir) || !fit_source_part(row.name)) return std::nullopt;
    return svc::SourceDevice{*serial, row.dir + "/" + row.name, {}};
}

void account_step(platform::App& app, const state::AppState& state, const std::string& user_id,
                  const core::recorder::RecorderSwitches& switches) {
    const std::uint64_t start = import_now_ms();
    const auto all_rows = read_all_rows(state, user_id);
    drop_settled_groups(state, user_id, all_rows);
    auto due = due_rows(all_rows, user_id, start);
    if (due.empty() || !switches.import_upload) return;
    // The rows' changes are held and saved every few seconds; the kept copies of saved rows go only
    // after that save, and a save that fails ends the step.
    RowsStep step(app, state, user_id);

    const auto token = state.session ? state.session->token_for_user(user_id) : std::nullopt;
    std::optional<svc::DeviceList> devices;
    auto channel = svc::ImportChannel::RecorderUsb;
    if (token) {
        devices = fetch_device_list(state, *token);
        channel = channel_of_me(state, *token);
    }
    std::stable_sort(due.begin(), due.end(), [](const vi::Row& a, const vi::Row& b) { return a.order < b.order; });
    // A paused recording whose group is not on the disk yet waits: its takes alone would become a
    // note each. The groups written now are read with the others.
    const auto held_back = takes_held_back(state.data_folder, user_id);
    std::vector<vi::TakeGroup> groups;
    {
        std::lock_guard lk(vi::take_groups_lock());
        auto read = vi::read_take_groups(core::store::real_file_ops(), vi::import_folder(state.data_folder, user_id) /
                                                                           std::string(vi::kTakeGroupsFile));
        if (read) groups = std::move(*read);
    }
    for (auto& g : groups) g.since_ms = import_time_from_disk(g.since_ms);

    std::map<std::optional<std::string>, vi::Consent> consents;
    std::set<std::string> handled;
    for (const auto& row : due) {
        if (step.save_due(kRowsSaveEveryMs) && !step.save()) {
            core::base::log_warn(kTarget, "velto import: a row change did not reach the disk: the uploads wait");
            return;
        }
        if (handled.contains(row.id)) continue;
        if (std::find(held_back.begin(), held_back.end(), row.name) != held_back.end()) continue;
        // A row taken up again from its kept copy lacks the listing's number its file needs to leave
        // the recorder once saved: it waits for this run's first listing of its recorder (which
        // gives it), for an hour at most, so that a recorder that never comes back strands nothing.
        if (!row.listed_seconds && !listed_in_this_run(row.mac12) &&
            import_now_ms() - std::min(import_now_ms(), row.changed_ms) < vi::kJoinWindowMs)
            continue;
        std::vector<vi::Row> act_on{row};
        bool joined = false;
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const vi::TakeGroup& g) {
            return std::find(g.names.begin(), g.names.end(), row.name) != g.names.end();
        });
        if (group != groups.end()) {
            const auto fresh = read_all_rows(state, user_id);
            const auto decision = vi::take_group_to_join(*group, fresh, user_id, import_now_ms(),
                                                         never_coming_takes(state, user_id, {*group}, fresh));
            if (decision.kind == vi::JoinDecision::Kind::Wait) continue;
            if (decision.kind == vi::JoinDecision::Kind::Join) {
                act_on.clear();
                for (const auto& id : decision.row_ids) {
                    handled.insert(id);
                    const auto it =
                        std::find_if(fresh.begin(), fresh.end(), [&](const vi::Row& r) { return r.id == id; });
                    if (it != fresh.end()) act_on.push_back(*it);
                }
                joined = true;
            }
        }
        const auto signed_in = state.session ? state.session->signed_in_user() : std::nullopt;
        const auto match = checked_match(vi::device_for_recorder(devices, row.mac12));
        const auto key = match.kind == vi::DeviceMatch::Kind::Found ? match.workspace : std::nullopt;
        const auto consent = consent_for(state, token, key, consents);
        const auto target =
            vi::upload_target(true, signed_in ? std::optional(signed_in->id) : std::nullopt, user_id, match, consent);
        if (const auto* refused = std::get_if<vi::RowState>(&target)) {
            for (const auto& r : act_on) put_row_in_state(app, state, user_id, r.id, *refused);
            continue;
        }
        if (act_on.empty()) continue;
        const auto& to = std::get<vi::ImportTarget>(target);
        const auto serial = vi::server_serial(devices, row.mac12);
        if (joined)
            upload_joined(app, state, user_id, *token, act_on, to, serial, channel);
        else
            upload_one(app, state, user_id, *token, act_on.front(), to, device_source_of(serial, act_on.front()),
                       channel);
    }
}

}  // namespace velto::app::velto_import
