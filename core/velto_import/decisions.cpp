/*
 * Works out each step of a recording's way from the recorder's listing to the account, using only
 * the lists and times passed in. device_for_recorder matches the recorder to an account device,
 * and plan_copies and upload_target take that match as one of their gates. Planning compares the
 * listing with the owner's rows first and the ledger second. The take functions judge a paused
 * recording's group through take_stands, so joining, holding and settling read a row the same way.
 * Group functions take the list by value and return the new one, while try_again_rows and
 * prune_finished_rows change the caller's rows in place.
 */
#include "core/velto_import/decisions.h"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <utility>

#include "core/base/unicode.h"
#include "core/recorder/wire.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/removal_decisions.h"

namespace velto::core::velto_import {
namespace {

// The guard matters because the type is unsigned: a row changed 1 ms after now would otherwise
// wrap to a huge age and be pruned as long expired.
std::uint64_t ms_since(std::uint64_t now, std::uint64_t t) { return now > t ? now - t : 0; }

// The devices of the list whose serial names the recorder.
std::vector<const service::ListedDevice*> devices_of(const service::DeviceList& list, std::string_view id) {
    std::vector<const service::ListedDevice*> out;
    // A device without a serial, or with one that yields no recorder ID, never matches. The
    // pointers refer into the list, so they hold only while it stays alive and unchanged.
    for (const auto& d : list.devices)
        if (d.serial && mac12(*d.serial) == id) out.push_back(&d);
    return out;
}

// The states in which take_stands counts a take as ready to join. Copying and Uploading are not
// among them, so a take in either still counts as one that may come.
bool waits_to_join(RowState s) {
    return s == RowState::Queued || s == RowState::KeptOnPc || s == RowState::WaitsForInternet ||
           s == RowState::WaitsForSignIn || s == RowState::WaitsForConsent;
}

}  // namespace

// Only one matching device gives a definite answer. No list, no recorder ID or two devices with
// the same ID all give Unknown, which upload_target turns into a wait, whereas NotListed and
// Deactivated end as NotOnAccount.
DeviceMatch device_for_recorder(const std::optional<service::DeviceList>& list, std::string_view recorder) {
    using K = DeviceMatch::Kind;
    const auto id = mac12(recorder);
    if (!list || !id) return {K::Unknown};
    const auto matches = devices_of(*list, *id);
    if (matches.empty()) return {K::NotListed};
    if (matches.size() > 1) return {K::Unknown};
    const auto& d = *matches[0];
    if (d.adminState && *d.adminState == "deactivated") return {K::Deactivated};
    // Without `across` the match carries no workspace, and the usable and destination fields are
    // not looked at.
    if (!list->across) return {K::Found};
    // Only an explicit false blocks the device; a missing value counts as usable.
    if (d.usableNow && !*d.usableNow) return {K::NotUsableNow};
    if (!d.destinationWorkspaceId || base::trim_white(*d.destinationWorkspaceId).empty()) return {K::Found};
    // A missing workspace or a missing personal flag counts as not personal, so the scope is then
    // the destination workspace.
    const bool personal = d.workspace && d.workspace->personal && *d.workspace->personal;
    return {K::Found, d.destinationWorkspaceId, personal ? std::nullopt : d.destinationWorkspaceId};
}

// Two or more matches are ambiguous, so they fall back to the recorder ID just as no match, no
// list or a blank serial does.
std::optional<std::string> server_serial(const std::optional<service::DeviceList>& list, std::string_view recorder) {
    const auto id = mac12(recorder);
    if (!id) return std::nullopt;
    if (!list) return id;
    const auto matches = devices_of(*list, *id);
    if (matches.size() == 1) {
        // The serial is present here, because devices_of keeps only devices that have one.
        const auto trimmed = base::trim_white(*matches[0]->serial);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return id;
}

// Unlike server_serial there is nothing to fall back on: no list, several matches, or a missing or
// blank id all give none.
std::optional<std::string> server_device_id(const std::optional<service::DeviceList>& list, std::string_view recorder) {
    const auto id = mac12(recorder);
    if (!id || !list) return std::nullopt;
    const auto matches = devices_of(*list, *id);
    if (matches.size() != 1 || !matches[0]->id) return std::nullopt;
    const auto trimmed = base::trim_white(*matches[0]->id);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

std::string_view skip_reason_name(SkipReason reason) {
    // Indexed by the enum's value, so the names must stay in the order of SkipReason and a new
    // reason needs its name at the same place.
    static constexpr std::array<std::string_view, 6> kNames = {
        "SwitchOff", "NotSignedIn", "NotConnected", "AutomaticOff", "AutomaticUnknown", "DestinationUnknown"};
    return kNames[static_cast<std::size_t>(reason)];
}

PlanWalk::PlanWalk(std::string_view owner_, std::string_view recorder_, const std::vector<ListedFile>& listing_,
                   const std::set<std::string>& ledger_, const std::vector<Row>& rows_)
    : owner(owner_), recorder(recorder_), listing(listing_), ledger(ledger_), rows(rows_) {
    // The index keys are views of the rows' own id strings and the values point at the rows, so
    // the rows must not be changed, moved or added to during the walk. emplace leaves an existing
    // key alone, which is why the first of two rows with one id wins.
    owned.reserve(rows.size());
    for (const auto& r : rows)
        if (r.owner == owner) owned.emplace(r.id, &r);
}

// Each call resumes where the last one stopped, because `next` moves on before the file is judged.
// With A new, B queued, C only in the ledger and D waiting for the recorder, the first call gives
// A, the second passes B and C and gives D, and the third gives none.
std::optional<ListedFile> next_file_to_plan(PlanWalk& walk) {
    while (walk.next < walk.listing.size()) {
        const auto& f = walk.listing[walk.next++];
        if (!recorder::wire::is_plain_entry_name(f.dir) || !recorder::wire::is_plain_entry_name(f.name)) continue;
        const auto row = walk.owned.find(row_id(walk.owner, walk.recorder, f.dir, f.name));
        if (row != walk.owned.end()) {
            if (row->second->state == RowState::WaitsForVelto) return f;
            // A row in any other state settles the file without a look at the ledger, so a stopped
            // or failed take is not copied again merely because it is still listed.
            continue;
        }
        if (!walk.ledger.contains(take_key(walk.owner, walk.recorder, f.dir, f.name))) return f;
    }
    return std::nullopt;
}

std::string listing_counts(std::string_view owner, std::string_view recorder, const std::vector<ListedFile>& listing,
                           const std::set<std::string>& ledger, const std::vector<Row>& rows) {
    // The walk is built only for its index of the owner's rows. It keeps a reference to this empty
    // listing, so the vector has to be declared before it and outlive it.
    const std::vector<ListedFile> none;
    PlanWalk walk(owner, recorder, none, ledger, rows);
    std::size_t fresh = 0;
    std::size_t done = 0;
    std::size_t refused = 0;
    // One counter for each RowState value, indexed by the state's number; a state numbered 14 or
    // higher would write past the end, so the size must grow with the enum.
    std::array<std::size_t, 14> states{};
    for (const auto& f : listing) {
        if (!recorder::wire::is_plain_entry_name(f.dir) || !recorder::wire::is_plain_entry_name(f.name)) {
            ++refused;
            continue;
        }
        const auto row = walk.owned.find(row_id(owner, recorder, f.dir, f.name));
        if (row != walk.owned.end())
            ++states[static_cast<std::size_t>(row->second->state)];
        else if (ledger.contains(take_key(owner, recorder, f.dir, f.name)))
            ++done;
        else
            ++fresh;
    }
    std::string out = std::to_string(listing.size()) + " recording(s)";
    // The first part that is not zero follows a colon and later ones a comma: three files, two new
    // and one refused, give "3 recording(s): 2 new, 1 refused". An empty listing gives just "0
    // recording(s)".
    const char* sep = ": ";
    const auto part = [&](std::size_t n, std::string_view what) {
        if (n == 0) return;
        out += sep;
        out += std::to_string(n);
        out += ' ';
        out += what;
        sep = ", ";
    };
    part(fresh, "new");
    for (std::size_t i = 0; i < states.size(); ++i) part(states[i], state_name(static_cast<RowState>(i)));
    part(done, "done");
    part(refused, "refused");
    return out;
}

std::vector<ListedFile> files_to_plan(std::string_view owner, std::string_view recorder,
                                      const std::vector<ListedFile>& listing, const std::set<std::string>& ledger,
                                      const std::vector<Row>& rows) {
    PlanWalk walk{owner, recorder, listing, ledger, rows};
    std::vector<ListedFile> out;
    while (auto file = next_file_to_plan(walk)) out.push_back(std::move(*file));
    return out;
}

// The checks run in a fixed order and the first that fails is the one reported: with the import
// off and nobody signed in, the answer is SwitchOff.
std::variant<std::vector<ListedFile>, SkipReason> plan_copies(const PlanInputs& in) {
    if (!in.switches.import) return SkipReason::SwitchOff;
    if (!in.user_id || in.user_id->empty()) return SkipReason::NotSignedIn;
    const auto id = in.recorder ? mac12(*in.recorder) : std::nullopt;
    if (!id) return SkipReason::NotConnected;
    if (in.automatic == Automatic::Off) return SkipReason::AutomaticOff;
    if (in.automatic == Automatic::NotRead) return SkipReason::AutomaticUnknown;
    // An unknown device stops the copying only when uploads are on; copies that stay on this PC
    // need no destination.
    if (in.switches.import_upload && in.device.kind == DeviceMatch::Kind::Unknown)
        return SkipReason::DestinationUnknown;
    // Stand in for a null rows or ledger pointer, so that either one missing reads as empty. They
    // are static because the walk keeps references to what it is given.
    static const std::vector<Row> kNoRows;
    static const std::set<std::string> kNoKeys;
    auto files =
        files_to_plan(*in.user_id, *id, in.listing, in.ledger ? *in.ledger : kNoKeys, in.rows ? *in.rows : kNoRows);
    // unique removes only equal neighbours, so the sort has to come before it.
    std::stable_sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) {
        return std::tie(a.dir, a.name) < std::tie(b.dir, b.name);
    });
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

// The first obstacle found becomes the row's waiting state, and a target comes back only when none
// is left. Consent comes last, so a person is not asked for it while the account or the device
// still stands in the way.
std::variant<ImportTarget, RowState> upload_target(bool import_upload, const std::optional<std::string>& signed_in,
                                                   std::string_view user_id, const DeviceMatch& device,
                                                   Consent consent) {
    using K = DeviceMatch::Kind;
    if (!import_upload) return RowState::KeptOnPc;
    // The person signed in must be the row's owner; someone else's session leaves the row waiting
    // for its own.
    if (!signed_in || *signed_in != user_id) return RowState::WaitsForSignIn;
    if (device.kind == K::NotListed || device.kind == K::Deactivated) return RowState::NotOnAccount;
    // What remains here is Unknown or NotUsableNow, both treated as passing conditions and not as
    // a refusal.
    if (device.kind != K::Found) return RowState::WaitsForInternet;
    if (consent == Consent::NotGiven) return RowState::WaitsForConsent;
    if (consent == Consent::Unknown) return RowState::WaitsForInternet;
    return ImportTarget{device.workspace, device.scope};
}

std::optional<RowState> state_for_failure(const UploadFailure& failure) {
    using F = UploadFailure::Kind;
    switch (failure.kind) {
        case F::TryLater: return RowState::WaitsForInternet;
        case F::SignInAgain: return RowState::WaitsForSignIn;
        case F::NeedsConsent: return RowState::WaitsForConsent;
        case F::OverQuota: return RowState::QuotaReached;
        case F::Trashed: return std::nullopt;
        case F::Unusable: return RowState::Failed;
        // The service's code decides here. A refusal without a code, or with one not named below,
        // ends as Failed.
        case F::ServiceRefused: {
            const std::string code = failure.code.value_or("");
            if (code == "device_not_owned" || code == "take_key_not_owned" || code == "device_deactivated")
                return RowState::NotOnAccount;
            if (code == "recording_predates_claim") return RowState::BeforeYourTime;
            if (code == "recording_imported_elsewhere") return std::nullopt;
            return RowState::Failed;
        }
    }
    return RowState::Failed;
}

namespace {

enum class TakeStands : std::uint8_t { Saved, Ready, NeverComes, MayCome };

// Where one take of a group stands: saved, here and ready to go up, one that can never come (failed
// for good, or without a row and known to be gone: removed, or deleted on the recorder), or one that
// can still come (on its way, or stopped where Try again brings it back).
TakeStands take_stands(const Row* row, const std::string& name, const std::set<std::string>& never_coming) {
    // `never_coming` is consulted only for a take without a row; where a row exists, its state
    // decides even if the name is in the set.
    if (!row) return never_coming.contains(name) ? TakeStands::NeverComes : TakeStands::MayCome;
    if (row->state == RowState::Saved) return TakeStands::Saved;
    if (stays_unimported(row->stays)) return TakeStands::NeverComes;
    return waits_to_join(row->state) ? TakeStands::Ready : TakeStands::MayCome;
}

// Takes are matched by owner and name, and the first such row wins. The pointer refers into `rows`
// and is lost once that vector changes.
const Row* take_row(const std::vector<Row>& rows, std::string_view user_id, const std::string& name) {
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.owner == user_id && r.name == name; });
    return row == rows.end() ? nullptr : &*row;
}

}  // namespace

