#include "app/velto_connect/handover.h"

#include <algorithm>
#include <atomic>

#include "app/velto_connect/auto.h"
#include "app/velto_connect/cards.h"
#include "app/velto_connect/connect.h"
#include "app/velto_connect/key_move.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/set_up.h"
#include "app/velto_connect/slots.h"
#include "core/base/ascii.h"
#include "core/base/crypto.h"
#include "core/base/encoding.h"
#include "core/base/log.h"
#include "core/handover/code.h"
#include "core/handover/envelope.h"
#include "core/handover/qr_rows.h"
#include "core/recorder_keys/key_store.h"
#include "core/recorder_keys/owner_key.h"
#include "core/recorder_keys/superseded.h"

namespace velto::app::velto_connect::handover {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::velto_connect::handover";
namespace ho = core::handover;
namespace rk = core::recorder_keys;
using Json = platform::Json;
using Slot = ho::ReceiveSession::Slot;

std::atomic<core::base::Clock*> g_clock{nullptr};

// Overwrites the text, its spare capacity included, with zero bytes.
void wipe_text(std::string& text) {
    text.resize(text.capacity());
    core::base::cleanse(text);
    text.clear();
}

HandoverView step_view(std::string_view step) {
    HandoverView view;
    view.step = std::string(step);
    return view;
}

std::string name_of(std::string_view address) {
    if (auto scanned = find_scanned(address)) return flow::display_name(*scanned);
    return flow::display_name(ScanResult{.address = std::string(address)});
}

std::optional<std::string_view> failure_step(ReceiveError failure) {
    switch (failure) {
        case ReceiveError::NoOpenRequest:
        case ReceiveError::Expired: return "expired";
        case ReceiveError::Closed: return "cancelled";
        case ReceiveError::WrongDigits: return "wrongDigits";
        default: return std::nullopt;
    }
}

LinkStatus failure_code(ReceiveError failure) {
    switch (failure) {
        case ReceiveError::Relay:
        case ReceiveError::NoRelay: return LinkStatus::Unreachable;
        case ReceiveError::NobodyOnPage:
        case ReceiveError::OtherPersonOnPage: return LinkStatus::SignedOut;
        default: return LinkStatus::NeedsHelp;
    }
}

std::expected<void, std::string> opening(std::string_view webview, const state::AppState& state, bool connect_on) {
    if (auto page = check_page(webview, state); !page) return page;
    if (!connect_on) return std::unexpected(std::string(kNotAvailable));
    return {};
}

// The fingerprint text of the first readable confirmed key this PC holds for the pair, and whether
// it is the handed-over key.
struct HeldKey {
    std::string fingerprint;
    bool same = false;
};
std::optional<HeldKey> held_key(rk::KeyStore& store, const std::string& person, const ho::ReceivedEntry& entry) {
    auto listing = rk::key_store::list_keys_for(store, person, entry.recorder_id);
    if (!listing) return std::nullopt;
    for (const auto& key : *listing) {
        if (key.kind != rk::key_store::ListedKey::Kind::Confirmed || key.id != entry.recorder_id ||
            key.key.state != rk::owner_key::ItemKey::State::Key)
            continue;
        auto fingerprint = rk::superseded::key_fingerprint_text(key.key.key);
        if (!fingerprint) return std::nullopt;
        return HeldKey{*fingerprint, core::base::constant_time_equal(key.key.key.view(), entry.key.view())};
    }
    return std::nullopt;
}

// A key the server records for a recorder this PC holds another key for becomes the key here
// (under a new key generation; the key held before stays, marked replaced).
void adopt_server_keys(HandoverSession& session, const std::vector<ho::ReceivedEntry>& entries) {
    for (const auto& entry : entries) {
        const auto held = held_key(session.filing().keys.store(), session.person(), entry);
        if (!held || held->same) continue;
        const auto handed = rk::superseded::key_fingerprint_text(entry.key);
        if (!handed) continue;
        const auto recorded = flow::server_fingerprint(session.filing(), entry.recorder_id);
        if (!recorded || *recorded != *handed) continue;
        std::string text = core::base::hex_lower(entry.key.view());
        (void)flow::file_handed_over_key(session.filing(), session.person(), entry.recorder_id, held->fingerprint,
                                         *recorded, text);
        core::base::cleanse(text);
    }
}

// The receive side's digits step on the parked answer: the filed keys, or why not.
std::expected<ho::ReceivedKeys, ReceiveError> digits_step(HandoverSession& session, const std::string& digits,
                                                          const std::optional<std::string>& person) {
    auto& receive = session.receive();
    auto record = receive.with_slot([](Slot& slot) -> std::optional<ho::HandoverRecord> {
        auto* parked = std::get_if<ho::ReceiveSession::AwaitingDigits>(&slot);
        if (!parked) return std::nullopt;
        auto taken = std::move(parked->record);
        slot = ho::ReceiveSession::Checking{};
        return taken;
    });
    if (!record) return std::unexpected(ReceiveError::NoOpenRequest);
    using Out = std::expected<ho::ReceivedKeys, ReceiveError>;
    auto end = [&](ReceiveError e) {
        return ho::receive::end_and_clear(receive, std::move(*record), Out(std::unexpected(e)));
    };
    if (clock().steady_now() >= session.deadline()) return end(ReceiveError::Expired);
    if (!person) return end(ReceiveError::NobodyOnPage);
    if (*person != session.person()) return end(ReceiveError::OtherPersonOnPage);
    if (!record->state || !record->request) return end(ReceiveError::NotThisRequest);
    auto entries = ho::receive::check_digits(*record->state, digits, *record->request);
    if (!entries)
        return end(entries.error() == ho::DigitsError::Mismatch ? ReceiveError::WrongDigits
                                                                : ReceiveError::NotThisRequest);
    adopt_server_keys(session, *entries);
    auto filed = ho::receive::file_received_key(session.conflicts(), std::move(*entries), session.person());
    if (!filed)
        return end(filed.error() == ho::FilingError::ConflictNotMarked ? ReceiveError::ConflictNotMarked
                                                                       : ReceiveError::FilingNotListed);
    return ho::receive::end_and_clear(receive, std::move(*record), Out(std::move(*filed)));
}

}  // namespace

