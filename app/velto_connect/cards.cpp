#include "app/velto_connect/cards.h"

#include "app/velto_connect/auto.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "app/velto_connect/context.h"
#include "app/velto_connect/slots.h"
#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/recorder/names.h"
#include "core/recorder_keys/item_name.h"
#include "core/recorder_keys/setup_marks.h"
#include "core/recorder_keys/superseded.h"

namespace velto::app::velto_connect::flow {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::velto_connect::flow";
namespace rk = core::recorder_keys;

std::string upper_id(std::string_view id) {
    std::string out(id);
    for (auto& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::mutex& list_lock() {
    static std::mutex lock;
    return lock;
}

// The IDs of the person's readable confirmed keys.
std::vector<std::string> confirmed_ids(const std::vector<rk::key_store::ListedKey>& listing) {
    std::vector<std::string> ids;
    for (const auto& key : listing)
        if (key.kind == rk::key_store::ListedKey::Kind::Confirmed &&
            key.key.state == rk::owner_key::ItemKey::State::Key && rk::is_recorder_id(key.id))
            ids.push_back(key.id);
    return ids;
}

std::vector<std::string> held(const CardSources& sources, const rk::RecorderList& list, std::string_view person,
                              const std::vector<std::string>& ids) {
    return rk::recorder_list::held_ids(list, person, ids, [&](std::string_view id) {
        return sources.in_conflict ? sources.in_conflict(person, id) : false;
    });
}

}  // namespace

CardSources card_sources(const state::AppState& state) {
    auto store = key_store(state);
    auto superseded = superseded_list(state);
    auto conflicts = conflict_marks(state);
    CardSources sources;
    sources.list_keys = [store](std::string_view person) { return rk::key_store::list_keys(store.store(), person); };
    sources.replaced = [store, superseded](std::string_view person) {
        return rk::superseded::superseded_keys(*superseded, store.store(), person);
    };
    sources.in_conflict = [conflicts](std::string_view person, std::string_view id) {
        return rk::setup_marks::is_in_conflict(*conflicts, person, id);
    };
    sources.check_link = [](const std::string& person) {
        return core::recorder::RecorderSession::flow().check_link(person);
    };
    sources.linked_target = [] { return auto_reconnect::linked_target(); };
    sources.reconnecting = [](std::string_view id) { return auto_reconnect::card_phase(false, std::string(id)) == 1; };
    return sources;
}

rk::RecorderList read_list(const std::filesystem::path& data_folder) {
    // A missing or unreadable file is an empty list; nothing is moved or written by a read.
    auto text = core::base::read_file(data_folder / rk::kRecorderListFile);
    if (!text) return {};
    return rk::recorder_list::parse_list_file(*text);
}

std::vector<std::string> recorders_on_pc(const CardSources& sources, const rk::RecorderList& list,
                                         std::string_view person) {
    auto listing = sources.list_keys(person);
    if (!listing) return {};
    return held(sources, list, person, confirmed_ids(*listing));
}

std::vector<std::string> recorders_on_pc(const state::AppState& state, std::string_view person) {
    return recorders_on_pc(card_sources(state), read_list(state.data_folder), person);
}

std::vector<RecorderCard> cards(const CardSources& sources, const rk::RecorderList& list,
                                const std::optional<std::string>& person) {
    if (!person) return {};
    auto listing = sources.list_keys(*person);
    if (!listing) {
        core::base::log_info(kTarget, "Your velto: the key store could not be listed");
        return {};
    }
    auto ids = confirmed_ids(*listing);
    const auto replaced = sources.replaced ? sources.replaced(*person) : std::vector<std::string>{};
    ids.insert(ids.end(), replaced.begin(), replaced.end());
    const auto card_ids = held(sources, list, *person, ids);

    std::optional<std::string> linked;
    const auto link = sources.check_link ? sources.check_link(*person) : core::recorder::LinkCheck{};
    if (link.kind == core::recorder::LinkCheck::Kind::Linked) {
        linked = link.recorder_id;
    } else if (link.kind == core::recorder::LinkCheck::Kind::Busy && sources.linked_target) {
        linked = sources.linked_target();
    }

    std::vector<RecorderCard> out;
    for (const auto& id : card_ids) {
        RecorderCard card;
        card.mac12 = id;
        card.connected = linked && *linked == id;
        const auto kept = rk::recorder_list::list_name_of(list, id);
        const auto kept_view = kept ? std::optional<std::string_view>(*kept) : std::nullopt;
        card.colour = core::recorder::colour_word(core::recorder::colour(kept_view, id));
        card.name = core::recorder::display_name(kept_view, id);
        card.phase = card.connected                                       ? "connected"
                     : (sources.reconnecting && sources.reconnecting(id)) ? "reconnecting"
                                                                          : "notConnected";
        card.replaced = !card.connected && std::find(replaced.begin(), replaced.end(), id) != replaced.end();
        out.push_back(std::move(card));
    }
    return out;
}

std::vector<RecorderCard> cards(const state::AppState& state) {
    const auto person = signed_in_person_tag(state);
    if (!person) return {};
    return cards(card_sources(state), read_list(state.data_folder), person);
}

void forget_recorder(const state::AppState& state, std::string_view person, std::string_view recorder_id) {
    const auto id = upper_id(recorder_id);
    std::lock_guard lk(list_lock());
    rk::RecorderListFile file(state.data_folder);
    const auto change =
        file.change([&](rk::RecorderList& list) { return rk::recorder_list::list_forget(list, person, id); });
    if (change.changed && !change.written)
        core::base::log_warn(kTarget, "Your velto: the list of veltos on this PC could not be written");
}

void set_last_recorder(const state::AppState& state, std::string_view person, std::string_view recorder_id) {
    const auto id = upper_id(recorder_id);
    std::lock_guard lk(list_lock());
    rk::RecorderListFile file(state.data_folder);
    const auto change =
        file.change([&](rk::RecorderList& list) { return rk::recorder_list::list_set_last(list, person, id); });
    if (change.changed && !change.written)
        core::base::log_warn(kTarget, "Your velto: the list of veltos on this PC could not be written");
}

void note_recorder(const state::AppState& state, std::string_view person, std::string_view recorder_id,
                   std::string_view name) {
    const auto id = upper_id(recorder_id);
    std::lock_guard lk(list_lock());
    rk::RecorderListFile file(state.data_folder);
    const auto change = file.change([&](rk::RecorderList& list) {
        const bool named = !name.empty() && rk::recorder_list::list_set_name(list, id, name);
        const bool added = rk::recorder_list::list_add(list, person, id);
        return named || added;
    });
    if (change.changed && !change.written)
        core::base::log_warn(kTarget, "Your velto: the list of veltos on this PC could not be written");
}

std::string display_name(const ScanResult& result) {
    return core::recorder::display_name(result.name, upper_id(result.address));
}

std::string clock_stamp(const platform::CivilTime& c) {
    return fmt::format("{:04}{:02}{:02}{:02}{:02}{:02}", c.year, c.month, c.day, c.hour, c.minute, c.second);
}

std::string clock_stamp() {
    const auto now = platform::local_civil_time(std::chrono::system_clock::now());
    return clock_stamp(now.value_or(platform::CivilTime{}));
}

}  // namespace velto::app::velto_connect::flow