JoinDecision take_group_to_join(const TakeGroup& group, const std::vector<Row>& rows, std::string_view user_id,
                                std::uint64_t now, const std::set<std::string>& never_coming) {
    using K = JoinDecision::Kind;
    if (group.names.empty()) return {K::Alone};
    std::vector<std::string> ids;
    bool may_come = false;
    for (const auto& name : group.names) {
        const auto* row = take_row(rows, user_id, name);
        switch (take_stands(row, name, never_coming)) {
            case TakeStands::Ready:
                // Comparing first keeps the unsigned subtraction from wrapping. A next try 600,000
                // ms ahead makes the group wait, while one 1,000,000 ms ahead exceeds the 900,000
                // limit and the take counts as ready. This returns at once, so a pending retry
                // holds the group even when the windows below have run out.
                if (now < row->next_try_ms && row->next_try_ms - now <= kLongestRetryWaitMs) return {K::Wait};
                ids.push_back(row->id);
                break;
            case TakeStands::MayCome: may_come = true; break;
            case TakeStands::Saved:
            case TakeStands::NeverComes: break;
        }
    }
    // Takes that are all here join whatever time passed. Only a take that can still come is waited
    // for, and only for as long as this PC saw the recorder linked meanwhile: a PC closed or asleep,
    // or one whose velto runs a short while at a time, neither gives up early nor waits for good.
    // A recorder that never comes back is waited for as long as this PC ran velto without it. Once
    // the wait is over, the takes that are here still go up together, as one note.
    if (may_come && group.waited_ms < kJoinWindowMs && group.alone_ms < kAloneWindowMs) return {K::Wait};
    // Only ready takes are counted: of three, one saved and two ready give Join with two ids,
    // while one ready and one that never comes give Alone.
    if (ids.size() >= 2) return {K::Join, std::move(ids)};
    return {K::Alone};
}