HandoverView::~HandoverView() {
    if (code) wipe_text(*code);
}

Json view_json(const HandoverView& view) {
    Json j = Json::object();
    j["step"] = view.step;
    j["code"] = view.code ? Json(*view.code) : Json(nullptr);
    if (view.qr) {
        Json rows = Json::array();
        for (const auto& row : *view.qr) rows.push_back(row);
        j["qr"] = std::move(rows);
    } else {
        j["qr"] = nullptr;
    }
    if (view.code_did_not_match) j["codeDidNotMatch"] = true;
    j["view"] = view.view ? velto_connect::view_json(*view.view) : Json(nullptr);
    return j;
}

HandoverSession::HandoverSession(std::shared_ptr<HandoverRelay> relay, std::string person,
                                 std::shared_ptr<flow::HandoverFiling> filing,
                                 std::shared_ptr<rk::ConflictMarks> conflicts)
    : receive_(std::move(relay)),
      person_(std::move(person)),
      filing_(std::move(filing)),
      conflicts_(std::move(conflicts)) {}

std::chrono::steady_clock::time_point HandoverSession::deadline() const {
    std::lock_guard lk(mu_);
    return deadline_;
}

void HandoverSession::set_deadline(std::chrono::steady_clock::time_point deadline) {
    std::lock_guard lk(mu_);
    deadline_ = deadline;
}

void HandoverSession::close() {
    closed_.request_stop();
    ho::receive::end_held(receive_);
}

core::base::Clock& clock() {
    auto* set = g_clock.load();
    return set ? *set : core::base::system_clock();
}

std::expected<HandoverView, std::string> start(std::string_view webview, const state::AppState& state, bool connect_on,
                                               std::string_view address) {
    if (auto open = opening(webview, state, connect_on); !open) return std::unexpected(open.error());
    const auto person = flow::signed_in_person_tag(state);
    if (!person) return end_view(state, address, LinkStatus::SignedOut);
    const auto id = core::base::ascii_upper(address);
    if (!flow::is_marked_recorder(*person, id)) {
        core::base::log_info(kTarget, "Your velto: the hand-over did not start: no hand-over stands for this velto");
        return std::unexpected(std::string(flow::kNoHandover));
    }
    flow::reset_digits_tries();
    return begin(state, *person, id, address);
}

