// Asking the holder of a recorder to let go, letting go when another device asks, and the rows of
// the moving view (moving.h).
#include <algorithm>

#include "app/velto_connect/cards.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/moving.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/slots.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/runtime.h"
#include "core/recorder/switches.h"

namespace velto::app::velto_connect::moving {
namespace {

namespace vm = core::velto_move;
constexpr std::string_view kMoveAskLetGoTarget = "velto_windows_lib::velto_connect::flow";

// The lock ends before the page is told, because the page's answer to that event reads the same
// record under the same lock.
void ask_drop_phase(const MovingSides& s, const std::string& person, const std::string& id) {
    {
        auto lk = bind_to_person(person);
        state_record().ask_phase.erase(id);
    }
    if (s.changed) s.changed();
}

// Nobody stands in the way of a connect any more: the recorder counts as held nowhere and its row
// turns to connecting. That phase ends when a link comes up or when a presence answer no longer
// places the key elsewhere.
void ask_released(const MovingSides& s, const std::string& person, const std::string& id) {
    {
        auto lk = bind_to_person(person);
        state_record().where_by_recorder[id] = Where::Nowhere;
        state_record().holder_by_recorder.erase(id);
    }
    // Stays outside the block above, since set_ask_phase takes the state lock itself.
    set_ask_phase(s, person, id, kConnecting);
}

// The word of a device's record: its name when it is to be shown, else its kind.
void ask_device_words(const ClientRecord& device, MoveViewRow& row) {
    // Indexed by the numeric value of the device kind, so the words must keep the order of that
    // enum.
    static constexpr std::array<std::string_view, 6> kKinds = {"iphone",        "ipad", "android",
                                                               "androidTablet", "mac",  "windows"};
    const auto kind = static_cast<std::size_t>(device.kind);
    const bool other = device.kind == vm::DeviceKind::Other || kind >= kKinds.size();
    // A listed kind shows its name only when use_name is set and the name is not empty, else its
    // word, such as "ipad". Any other kind shows its name whenever it has one, else "device".
    if (other ? !device.name.empty() : device.use_name && !device.name.empty()) {
        row.device_name = device.name;
    } else {
        row.device_kind = std::string(other ? std::string_view("device") : kKinds[kind]);
    }
}

}  // namespace

// Blocks until the holder has answered, the deadline has passed or the page has changed its
// person. Errors are returned only before a request is made; from then on each outcome is a word
// for the page, and the ask phase is set to match it.
std::expected<std::string, std::string> velto_move_ask(const MovingSides& s, const std::string& person,
                                                       std::string_view mac12) {
    // The ID is compared in upper case, so the page may send it in either case.
    const auto id = core::base::ascii_upper(mac12);
    const auto held = s.held(person);
    if (std::find(held.begin(), held.end(), id) == held.end()) return std::unexpected(std::string("not on this page"));
    {
        auto lk = bind_to_person(person);
        // Asking for the recorder ends an earlier let-go. If the entries stayed, view_rows would
        // name the device the key once went to instead of the present holder.
        state_record().letting_go.erase(id);
        state_record().letting_go_to.erase(id);
    }
    const auto client = s.client();
    if (!client) return std::unexpected(client.error());
    const auto identity = s.identity();
    if (!identity) return std::unexpected(std::string("no client id"));
    const std::string ids_asked[] = {id};
    // The forced fetch passes over the cached map, so a recorder the service learned of a moment
    // ago is found. When the fetch fails, the older map is used.
    const auto ids = device_ids_for(s, *client, person, ids_asked, true);
    const auto device = ids.find(id);
    // Returns before a phase is set, so there is nothing to take back.
    if (device == ids.end()) return std::string("unknown");

    // Set before the request goes out, so the page shows the move while this call blocks.
    set_ask_phase(s, person, id, kAsking);
    core::base::log_info(kMovingTarget, "Your velto: asking the holder to let go");
    using K = vm::MoveRequestState::Kind;
    const auto created =
        client->create_request(vm::request_body(identity->id, identity->name, device->second, true, {}));
    auto state = created ? vm::parse_request_state(created->status, created->body) : vm::MoveRequestState{};
    // Measured on the steady clock, so setting the PC's time neither shortens nor stretches the
    // wait.
    const auto deadline = s.clock->steady_now() + kAskDeadline;
    while (state.kind == K::Waiting) {
        // Looked at only between two waits, so a wait begun just before the deadline may run on
        // past it. A page that now belongs to another person, or to nobody, also ends the ask, and
        // the request is withdrawn so that it does not stay open at the service.
        if (s.clock->steady_now() >= deadline || s.page_person() != person) {
            client->cancel_request(state.request_id);
            state = {};
            break;
        }
        const auto polled = client->wait_request(state.request_id, kInboxWait);
        state = polled ? vm::parse_request_state(polled->status, polled->body) : vm::MoveRequestState{};
    }

    std::string word;
    switch (state.kind) {
        case K::Released: word = "released"; break;
        case K::NoHolder: word = "nobody"; break;
        case K::AlreadyHere: word = "alreadyHere"; break;
        // Both kinds of busy lead to the same phase; only the word tells the page that a recording
        // is the reason.
        case K::Busy: word = state.busy_reason == vm::BusyReason::Recording ? "busyRecording" : "busy"; break;
        case K::HolderAsleep: word = "asleep"; break;
        case K::Cancelled: word = "cancelled"; break;
        case K::NotFound: word = "off"; break;
        default: word = "unknown"; break;
    }
    core::base::log_info(kMovingTarget, "Your velto: the holder's answer: {}", word);
    // The first switch chose the word for the caller, this one the phase for the view. Released,
    // no holder and already here are treated alike, because in all three a connect may follow.
    switch (state.kind) {
        case K::Released:
        case K::NoHolder:
        case K::AlreadyHere: ask_released(s, person, id); break;
        case K::Busy: set_ask_phase(s, person, id, kHolderBusy); break;
        case K::HolderAsleep: set_ask_phase(s, person, id, kHolderAsleep); break;
        case K::NotFound: {
            {
                // Until that instant refresh and inbox_pass make no call to the service. The block
                // ends before the phase is dropped, which takes the same lock again.
                auto lk = bind_to_person(person);
                state_record().off_until = s.clock->system_now() + kOffFor;
            }
            ask_drop_phase(s, person, id);
            break;
        }
        default: ask_drop_phase(s, person, id); break;
    }
    // The poll then fetches the service's view at once instead of after the rest of its interval.
    raise_poll_wake();
    return word;
}

// The page's entry to the ask: the calling page, the connect switch and the person are checked
// first, and none of these refusals reaches the service.
std::expected<std::string, std::string> velto_move_ask(std::string_view webview, const state::AppState& state,
                                                       std::string_view mac12) {
    if (auto page = check_page(webview, state); !page) return std::unexpected(page.error());
    if (!core::recorder::RecorderSwitches::current().connects()) return std::unexpected(std::string(kNotAvailable));
    const auto person = page_person_tag(state);
    if (!person) return std::unexpected(std::string(kNotAvailable));
    return velto_move_ask(sides(state), *person, mac12);
}

void withdraw_handover_ask(const MovingSides& s) {
    std::optional<MovingWithKey> taken;
    {
        std::lock_guard lk(state_lock());
        // Taken and cleared in one step under the lock, so two callers cannot both withdraw the
        // same request. The mark is gone even when no client can be made to delete the request.
        taken = std::exchange(state_record().moving_with_key, std::nullopt);
    }
    if (!taken || !s.page_person()) return;
    const auto client = s.client();
    if (!client) return;
    client->cancel_request(taken->request_id);
}

// Lets the recorder go for another device in a fixed order: the let-go is noted, the import stops,
// the link ends, and only then is the request answered. An earlier answer could report the key as
// free while this PC still holds the link.
void let_go(const MovingSides& s, const ClientRecord& to, const std::string& person, const vm::MoveClient& client,
            const std::string& client_id, const std::string& recorder_id, const std::string& request_id) {
    if (s.page_person() != person) return;
    {
        auto lk = bind_to_person(person);
        auto& st = state_record();
        // The same request can arrive both through the inbox and with a presence answer; the
        // second arrival stops here. Only the latest answered request is remembered.
        if (st.last_answered_request == request_id) return;
        st.last_answered_request = request_id;
        // The time matters to refresh, which accepts "nowhere" as the end of a let-go only after
        // kLettingGoNowhere.
        st.letting_go[recorder_id] = s.clock->system_now();
        st.letting_go_to[recorder_id] = to;
        // Otherwise handle_request would still take the recorder for one linked a short while ago
        // and accept further requests for it.
        st.last_linked.erase(recorder_id);
    }
    s.stop_import();
    const auto linked = s.linked(person);
    // Only a known link to another recorder is spared. With A linked and B asked for, A's link
    // stays and the request for B is still answered; with no link known, the end steps run all the
    // same.
    if (!linked || *linked == recorder_id) {
        s.end_link(person, recorder_id);
        core::base::log_info(kMoveAskLetGoTarget, "Your velto: let go for another device of the person");
        s.after_let_go(person, recorder_id);
        if (s.changed) s.changed();
    }
    std::string word = "not taken";
    if (const auto answer = client.answer_request(request_id, client_id)) {
        if (answer->status == 200) {
            word = "sent";
        } else if (answer->status == 404 && vm::answer_error_code(answer->body) == "request_gone") {
            word = "the other device gave up";
            auto lk = bind_to_person(person);
            // The other device no longer waits, so the recorder must not be shown as let go to it.
            // After any other failure the entries stay until a presence answer settles them.
            state_record().letting_go.erase(recorder_id);
            state_record().letting_go_to.erase(recorder_id);
        }
    }
    core::base::log_info(kMovingTarget, "Your velto: answered another device's request ({})", word);
    raise_poll_wake();
    if (s.changed) s.changed();
}

// Handles both orders of giving and asking. When the request is here already, it is taken and
// answered now. When the key was given first, the time is noted, and handle_request lets go as
// soon as the request arrives, if that is within kGivenBeforeAsked.
void let_go_after_give(const MovingSides& s, const std::string& person, const std::string& recorder_id) {
    std::optional<GiveRequest> taken;
    {
        auto lk = bind_to_person(person);
        auto& st = state_record();
        auto& request = st.give_request;
        if (request && request->recorder_id == recorder_id) {
            // Moved out under the lock, so one give answers the request once.
            taken = std::move(*request);
            request.reset();
        } else {
            st.given_before_asked[recorder_id] = s.clock->system_now();
        }
    }
    if (!taken) {
        core::base::log_info(kMovingTarget, "Your velto: the key was given before the other device's request came in");
        return;
    }
    const auto client = s.client();
    const auto identity = s.identity ? s.identity() : std::nullopt;
    // The request has left the slot by now; if the service still lists it, a later poll puts it
    // back.
    if (!client || !identity) {
        core::base::log_info(kMovingTarget, "Your velto: the given key's request is left unanswered (no move service)");
        return;
    }
    let_go(s, taken->to, person, *client, identity->id, recorder_id, taken->request_id);
}

void install_give_let_go() {
    flow::change_link_up_hooks([](flow::LinkUpHooks& h) {
        h.let_go_after_give = [](const std::string& person, const std::string& recorder_id) {
            const auto app = flow::application();
            // Held for the whole call, because the functions made by sides refer to this state.
            const auto state = app ? app->state().try_get<state::AppState>() : nullptr;
            if (state) let_go_after_give(sides(*state), person, recorder_id);
        };
    });
}

// Works out the rows from the record alone and takes no lock; the caller keeps the state lock
// while it runs. A recorder with nothing to tell gets no row, so the result can be shorter than
// the list of IDs.
std::vector<MoveViewRow> view_rows(std::span<const std::string> recorder_ids, const MovingState& st,
                                   const std::optional<std::string>& linked) {
    std::vector<MoveViewRow> rows;
    for (const auto& id : recorder_ids) {
        MoveViewRow row{id, {}, {}, {}};
        const bool is_linked = linked && *linked == id;
        // A live link outweighs the service's word that the key was replaced.
        if (st.not_current.contains(id) && !is_linked) {
            row.state = "keyReplaced";
            row.device_kind = "device";
            rows.push_back(std::move(row));
            continue;
        }
        if (is_linked) {
            if (st.give_request && st.give_request->recorder_id == id) {
                row.state = "keyWanted";
                ask_device_words(st.give_request->to, row);
                rows.push_back(std::move(row));
            }
            continue;
        }
        const auto where = st.where_by_recorder.find(id);
        const bool elsewhere = where != st.where_by_recorder.end() && where->second == Where::Elsewhere;
        const auto phase = st.ask_phase.find(id);
        // Without an ask only a recorder held elsewhere is shown: as "letGo" when this PC gave it
        // up, as "elsewhere" otherwise.
        if (phase == st.ask_phase.end()) {
            if (!elsewhere) continue;
            row.state = st.letting_go.contains(id) ? "letGo" : "elsewhere";
        } else if (phase->second == kAsking) {
            row.state = "moving";
        } else if (phase->second == kConnecting) {
            row.state = "connecting";
        } else if (phase->second == kHolderAsleep && elsewhere) {
            // Asleep and busy describe a holder, so they are shown only while the key is still
            // elsewhere. Moving and connecting need no such test.
            row.state = "asleep";
        } else if (phase->second == kHolderBusy && elsewhere) {
            row.state = "busy";
        } else {
            continue;
        }
        // The device this PC let the key go to comes before the holder the service named, which
        // may date from an earlier answer.
        if (const auto to = st.letting_go_to.find(id); to != st.letting_go_to.end() && st.letting_go.contains(id))
            ask_device_words(to->second, row);
        else if (const auto holder = st.holder_by_recorder.find(id); holder != st.holder_by_recorder.end())
            ask_device_words(holder->second, row);
        else
            row.device_kind = "device";
        rows.push_back(std::move(row));
    }
    return rows;
}

// Both device fields are present in each item, with null for the one not used, and no rows give an
// empty array.
platform::Json move_state_json(std::span<const MoveViewRow> rows) {
    auto out = platform::Json::array();
    for (const auto& row : rows) {
        platform::Json item;
        item["mac12"] = row.mac12;
        item["state"] = row.state;
        item["deviceKind"] = row.device_kind ? platform::Json(*row.device_kind) : platform::Json(nullptr);
        item["deviceName"] = row.device_name ? platform::Json(*row.device_name) : platform::Json(nullptr);
        out.push_back(std::move(item));
    }
    return out;
}

platform::Json velto_move_state(const MovingSides& s, const std::string& person, bool fresh) {
    // The refresh and the two lookups come before the lock is taken: refresh locks the same
    // record, and the mutex cannot be taken twice by one thread.
    if (fresh) refresh(s, person);
    const auto linked = s.linked(person);
    const auto held = s.held(person);
    auto lk = bind_to_person(person);
    const auto& st = state_record();
    auto rows = view_rows(held, st, linked);
    // Added on its own, since the recorder of a running hand-over need not be among those this PC
    // holds a key for.
    if (st.moving_with_key) {
        MoveViewRow row{st.moving_with_key->recorder_id, "movingWithKey", {}, {}};
        if (st.moving_with_key->holder)
            ask_device_words(*st.moving_with_key->holder, row);
        else
            row.device_kind = "device";
        rows.push_back(std::move(row));
    }
    return move_state_json(rows);
}

std::expected<platform::Json, std::string> velto_move_state(std::string_view webview, const state::AppState& state,
                                                            bool fresh) {
    if (auto page = check_page(webview, state); !page) return std::unexpected(page.error());
    if (!core::recorder::RecorderSwitches::current().connects()) return std::unexpected(std::string(kNotAvailable));
    const auto person = page_person_tag(state);
    // Nobody on the page is an empty view here, not an error as it is for the ask.
    if (!person) return platform::Json::array();
    return velto_move_state(sides(state), *person, fresh);
}

}  // namespace velto::app::velto_connect::moving