bool held_for_its_takes(const Row& row, const std::vector<TakeGroup>& groups, const std::vector<Row>& rows,
                        std::uint64_t now) {
    if (row.state != RowState::Queued) return false;
    // The first group that names the take decides. Wait alone is not enough, since a retry time
    // also gives it; the second test makes sure that some take is really still to come. Both run
    // with an empty `never_coming`, so a take without a row counts as one that may come.
    for (const auto& g : groups)
        if (std::find(g.names.begin(), g.names.end(), row.name) != g.names.end())
            return take_group_to_join(g, rows, row.owner, now).kind == JoinDecision::Kind::Wait &&
                   std::any_of(g.names.begin(), g.names.end(), [&](const std::string& name) {
                       return take_stands(take_row(rows, row.owner, name), name, {}) == TakeStands::MayCome;
                   });
    return false;
}

std::vector<TakeGroup> without_settled_groups(std::vector<TakeGroup> groups, const std::vector<Row>& rows,
                                              std::string_view user_id, const std::set<std::string>& never_coming) {
    // all_of is true for an empty list, so the check for names keeps a group without any from
    // being dropped as settled.
    std::erase_if(groups, [&](const TakeGroup& g) {
        return !g.names.empty() && std::all_of(g.names.begin(), g.names.end(), [&](const std::string& name) {
            const auto stands = take_stands(take_row(rows, user_id, name), name, never_coming);
            return stands == TakeStands::Saved || stands == TakeStands::NeverComes;
        });
    });
    return groups;
}

