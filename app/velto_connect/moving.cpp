/*
 * Keeps this PC's view of a person's recorders in step with the move service and answers other
 * devices that want one. Two background tasks drive it: the poll reports the keys held here and
 * writes the service's answer into the moving state, while the inbox waits for a request to
 * arrive. Both pass requests to handle_request, which lets the recorder go or leaves the decision
 * to the person. Work on one person's state goes through bind_to_person, which starts an empty
 * record when the person changes. The state lock is released before each call to the service, so
 * the page's person is checked again after long steps.
 */
#include "app/velto_connect/moving.h"

#include <algorithm>
#include <set>

#include "app/signin/presence.h"
#include "app/state/runtime.h"
#include "app/velto_connect/cards.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/slots.h"
#include "core/base/ascii.h"
#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/runtime.h"
#include "core/base/stop.h"
#include "core/base/unicode.h"
#include "core/base/utf8.h"
#include "core/recorder/let_go.h"
#include "core/recorder/session.h"
#include "core/recorder/switches.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/key_store.h"
#include "platform/random.h"

namespace velto::app::velto_connect::moving {
namespace {

namespace vm = core::velto_move;
namespace rk = core::recorder_keys;
using namespace std::chrono_literals;

constexpr std::string_view kMovingProvenUnread =
    "Your velto: the list of keys seen working on this PC could not be read; it is read again next time";
constexpr std::string_view kMovingProvenUnwritten =
    "Your velto: the list of keys seen working on this PC could not be written";

core::base::Waker& moving_poll_waker() {
    static core::base::Waker waker;
    return waker;
}

// The proven list's cache loaded (the caller holds its lock); false while the file cannot be read.
bool moving_proven_loaded(signin::ProvenListCache& cache, const std::filesystem::path& data_folder) {
    if (cache.loaded) return true;
    auto text = core::base::read_file(data_folder / vm::kProvenFile);
    // A missing file is an empty list, but a file that cannot be read leaves the cache unloaded.
    // Callers then change nothing, so the unread list is not overwritten with an empty one.
    if (!text && text.error().kind != core::base::ReadFailure::Missing) {
        core::base::log_warn(kMovingTarget, "{}", kMovingProvenUnread);
        return false;
    }
    cache.list = text ? vm::parse_proven_file(*text) : vm::ProvenList{};
    cache.loaded = true;
    return true;
}

// A failed write is only logged. The cache keeps the change, and the next write carries it along.
void moving_proven_write(const signin::ProvenListCache& cache, const std::filesystem::path& data_folder) {
    if (!signin::write_durable(data_folder / vm::kProvenFile, vm::proven_file_text(cache.list)))
        core::base::log_warn(kMovingTarget, "{}", kMovingProvenUnwritten);
}

// The elapsed time since the instant; none when the instant lies ahead.
std::optional<std::chrono::system_clock::duration> moving_elapsed(std::chrono::system_clock::time_point now,
                                                                  std::chrono::system_clock::time_point then) {
    // The wall clock can be set back. Each caller decides what no age means: a link counts as
    // recent, while a key given early counts as too old.
    if (then > now) return std::nullopt;
    return now - then;
}

bool moving_contains(std::span<const std::string> ids, std::string_view id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The last link seen and whose it was, kept for the moments when the link check cannot tell.
struct MovingLinkedMemory {
    std::mutex mu;
    std::optional<std::pair<std::string, std::string>> last;  // person, recorder
};
MovingLinkedMemory& moving_linked_memory() {
    static MovingLinkedMemory memory;
    return memory;
}

std::optional<std::string> moving_confirmed_fingerprint(const state::AppState& state, const std::string& person,
                                                        const std::string& recorder_id) {
    auto store = flow::key_store(state);
    auto listing = rk::key_store::list_keys_for(store.store(), person, recorder_id);
    if (!listing) return std::nullopt;
    // An entry counts only when it is confirmed, carries this very recorder ID and holds a
    // readable key. Anything else gives no fingerprint, as does a store that cannot be listed.
    for (const auto& key : *listing)
        if (key.kind == rk::key_store::ListedKey::Kind::Confirmed && key.id == recorder_id &&
            key.key.state == rk::owner_key::ItemKey::State::Key)
            return rk::key_fingerprint_hex(key.key.key);
    return std::nullopt;
}

void moving_emit_link_changed() {
    if (const auto app = flow::application()) app->emit_to(kYourVeltoLabel, kLinkChanged, platform::Json(nullptr));
}

}  // namespace

// Wakes the poll task out of its wait, so its next refresh starts now rather than at the end of
// the interval.
void raise_poll_wake() {
    poll_wakes().fetch_add(1);
    moving_poll_waker().notify();
}

// Returns with the state lock held, and the caller's scope decides how long. It must end before
// anything that binds again is called, as the mutex is not recursive. When the record belongs to
// somebody else or to nobody, it is emptied first and only the poll interval carries over, so one
// person's recorders never show up for another.
std::unique_lock<std::mutex> bind_to_person(std::string_view person) {
    std::unique_lock lk(state_lock());
    auto& st = state_record();
    if (!st.person || *st.person != person) {
        MovingState fresh;
        fresh.person = std::string(person);
        fresh.poll_interval = st.poll_interval;
        st = std::move(fresh);
    }
    return lk;
}

// Names a person only while the page, the session and the connect switch agree and no sign-out
// runs. It is asked again before steps with an effect, so a change of person stops work already
// under way.
std::optional<std::string> page_person_tag(const state::AppState& state) {
    if (!core::recorder::RecorderSwitches::current().connects()) return std::nullopt;
    const auto page = page_person();
    if (!page || !state.session || state.sign_out_running.load()) return std::nullopt;
    const auto user = state.session->signed_in_user();
    if (!user || user->id != *page) return std::nullopt;
    return flow::signed_in_person_tag(state);
}

// True when the recorder is in not_current, the set refresh fills from the service's word that the
// key reported from here is no longer the current one.
bool has_recorder(std::string_view recorder_id) {
    std::lock_guard lk(state_lock());
    return state_record().not_current.contains(std::string(recorder_id));
}

// Asks the session for the link and remembers the answer, so a session that is busy does not look
// like a lost link.
std::optional<std::string> linked_recorder_id(const std::string& person) {
    const auto link = core::recorder::RecorderSession::flow().check_link(person);
    auto& memory = moving_linked_memory();
    std::lock_guard lk(memory.mu);
    using K = core::recorder::LinkCheck::Kind;
    if (link.kind == K::Linked) {
        memory.last = {person, link.recorder_id};
        return link.recorder_id;
    }
    // After Linked with A, a busy check still gives A for the same person. Any other result clears
    // the memory, so a busy check after that gives none.
    if (link.kind == K::Busy && memory.last && memory.last->first == person) return memory.last->second;
    memory.last.reset();
    return std::nullopt;
}

void remember_linked(const std::string& person, const std::string& recorder_id) {
    auto& memory = moving_linked_memory();
    std::lock_guard lk(memory.mu);
    memory.last = {person, recorder_id};
}

// Gives the same id on each start as long as the file holds one. Text that is not a version 4 UUID
// counts as no id, and a new one is made and written before it is used.
std::optional<ClientIdentity> client_identity(const std::filesystem::path& data_folder,
                                              const platform::Environment& env,
                                              const std::function<bool(std::span<std::uint8_t, 16>)>& random) {
    const auto file = data_folder / vm::kClientFile;
    std::optional<std::string> id;
    if (auto text = core::base::read_file(file)) {
        const std::string trimmed(core::base::trim_white(*text));
        if (vm::is_uuid_v4(trimmed)) id = trimmed;
    }
    if (!id) {
        std::array<std::uint8_t, 16> bytes{};
        const bool got = random ? random(bytes)
                                : platform::system_random().fill(std::as_writable_bytes(std::span(bytes))).has_value();
        // Without random bytes no id is made: the array is still all zeros, and an id built from
        // it would not be unique to this PC.
        if (!got) return std::nullopt;
        auto made = vm::new_client_id(bytes);
        // Written whole or not at all: a torn file would make this PC a stranger to the service.
        if (!signin::write_durable(file, made)) return std::nullopt;
        id = std::move(made);
    }
    ClientIdentity identity{std::move(*id), {}};
    // The name only describes the PC, so the identity is valid without it. A value that is not
    // valid UTF-8 is left out.
    if (auto name = env.get("COMPUTERNAME"); name && core::base::is_valid_utf8(*name)) identity.name = std::move(*name);
    return identity;
}

// Binds the steps of this module to the running app. Several of the functions hold a reference to
// the state, so the result must not outlive it.
MovingSides sides(const state::AppState& state) {
    MovingSides s;
    s.clock = &state::command_runtime().clock();
    s.data_folder = state.data_folder;
    s.page_person = [&state] { return page_person_tag(state); };
    s.held = [&state](const std::string& person) { return flow::recorders_on_pc(state, person); };
    s.fingerprint = [&state](const std::string& person, const std::string& id) {
        return moving_confirmed_fingerprint(state, person, id);
    };
    s.linked = [](const std::string& person) { return linked_recorder_id(person); };
    s.client = [&state] { return flow::move_client(state); };
    s.identity = [&state] { return client_identity(state.data_folder, platform::system_environment()); };
    s.changed = [] { moving_emit_link_changed(); };
    s.stop_import = [] {
        core::recorder::velto_import::link_gone().set(true);
        flow::link_up_hooks().import_let_go();
    };
    s.end_link = [](const std::string& person, const std::string&) {
        // The reconnect is told before the link is ended; in the other order it could see the link
        // drop and take it up again.
        flow::link_up_hooks().forget_reconnect("");
        core::recorder::RecorderSession::flow().disconnect(person, core::recorder::silent_reporter());
    };
    s.after_let_go = [&state](const std::string&, const std::string&) {
        const auto hooks = flow::link_up_hooks();
        hooks.wake_status_report();
        // The mark goes up before the main action is recomputed, which reads it and then makes
        // Connect velto the main action.
        flow::let_go_mark().store(true);
        flow::refresh_main_action(state);
        // The reconnect starts again for the recorder; it waits while the key is elsewhere.
        hooks.start_reconnect();
    };
    return s;
}

// Gives the map from recorder ID to the service's device id, fetched again when it is older than
// kDevicesFresh or when forced. A failed fetch gives the map as it was. An ID can be missing from
// the result, so callers look each one up and pass over those not found.
std::map<std::string, std::string> device_ids_for(const MovingSides& s, const vm::MoveClient& client,
                                                  const std::string& person, std::span<const std::string> recorder_ids,
                                                  bool force) {
    {
        auto lk = bind_to_person(person);
        const auto& st = state_record();
        if (!force && st.devices_fetched_at) {
            const auto now = s.clock->steady_now();
            if (*st.devices_fetched_at > now || now - *st.devices_fetched_at < kDevicesFresh) return st.device_ids;
        }
    }
    // No lock is held during the call, so the record is bound afresh afterwards.
    const auto answer = client.list_devices();
    auto lk = bind_to_person(person);
    auto& st = state_record();
    if (!answer) return st.device_ids;
    std::vector<std::string> asked;
    // Recorder IDs are compared exactly, so they are brought to the upper case used elsewhere.
    for (const auto& id : recorder_ids) asked.push_back(core::base::ascii_upper(id));
    if (const auto read = vm::parse_devices_answer(answer->status, answer->body, asked)) {
        st.devices_fetched_at = s.clock->steady_now();
        st.device_ids = vm::merge_device_map(st.device_ids, asked, *read);
    }
    return st.device_ids;
}

void set_ask_phase(const MovingSides& s, const std::string& person, const std::string& recorder_id,
                   std::string_view phase) {
    {
        auto lk = bind_to_person(person);
        state_record().ask_phase[recorder_id] = std::string(phase);
    }
    if (s.changed) s.changed();
}

// No result can mean that the list has no entry or that it could not be read; callers treat both
// as not proven.
std::optional<std::string> proven_fingerprint(const std::filesystem::path& data_folder, std::string_view person,
                                              std::string_view recorder_id) {
    auto& cache = signin::proven_list_cache();
    std::lock_guard lk(cache.mu);
    if (!moving_proven_loaded(cache, data_folder)) return std::nullopt;
    return vm::proven_lookup(cache.list, person, recorder_id);
}

void note_proven(const MovingSides& s, const std::string& person, const std::string& recorder_id) {
    // Looked up before the cache is locked, so the key store is not read while others wait for the
    // list.
    const auto fingerprint = s.fingerprint(person, recorder_id);
    if (!fingerprint) return;
    auto& cache = signin::proven_list_cache();
    std::lock_guard lk(cache.mu);
    // The file is written only when the list changed; refresh comes here on each round with a
    // link, mostly with a fingerprint already noted.
    if (!moving_proven_loaded(cache, s.data_folder) || !vm::proven_add(cache.list, person, recorder_id, *fingerprint))
        return;
    moving_proven_write(cache, s.data_folder);
}

// Turns a forgotten recorder's proven entry into an owed one: the service has yet to hear that
// this PC no longer holds the key. Writing it at once lets the debt outlast a restart, and the
// wake-up has it reported soon. The wake-up is raised even when the list did not change.
void note_forgotten(const std::filesystem::path& data_folder, std::string_view person, std::string_view recorder_id) {
    {
        auto& cache = signin::proven_list_cache();
        std::lock_guard lk(cache.mu);
        if (moving_proven_loaded(cache, data_folder) && vm::proven_to_owed(cache.list, person, recorder_id))
            moving_proven_write(cache, data_folder);
    }
    raise_poll_wake();
}

void refresh(const state::AppState& state, const std::string& person) { refresh(sides(state), person); }

// One full round with the service: settle which recorders are owed, report them and the held ones,
// write the answer into the moving state, then handle the requests that came with it. A round that
// cannot finish returns early, and the owed entries stay for the next one.
void refresh(const MovingSides& s, const std::string& person) {
    if (s.page_person() != person) return;
    {
        auto lk = bind_to_person(person);
        const auto& off = state_record().off_until;
        if (off && s.clock->system_now() < *off) return;
    }
    // Lets one holder of this lock talk to the service at a time. The wait for it can be long, so
    // the person is checked again right after.
    std::unique_lock call(signin::move_call_lock());
    if (s.page_person() != person) return;
    const auto held = s.held(person);

    // Owed recorders held here again are owed no more; the others are reported as let go.
    std::vector<std::string> owed_elsewhere;
    {
        auto& cache = signin::proven_list_cache();
        std::lock_guard lk(cache.mu);
        if (moving_proven_loaded(cache, s.data_folder)) {
            bool changed = false;
            for (auto it = cache.list.owed.begin(); it != cache.list.owed.end();) {
                if (it->first != person) {
                    ++it;
                } else if (moving_contains(held, it->second)) {
                    // Erasing gives the next position, so only the other two branches step
                    // forward.
                    it = cache.list.owed.erase(it);
                    changed = true;
                } else {
                    owed_elsewhere.push_back(it->second);
                    ++it;
                }
            }
            if (changed) moving_proven_write(cache, s.data_folder);
        }
    }
    if (held.empty() && owed_elsewhere.empty()) return;
    const auto client = s.client();
    const auto identity = s.identity();
    if (!client || !identity) return;

    std::vector<std::string> asked = held;
    asked.insert(asked.end(), owed_elsewhere.begin(), owed_elsewhere.end());
    const auto ids = device_ids_for(s, *client, person, asked, false);
    const auto linked = s.linked(person);
    // Fetching the device ids may have taken a while; if the page changed hands meanwhile, nothing
    // is reported for the earlier person.
    if (s.page_person() != person) return;
    if (linked) {
        {
            auto lk = bind_to_person(person);
            state_record().last_linked[*linked] = s.clock->system_now();
        }
        // A live link shows that the key works. Noting it before the entries are built lets this
        // same report already say that the key is here.
        if (moving_contains(held, *linked)) note_proven(s, person, *linked);
    }
    std::set<std::string> not_current;
    {
        auto lk = bind_to_person(person);
        // Copied, so the key store and the proven list are read below without holding the state
        // lock.
        not_current = state_record().not_current;
    }

    std::vector<vm::PresenceEntry> entries;
    // Owed recorders go first and carry neither a fingerprint nor a link. When the list is cut to
    // its limit, held recorders drop out before them: with room for N entries and two owed, N - 2
    // held ones remain.
    for (const auto& id : owed_elsewhere)
        if (const auto it = ids.find(id); it != ids.end()) entries.push_back(vm::presence_entry(it->second));
    for (const auto& id : held) {
        const auto it = ids.find(id);
        if (it == ids.end()) continue;
        auto entry = vm::presence_entry(it->second);
        entry.key_fingerprint = s.fingerprint(person, id);
        entry.connected = linked && *linked == id;
        const auto proven = entry.key_fingerprint ? proven_fingerprint(s.data_folder, person, id) : std::nullopt;
        // The key counts as here only when it is the very one seen working and the service has not
        // called it replaced. A held key F2 with F1 proven is reported with its fingerprint but
        // not as a key held.
        entry.has_key =
            entry.key_fingerprint && !not_current.contains(id) && proven && *proven == *entry.key_fingerprint;
        entries.push_back(std::move(entry));
    }
    if (entries.size() > vm::kPresenceEntriesSent) entries.resize(vm::kPresenceEntriesSent);
    // Collects the owed recorders that are really in the report. One without a device id, or one
    // cut off by the limit, remains owed.
    std::vector<std::string> reported_owed;
    for (const auto& id : owed_elsewhere) {
        const auto it = ids.find(id);
        if (it != ids.end() && std::any_of(entries.begin(), entries.end(),
                                           [&](const vm::PresenceEntry& e) { return e.device_id == it->second; }))
            reported_owed.push_back(id);
    }
    const auto body = vm::presence_body(identity->id, identity->name, entries);
    if (!body) return;
    const auto answer = client->report_presence(*body);
    // Without an answer the earlier view stays; a short loss of the network does not empty the
    // page.
    if (!answer) return;
    const auto reading = vm::parse_presence_answer(answer->status, answer->body);

    std::vector<vm::MoveRequestInfo> requests;
    {
        auto lk = bind_to_person(person);
        auto& st = state_record();
        const auto now = s.clock->system_now();
        using RK = vm::PresenceReading::Kind;
        // The service does not offer the move: asking pauses, and what was learned from it is
        // cleared so that the page shows no stale holders. The link times and the device ids stay.
        if (reading.kind == RK::NotFound) {
            st.off_until = now + kOffFor;
            st.where_by_recorder.clear();
            st.holder_by_recorder.clear();
            st.letting_go.clear();
            st.letting_go_to.clear();
            st.ask_phase.clear();
            st.not_current.clear();
        } else if (reading.kind == RK::Answer) {
            const auto poll = reading.answer.poll_seconds;
            // Only 10 to 3600 seconds is accepted, both ends included. An answer of 10 gives ten
            // seconds; 9 or 3601 gives kDefaultPoll.
            st.poll_interval = poll >= 10 && poll <= 3600 ? std::chrono::seconds(poll) : kDefaultPoll;
            for (const auto& entry : reading.answer.veltos) {
                const auto found = std::find_if(ids.begin(), ids.end(),
                                                [&](const auto& pair) { return pair.second == entry.device_id; });
                // The answer names device ids, so the recorder is found by searching the map
                // backwards. Entries for owed recorders end here, as only held ones have a place
                // in the view.
                if (found == ids.end() || !moving_contains(held, found->first)) continue;
                const auto& id = found->first;
                if (const auto going = st.letting_go.find(id); going != st.letting_go.end()) {
                    const auto age = moving_elapsed(now, going->second);
                    // "Here" ends a let-go at once. "Nowhere" is also what the service says before
                    // the other device has taken the key, so it counts only after
                    // kLettingGoNowhere. "Elsewhere" keeps the entry, and so does a clock that was
                    // set back.
                    if (entry.where == vm::KeyPlace::Here ||
                        (entry.where == vm::KeyPlace::Nowhere && age && *age >= kLettingGoNowhere)) {
                        st.letting_go.erase(going);
                        st.letting_go_to.erase(id);
                    }
                }
                // The other device gave up or asked anew, so the person is no longer shown the old
                // request. A new one is put in its place by handle_request below.
                if (st.give_request && st.give_request->recorder_id == id &&
                    (!entry.request || entry.request->request_id != st.give_request->request_id))
                    st.give_request.reset();
                // An ask is pointless once nobody else holds the key.
                if (entry.where != vm::KeyPlace::Elsewhere) st.ask_phase.erase(id);
                // When the service says nothing about the key, the earlier verdict stands.
                if (entry.key_current) {
                    if (*entry.key_current)
                        st.not_current.erase(id);
                    else
                        st.not_current.insert(id);
                }
                st.where_by_recorder[id] = entry.where == vm::KeyPlace::Here        ? Where::Here
                                           : entry.where == vm::KeyPlace::Elsewhere ? Where::Elsewhere
                                                                                    : Where::Nowhere;
                if (entry.holder)
                    st.holder_by_recorder[id] = *entry.holder;
                else
                    st.holder_by_recorder.erase(id);
                // Gathered for later, since handle_request takes the state lock itself and may
                // call the service.
                if (entry.request) requests.push_back(*entry.request);
            }
        }
    }
    // A debt is struck off only once the service has answered the report that carried it; after a
    // failure it is reported again.
    if (reading.kind == vm::PresenceReading::Kind::Answer && !reported_owed.empty()) {
        auto& cache = signin::proven_list_cache();
        std::lock_guard lk(cache.mu);
        if (moving_proven_loaded(cache, s.data_folder)) {
            bool changed = false;
            // The removal stands before the "or" so that it runs for each recorder. The other way
            // round, the first success would skip the rest.
            for (const auto& id : reported_owed) changed = vm::owed_remove(cache.list, person, id) || changed;
            if (changed) moving_proven_write(cache, s.data_folder);
        }
    }
    // Released first, because ending a link and answering a request can take time and another
    // report need not wait for that.
    call.unlock();
    for (const auto& request : requests) handle_request(s, request, person, *client, *identity);
    if (s.changed) s.changed();
}

// Decides what another device's request means here. It is ignored unless the recorder is linked or
// was a short while ago. If the other device needs no key, the recorder is let go at once; if it
// needs one, the person must give it, unless that was done already.
void handle_request(const MovingSides& s, const vm::MoveRequestInfo& request, const std::string& person,
                    const vm::MoveClient& client, const ClientIdentity& identity) {
    if (s.page_person() != person) return;
    std::optional<std::string> id;
    {
        auto lk = bind_to_person(person);
        // The request carries the service's device id; one that matches no known recorder is
        // dropped.
        for (const auto& [recorder, device] : state_record().device_ids)
            if (device == request.device_id) {
                id = recorder;
                break;
            }
    }
    if (!id) return;
    const auto linked = s.linked(person);
    bool recent = false;
    {
        auto lk = bind_to_person(person);
        const auto& last = state_record().last_linked;
        if (const auto it = last.find(*id); it != last.end()) {
            const auto age = moving_elapsed(s.clock->system_now(), it->second);
            // A link that broke less than kRecentLink ago still counts, so a short drop does not
            // leave the other device without an answer. A link time ahead of the clock counts as
            // recent too.
            recent = !age || *age < kRecentLink;
        }
    }
    if ((!linked || *linked != *id) && !recent) return;
    if (request.key_needed) {
        // The person gave the key here already: the request it answers is let go at once.
        bool given = false;
        {
            auto lk = bind_to_person(person);
            auto& early = state_record().given_before_asked;
            if (const auto it = early.find(*id); it != early.end()) {
                const auto age = moving_elapsed(s.clock->system_now(), it->second);
                given = age && *age < kGivenBeforeAsked;
                // Used up whether or not it was still in time, so one give never answers two
                // requests. An entry that is too old leads to asking the person again.
                early.erase(it);
            }
        }
        if (given) {
            let_go(s, request.to, person, client, identity.id, *id, request.request_id);
            return;
        }
        const GiveRequest give{*id, request.request_id, request.to};
        bool changed = false;
        {
            auto lk = bind_to_person(person);
            auto& slot = state_record().give_request;
            // Each poll brings an open request again, and only a different one is stored and
            // shown. There is one slot, so a newer request takes the place of the older.
            if (slot != give) {
                slot = give;
                changed = true;
            }
        }
        if (!changed) return;
        core::base::log_info(kMovingTarget,
                             "Your velto: another device asks for the key, the person gives it on this PC");
        if (s.changed) s.changed();
        return;
    }
    let_go(s, request.to, person, client, identity.id, *id, request.request_id);
}

// Waits once for a request and returns the extra pause before the next pass. Zero means going on
// after the usual short pause; kInboxFailPause is for times when asking again soon would bring
// nothing.
std::chrono::seconds inbox_pass(const MovingSides& s, core::base::StopToken stop) {
    const auto person = s.page_person();
    if (!person) return 0s;
    const auto linked = s.linked(*person);
    bool paused = false;
    bool recent = false;
    {
        auto lk = bind_to_person(*person);
        auto& st = state_record();
        const auto now = s.clock->system_now();
        // Moved forward on each pass while the link is up, so the recent time counts from when the
        // link was last seen, not from when it began.
        if (linked) st.last_linked[*linked] = now;
        paused = st.off_until && now < *st.off_until;
        for (const auto& [id, at] : st.last_linked) {
            const auto age = moving_elapsed(now, at);
            if (!age || *age < kRecentLink) recent = true;
        }
    }
    // With no recorder linked now or recently there is nothing another device could ask of this
    // PC, so the service is left alone.
    if (paused || !(linked || recent)) return kInboxFailPause;
    const auto client = s.client();
    const auto identity = s.identity();
    if (!client || !identity) return 0s;
    // The long wait for a request ends with the run: a quit does not wait on it.
    const auto answer = client->inbox(identity->id, kInboxWait, stop);
    if (stop.stop_requested()) return 0s;
    if (!answer) return kInboxFailPause;
    // Zero is enough here: the next pass finds off_until set and takes the longer pause itself.
    if (answer->status == 404) {
        auto lk = bind_to_person(*person);
        state_record().off_until = s.clock->system_now() + kOffFor;
        return 0s;
    }
    if (const auto request = vm::parse_request_answer(answer->status, answer->body)) {
        handle_request(s, *request, *person, *client, *identity);
        auto lk = bind_to_person(*person);
        // While a request waits for the person, the service could return the same one at once; the
        // pause keeps that from becoming a busy loop.
        return state_record().give_request ? kInboxFailPause : 0s;
    }
    // The wait ended without a request, which is the normal case, so the next one may start
    // directly.
    if (answer->status == 200 || answer->status == 204) return 0s;
    return kInboxFailPause;
}

namespace {

std::shared_ptr<state::AppState> moving_app_state() {
    const auto app = flow::application();
    return app ? app->state().try_get<state::AppState>() : nullptr;
}

void moving_poll_task(core::base::Clock& clock, core::base::StopToken stop) {
    auto& waker = moving_poll_waker();
    // The wait ends when the version differs from this one. It is read again after each wait and
    // before the refresh, so a wake-up raised during a refresh ends the next wait at once instead
    // of being lost.
    auto seen = waker.version();
    while (!stop.stop_requested()) {
        std::chrono::seconds interval = kDefaultPoll;
        {
            // Read on each turn, since the last answer may have changed it. The lock is taken
            // directly because no person is known yet and binding could empty the record.
            std::lock_guard lk(state_lock());
            if (state_record().poll_interval) interval = *state_record().poll_interval;
        }
        (void)waker.wait_until(clock, clock.steady_now() + interval, seen, stop);
        seen = waker.version();
        if (stop.stop_requested()) return;
        const auto state = moving_app_state();
        // The app may not be up yet; the task then tries again after another interval.
        if (!state) continue;
        if (const auto person = page_person_tag(*state)) refresh(*state, *person);
    }
}

// Runs apart from the poll, because a pass can hold its thread for the whole long wait. A sleep
// cut short by the end of the run leaves the loop.
void moving_inbox_watch(core::base::Clock& clock, core::base::StopToken stop) {
    while (!stop.stop_requested()) {
        if (!clock.sleep_for(kInboxPause, stop)) return;
        const auto state = moving_app_state();
        if (!state) continue;
        const auto pause = inbox_pass(sides(*state), stop);
        if (pause > 0s && !clock.sleep_for(pause, stop)) return;
    }
}

}  // namespace

void start_tasks() {
    // Later calls do nothing, so there is one poll and one inbox however often this is called.
    // Both end through the run time's ending token.
    static std::once_flag once;
    std::call_once(once, [] {
        auto& runtime = state::command_runtime();
        (void)runtime.spawn_blocking([&runtime] { moving_poll_task(runtime.clock(), runtime.ending()); });
        (void)runtime.spawn_blocking([&runtime] { moving_inbox_watch(runtime.clock(), runtime.ending()); });
    });
}

}  // namespace velto::app::velto_connect::moving