HandoverView begin(const state::AppState& state, const std::string& person, const std::string& recorder_id,
                   std::string_view address) {
    if (!flow::is_marked_recorder(person, recorder_id)) {
        core::base::log_info(kTarget, "Your velto: no code is made: the hand-over was cancelled");
        return step_view("cancelled");
    }
    auto client = flow::relay_client(state);
    if (!client) {
        HandoverView view = step_view("end");
        view.view = flow::refused_screen(client.error(), std::string(address), name_of(address), flow::cards(state));
        return view;
    }
    if (auto old = flow::release_held_handover()) old->close();
    auto session = std::make_shared<HandoverSession>(std::make_shared<ho::ClientHandoverRelay>(std::move(*client)),
                                                     person, flow::handover_filing(state), flow::conflict_marks(state));
    core::base::log_info(kTarget, "Your velto: the hand-over started");

    auto& relay = session->receive().relay();
    const auto link = relay.create_link(session->closed_token());
    if (!link) return stopped(state, ReceiveError::Relay, address);
    auto keys = ho::receive::new_request_keys(link->link_id);
    if (!keys) {
        relay.delete_link(link->link_id);
        return stopped(state, ReceiveError::KeysNotMade, address);
    }
    std::shared_ptr<ho::HandoverRequest> request = std::move(*keys);
    HandoverView shown = step_view("code");
    shown.code = ho::receive::handover_code(*request);
    const auto seconds = std::clamp<std::uint32_t>(link->ttl_seconds, 1, kMaxCodeSeconds);
    session->set_deadline(clock().steady_now() + std::chrono::seconds(seconds));
    const bool placed = session->receive().with_slot([&](Slot& slot) {
        if (!std::holds_alternative<ho::ReceiveSession::Empty>(slot)) return false;
        slot = ho::ReceiveSession::Prepared{ho::HandoverRecord{link->link_id, request, nullptr}};
        return true;
    });
    if (!placed) {
        relay.delete_link(link->link_id);
        return stopped(state, ReceiveError::SlotTaken, address);
    }
    if (!flow::is_marked_recorder(person, recorder_id)) {
        session->close();
        core::base::log_info(kTarget, "Your velto: the hand-over was cancelled while its link was made: it ended");
        return step_view("cancelled");
    }
    const auto asked = key_move::ask_holder(state, person, recorder_id, link->link_id, clock());
    if (asked == key_move::Asked::LinkGone) {
        session->close();
        return step_view("expired");
    }
    if (asked == key_move::Asked::Refused) {
        session->close();
        return step_view("waitPhone");
    }
    flow::hold_handover(person, recorder_id, session);
    if (!flow::is_marked_recorder(person, recorder_id)) {
        (void)flow::release_held_handover_if(session);
        session->close();
        key_move::withdraw(state);
        core::base::log_info(kTarget, "Your velto: the hand-over was cancelled while its code was made: it ended");
        return step_view("cancelled");
    }
    shown.qr = ho::qr_rows(*shown.code);
    return shown;
}

