#include "app/velto_connect/giving.h"

#include <algorithm>
#include <mutex>

#include "app/velto_connect/cards.h"
#include "app/velto_connect/context.h"
#include "app/velto_connect/handover.h"
#include "app/velto_connect/link_up.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/slots.h"
#include "core/base/ascii.h"
#include "core/base/crypto.h"
#include "core/base/log.h"
#include "core/base/stop.h"

namespace velto::app::velto_connect {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::velto_connect::giving";
namespace ho = core::handover;
using Json = platform::Json;

struct PendingGive {
    std::string person;
    std::string recorder_id;
};
flow::Locked<std::optional<PendingGive>>& pending_slot() {
    static flow::Locked<std::optional<PendingGive>> slot;
    return slot;
}

flow::Locked<std::shared_ptr<ho::GiveSession>>& session_slot() {
    static flow::Locked<std::shared_ptr<ho::GiveSession>> slot;
    return slot;
}
std::shared_ptr<ho::GiveState> existing_session() {
    auto& slot = session_slot();
    std::lock_guard lk(slot.mu);
    return slot.value;
}

void wipe_secret(std::string& text) {
    text.resize(text.capacity());
    core::base::cleanse(text);
    text.clear();
}

giving::GiveAnswer word_answer(std::string_view step) {
    giving::GiveAnswer answer;
    answer.step = std::string(step);
    return answer;
}

std::expected<void, std::string> give_opening(std::string_view webview, const state::AppState& state, bool connect_on) {
    if (auto page = check_page(webview, state); !page) return page;
    if (!connect_on) return std::unexpected(std::string(kNotAvailable));
    return {};
}

// Held here for the person, and the service has not said that the key here is no longer current.
bool givable_here(const state::AppState& state, const std::string& person, const std::string& id) {
    const auto here = flow::recorders_on_pc(state, person);
    if (std::find(here.begin(), here.end(), id) == here.end()) return false;
    std::lock_guard lk(moving::state_lock());
    const auto& record = moving::state_record();
    return !(record.person == person && record.not_current.contains(id));
}

}  // namespace

namespace flow {
std::shared_ptr<ho::GiveState> give_session(const state::AppState& state) {
    auto& slot = session_slot();
    std::lock_guard lk(slot.mu);
    if (!slot.value)
        slot.value =
            ho::give::new_session(std::make_shared<giving::AppGiveRelay>(), conflict_marks(state), handover::clock());
    return slot.value;
}
}  // namespace flow

