#pragma once
// The signed-in person's recorders on this PC and their cards. A recorder counts as the person's
// when this PC holds a readable confirmed key of the person for it (or the key was replaced from
// another device and is kept) and the list of recorders on this PC (velto-connect.txt) records it
// as added and not forgotten for the person, and it is not in conflict for the person.
//
// The list file is read anew at each call; only `note_recorder` writes it, through the list's own
// read-change-write (a file that cannot be read is set aside, never written over), under the
// flow's list lock. The cards ask the recorder session without waiting for its lock.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/app_state.h"
#include "app/velto_connect/page_guard.h"
#include "app/velto_connect/views.h"
#include "core/recorder/session.h"
#include "core/recorder_keys/key_store.h"
#include "core/recorder_keys/recorder_list.h"
#include "platform/local_time.h"

namespace velto::app::velto_connect::flow {

// What the cards read of the key store, the replaced keys, the conflict test and the link; the
// running program's form is `card_sources(state)`.
struct CardSources {
    std::function<std::expected<std::vector<core::recorder_keys::key_store::ListedKey>,
                                core::recorder_keys::key_store::ListingError>(std::string_view person)>
        list_keys;
    std::function<std::vector<std::string>(std::string_view person)> replaced;
    std::function<bool(std::string_view person, std::string_view recorder_id)> in_conflict;
    std::function<core::recorder::LinkCheck(const std::string& person)> check_link;
    // The recorder the automatic reconnect keeps as its target while it is idle; none.
    std::function<std::optional<std::string>()> linked_target;
    // Whether the automatic reconnect aims at the recorder and tried it lately.
    std::function<bool(std::string_view recorder_id)> reconnecting;
};
CardSources card_sources(const state::AppState& state);

core::recorder_keys::RecorderList read_list(const std::filesystem::path& data_folder);

std::vector<std::string> recorders_on_pc(const state::AppState& state, std::string_view person);
std::vector<std::string> recorders_on_pc(const CardSources& sources, const core::recorder_keys::RecorderList& list,
                                         std::string_view person);

std::vector<RecorderCard> cards(const state::AppState& state);
std::vector<RecorderCard> cards(const CardSources& sources, const core::recorder_keys::RecorderList& list,
                                const std::optional<std::string>& person);

// Notes that the person uses the recorder here (its name kept, the pair added); the file is written
// only when it changed. A failed write is logged; the change is then lost.
void note_recorder(const state::AppState& state, std::string_view person, std::string_view recorder_id,
                   std::string_view name);

// Forgets the recorder for the person in the list (under the list's lock); the file is written
// only when it changed. A failed write is logged.
void forget_recorder(const state::AppState& state, std::string_view person, std::string_view recorder_id);
// Makes the recorder the person's last one (under the list's lock), written when it changed.
void set_last_recorder(const state::AppState& state, std::string_view person, std::string_view recorder_id);
std::string display_name(const ScanResult& result);

// The local date and time as 14 digits, %Y%m%d%H%M%S.
std::string clock_stamp(const platform::CivilTime& civil);
std::string clock_stamp();

}  // namespace velto::app::velto_connect::flow