std::expected<HandoverView, std::string> wait(std::string_view webview, const state::AppState& state, bool connect_on,
                                              std::string_view address) {
    if (auto open = opening(webview, state, connect_on); !open) return std::unexpected(open.error());
    const auto person = flow::signed_in_person_tag(state);
    const auto session = flow::held_handover_for(person, address);
    if (!session) return step_view("cancelled");

    auto& receive = session->receive();
    auto signal = std::make_shared<core::base::Watch<bool>>(false);
    auto record = receive.with_slot([&](Slot& slot) -> std::optional<ho::HandoverRecord> {
        auto* prepared = std::get_if<ho::ReceiveSession::Prepared>(&slot);
        if (!prepared) return std::nullopt;
        auto taken = std::move(prepared->record);
        slot = ho::ReceiveSession::Waiting{signal};
        return taken;
    });

    std::optional<ReceiveError> failure;
    if (!record) failure = ReceiveError::NoOpenRequest;
    const auto stop = session->closed_token();
    const auto deadline = session->deadline();
    auto closed = [&] { return signal->value() || stop.stop_requested(); };
    while (!failure) {
        if (clock().steady_now() >= deadline) {
            failure = ReceiveError::Expired;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::seconds>(deadline - clock().steady_now());
        const int seconds = static_cast<int>(std::min<std::int64_t>(left.count(), kRelayWait.count()));
        auto got = receive.relay().wait_set(record->link_id, seconds, stop);
        if (closed()) {
            failure = ReceiveError::Closed;
            break;
        }
        if (clock().steady_now() >= deadline) {
            failure = ReceiveError::Expired;
            break;
        }
        if (!got) {
            failure = ReceiveError::Relay;
            break;
        }
        auto* envelope = std::get_if<std::string>(&*got);
        if (!envelope) {
            if (!clock().sleep_for(kEmptyAnswerPause, stop) || closed()) failure = ReceiveError::Closed;
            continue;
        }
        auto opened = ho::receive::unwrap_handover(*record->request, *envelope);
        wipe_text(*envelope);
        if (!opened) {
            failure = ReceiveError::EnvelopeUnopened;
            break;
        }
        record->state = std::make_shared<ho::HandoverState>(std::move(*opened));
        auto reveal = ho::receive::match_request(*record->state, *record->request);
        if (!reveal) {
            ho::receive::close_waiters(*record->state);
            failure = ReceiveError::NotThisRequest;
            break;
        }
        const auto sent = receive.relay().reveal(record->link_id, reveal->view(), stop);
        if (!sent || closed()) {
            ho::receive::close_waiters(*record->state);
            failure = closed() ? ReceiveError::Closed : ReceiveError::Relay;
            break;
        }
        const bool parked = receive.with_slot([&](Slot& slot) {
            if (!std::holds_alternative<ho::ReceiveSession::Waiting>(slot)) return false;
            slot = ho::ReceiveSession::AwaitingDigits{*record};
            return true;
        });
        if (!parked) {
            failure = ReceiveError::Closed;
            break;
        }
        core::base::log_info(kTarget, "Your velto: the hand-over waits for the digits");
        return step_view("digits");
    }

    if (*failure != ReceiveError::NoOpenRequest) ho::receive::end_and_clear(receive, std::move(*record), 0);
    if (flow::held_handover_for(flow::signed_in_person_tag(state), address) == session)
        return stopped(state, *failure, address);
    return step_view("cancelled");
}

HandoverView stopped(const state::AppState& state, ReceiveError failure, std::string_view address) {
    (void)flow::release_held_handover();
    if (const auto step = failure_step(failure)) {
        core::base::log_info(kTarget, "Your velto: the hand-over stopped: {}", *step);
        return step_view(*step);
    }
    const auto code = failure_code(failure);
    core::base::log_info(kTarget, "Your velto: the hand-over stopped: {}", core::recorder_setup::code_word(code));
    return end_view(state, address, code);
}

HandoverView end_view(const state::AppState& state, std::string_view recorder_id, LinkStatus status) {
    const auto id = core::base::ascii_upper(recorder_id);
    HandoverView view = step_view("end");
    view.view = flow::failure_screen(status, id, name_of(id), flow::cards(state));
    return view;
}

void cancel(const state::AppState& state) {
    flow::reset_digits_tries();
    flow::clear_mark();
    if (auto held = flow::release_held_handover()) {
        held->close();
        core::base::log_info(kTarget, "Your velto: the hand-over was cancelled");
    }
    key_move::withdraw(state);
}

std::expected<HandoverView, std::string> check_digits(std::string_view webview, const state::AppState& state,
                                                      bool connect_on, std::string_view address,
                                                      std::string_view typed) {
    if (auto open = opening(webview, state, connect_on); !open) return std::unexpected(open.error());
    // A reconnect cycle under way gives up its permit, and the person acting lifts its stop marks;
    // the watch of a recorder that is linked goes on, so a later drop still brings it back.
    flow::auto_reconnect::reset();
    auto permit = flow::wait_permit(clock());
    if (!permit) return std::unexpected(std::string(flow::kStepBusy));
    const auto person = flow::signed_in_person_tag(state);
    const auto session = flow::held_handover_for(person, address);
    if (!session) return step_view("expired");

    std::string digits = ho::receive::typed_digits(typed);
    auto filed = digits_step(*session, digits, person);
    wipe_text(digits);
    const auto id = core::base::ascii_upper(address);
    if (!filed) {
        if (filed.error() == ReceiveError::WrongDigits && flow::count_digits_try()) {
            (void)flow::release_held_handover();
            core::base::log_info(kTarget, "Your velto: the digits did not match: a fresh code follows");
            auto fresh = begin(state, session->person(), id, address);
            if (fresh.step == "code") fresh.code_did_not_match = true;
            return fresh;
        }
        flow::reset_digits_tries();
        return stopped(state, filed.error(), address);
    }
    flow::reset_digits_tries();
    (void)flow::release_held_handover();
    flow::clear_mark();
    if (!ho::receive::covers_recorder(*filed, id)) {
        core::base::log_info(kTarget, "Your velto: the hand-over stored no usable key for the picked velto");
        return end_view(state, id, LinkStatus::NeedsHelp);
    }
    core::base::log_info(kTarget, "Your velto: the hand-over's key is filed, the connect follows");
    const auto scanned = find_scanned(id);
    if (!scanned) return end_view(state, id, LinkStatus::Card);
    const auto name = flow::display_name(*scanned);
    auto context = flow::load_context(state, *person);
    HandoverView view = step_view("end");
    if (!context) {
        view.view = flow::refused_screen(context.error(), scanned->address, name, flow::cards(state));
        return view;
    }
    key_move::wait_for_holder(state, *person, id, clock());
    const auto status = flow::connect_scanned(state, *context, *scanned, false);
    view.view = flow::failure_screen(status, scanned->address, name, flow::cards(state));
    return view;
}

namespace detail {
void set_clock(core::base::Clock* clock) { g_clock.store(clock); }
}  // namespace detail

}  // namespace velto::app::velto_connect::handover