// A group is identified by its first name, so the caller must pass the name that currently stands
// at the front.
std::vector<TakeGroup> drop_take_group(std::vector<TakeGroup> groups, std::string_view first_name) {
    std::erase_if(groups, [&](const TakeGroup& g) { return !g.names.empty() && g.names.front() == first_name; });
    return groups;
}

// Only the first name is looked up in the existing groups, and finding it leaves the list as it
// was, so adding the same group twice keeps its original time. New groups go to the back, so those
// cut from the front above the limit are the oldest.
std::vector<TakeGroup> add_take_group(std::vector<TakeGroup> groups, const std::vector<std::string>& names,
                                      std::uint64_t now) {
    if (names.size() < 2) return groups;
    for (const auto& g : groups)
        if (std::find(g.names.begin(), g.names.end(), names.front()) != g.names.end()) return groups;
    groups.push_back(TakeGroup{names, now});
    if (groups.size() > kMaxTakeGroups)
        groups.erase(groups.begin(), groups.begin() + static_cast<std::ptrdiff_t>(groups.size() - kMaxTakeGroups));
    return groups;
}

// A group of two that loses one name has nothing left to join, so it goes as a whole and the other
// take is then on its own.
std::vector<TakeGroup> drop_name_from_groups(std::vector<TakeGroup> groups, std::string_view name) {
    for (auto& g : groups) std::erase(g.names, std::string(name));
    std::erase_if(groups, [](const TakeGroup& g) { return g.names.size() < 2; });
    return groups;
}