namespace giving {

GiveAnswer::~GiveAnswer() {
    if (digits) wipe_secret(*digits);
}

Json give_answer_json(const GiveAnswer& answer) {
    Json j = Json::object();
    j["step"] = answer.step;
    j["linkEnd"] = answer.link_end ? Json(*answer.link_end) : Json(nullptr);
    j["digits"] = answer.digits ? Json(*answer.digits) : Json(nullptr);
    return j;
}

std::string_view give_failure_word(ho::GiveError kind) { return ho::answer_code(kind); }

void lock_session() {
    std::optional<PendingGive> taken;
    {
        auto& slot = pending_slot();
        std::lock_guard lk(slot.mu);
        taken = std::exchange(slot.value, std::nullopt);
    }
    if (!taken) return;
    if (auto session = existing_session()) ho::give::cancel(*session);
}

std::expected<GiveAnswer, std::string> read(std::string_view webview, const state::AppState& state, bool connect_on,
                                            std::string_view mac12, std::string code) {
    if (auto open = give_opening(webview, state, connect_on); !open) {
        wipe_secret(code);
        return std::unexpected(open.error());
    }
    struct Wipe {
        std::string& text;
        ~Wipe() { wipe_secret(text); }
    } wipe{code};
    const auto person = flow::signed_in_person_tag(state);
    if (!person) return word_answer("signedOut");
    if (auto client = flow::relay_client(state); !client) return std::unexpected(client.error());
    const auto id = core::base::ascii_upper(mac12);
    lock_session();
    if (!givable_here(state, *person, id)) return word_answer("notGivable");
    auto session = flow::give_session(state);
    auto read = ho::give::read_for_give(*session, code, std::string_view(*person));
    if (!read) {
        const auto word = give_failure_word(read.error());
        core::base::log_info(kTarget, "Your velto: the code for a give was not taken: {}", word);
        return word_answer(word);
    }
    if (std::find(read->recorder_ids.begin(), read->recorder_ids.end(), id) == read->recorder_ids.end()) {
        ho::give::cancel(*session);
        return word_answer("notGivable");
    }
    {
        auto& slot = pending_slot();
        std::lock_guard lk(slot.mu);
        slot.value = PendingGive{*person, id};
    }
    core::base::log_info(kTarget, "Your velto: a code was read for a give, waiting for the person's yes");
    GiveAnswer answer = word_answer("confirm");
    answer.link_end = read->code_ending;
    return answer;
}

std::expected<GiveAnswer, std::string> send(std::string_view webview, const state::AppState& state, bool connect_on,
                                            std::string_view mac12) {
    if (auto open = give_opening(webview, state, connect_on); !open) return std::unexpected(open.error());
    const auto person = flow::signed_in_person_tag(state);
    if (!person) {
        lock_session();
        return word_answer("signedOut");
    }
    const auto id = core::base::ascii_upper(mac12);
    {
        auto& slot = pending_slot();
        std::lock_guard lk(slot.mu);
        if (!slot.value || slot.value->person != *person || slot.value->recorder_id != id)
            return std::unexpected(std::string(kNoCodeRead));
    }
    if (!givable_here(state, *person, id)) {
        lock_session();
        return word_answer("notGivable");
    }
    core::base::log_info(kTarget, "Your velto: giving one key by the hand-over");
    auto digits = ho::give::give_keys(*flow::give_session(state), {id}, *person, true);
    {
        auto& slot = pending_slot();
        std::lock_guard lk(slot.mu);
        slot.value.reset();
    }
    if (!digits) {
        const auto word = give_failure_word(digits.error());
        core::base::log_info(kTarget, "Your velto: the give stopped: {}", word);
        return word_answer(word);
    }
    core::base::log_info(kTarget, "Your velto: the key was given, the digits are shown");
    flow::link_up_hooks().let_go_after_give(*person, id);
    GiveAnswer answer = word_answer("digits");
    answer.digits = std::string(*digits);
    wipe_secret(*digits);
    return answer;
}

std::expected<Json, std::string> cancel(std::string_view webview, const state::AppState& state, bool connect_on) {
    if (auto open = give_opening(webview, state, connect_on); !open) return std::unexpected(open.error());
    lock_session();
    return Json(nullptr);
}

std::expected<ho::Stored, ho::RelayError> AppGiveRelay::set(std::string_view link_id, std::string_view envelope,
                                                            core::base::StopToken stop) {
    auto client = flow::relay_client_from_app();
    if (!client) return std::unexpected(client.error());
    return client->set(link_id, envelope, stop);
}

std::expected<std::variant<std::string, ho::NothingYet>, ho::RelayError> AppGiveRelay::wait_reveal(
    std::string_view link_id, int seconds, core::base::StopToken stop) {
    auto client = flow::relay_client_from_app();
    if (!client) return std::unexpected(client.error());
    return client->wait_reveal(link_id, seconds, stop);
}

void AppGiveRelay::delete_link(std::string_view link_id) {
    if (auto client = flow::relay_client_from_app()) client->delete_link(link_id);
}

namespace detail {
void reset_giving() {
    {
        auto& slot = pending_slot();
        std::lock_guard lk(slot.mu);
        slot.value.reset();
    }
    auto& slot = session_slot();
    std::lock_guard lk(slot.mu);
    slot.value.reset();
}
}  // namespace detail

}  // namespace giving
}  // namespace velto::app::velto_connect