// Returns false and changes nothing unless the named row belongs to the user, is stopped and is
// not one that stays unimported. On success the stopped takes of its group are taken up with it,
// so that they can still join as one note.
bool try_again_rows(std::vector<Row>& rows, const std::vector<TakeGroup>& groups, std::string_view user_id,
                    std::string_view id, std::uint64_t now) {
    const auto row =
        std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.owner == user_id && r.id == id; });
    if (row == rows.end() || !is_stopped(row->state) || stays_unimported(row->stays)) return false;
    std::vector<std::string> names{row->name};
    for (const auto& g : groups)
        if (std::find(g.names.begin(), g.names.end(), row->name) != g.names.end()) {
            names = g.names;
            break;
        }
    for (auto& r : rows) {
        if (r.owner != user_id || !is_stopped(r.state) || stays_unimported(r.stays)) continue;
        if (r.id != id && std::find(names.begin(), names.end(), r.name) == names.end()) continue;
        // WaitsForVelto is the state that next_file_to_plan picks up even when the take key is in
        // the ledger, so a take that could not be opened is copied afresh. The other stopped rows
        // go back to the queue.
        r.state = r.state == RowState::CouldNotOpen ? RowState::WaitsForVelto : RowState::Queued;
        r.attempts = 0;
        // Zero is never ahead of now, so take_group_to_join sees no retry wait left over from the
        // earlier attempts.
        r.next_try_ms = 0;
        r.changed_ms = now;
    }
    return true;
}

// A saved row goes once it is exactly 43,200,000 ms (12 hours) old. rows_for_view applies the same
// limit, so an expired row is hidden even before this has run.
void prune_finished_rows(std::vector<Row>& rows, std::uint64_t now) {
    std::erase_if(
        rows, [&](const Row& r) { return r.state == RowState::Saved && ms_since(now, r.changed_ms) >= kSavedKeptMs; });
}

std::vector<Row> rows_for_view(const std::vector<Row>& rows, const std::optional<std::string>& user_id,
                               const std::optional<std::string>& workspace, std::uint64_t now) {
    std::vector<Row> out;
    if (!user_id) return out;
    for (const auto& r : rows) {
        // Two absent workspaces are equal, so without a workspace only the rows that have none are
        // shown.
        if (r.owner != *user_id || r.workspace != workspace) continue;
        if (r.state == RowState::Saved && ms_since(now, r.changed_ms) >= kSavedKeptMs) continue;
        out.push_back(r);
    }
    std::stable_sort(out.begin(), out.end(), [](const Row& a, const Row& b) { return a.order < b.order; });
    // The takes of a paused recording that went up as one note are one row on the page: the first.
    std::set<std::string> notes;
    // insert reports false for a note already seen, which drops every later take of it. This must
    // follow the sort, or the row kept might not be the first in order. Saved rows without a
    // recording id all stay.
    std::erase_if(out, [&](const Row& r) {
        return r.state == RowState::Saved && r.recording_id && !notes.insert(*r.recording_id).second;
    });
    return out;
}

// Counts the current batch, not everything finished lately. With active rows started at 1,000,000
// and 1,050,000, the batch starts at 1,000,000; a recently finished row started at 900,000 counts
// (900,000 + 120,000 reaches it), one started at 800,000 does not, and the result is 1 done of 3.
std::optional<Progress> progress_of_rows(const std::vector<Row>& rows, std::string_view user_id, std::uint64_t now) {
    const auto recent_done = [&](const Row& r) {
        return (r.state == RowState::Saved || r.state == RowState::KeptOnPc) &&
               ms_since(now, r.changed_ms) < kProgressWindowMs;
    };
    std::uint32_t active = 0;
    std::optional<std::uint64_t> start;
    for (const auto& r : rows) {
        if (r.owner != user_id) continue;
        if (r.state == RowState::Copying || r.state == RowState::Queued || r.state == RowState::Uploading) {
            ++active;
            start = start ? std::min(*start, r.started_ms) : r.started_ms;
        }
    }
    // With nothing active, the batch is taken from the latest start among the recently finished
    // rows, so an earlier batch is left out of the final count.
    if (!active)
        for (const auto& r : rows)
            if (r.owner == user_id && recent_done(r)) start = start ? std::max(*start, r.started_ms) : r.started_ms;
    if (!start) return std::nullopt;
    std::uint32_t done = 0;
    for (const auto& r : rows)
        if (r.owner == user_id && recent_done(r) && r.started_ms + kProgressLeadMs >= *start) ++done;
    if (!active && !done) return std::nullopt;
    return Progress{done, active + done, active == 0};
}

}  // namespace velto::core::velto_import
