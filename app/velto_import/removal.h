#pragma once
// Removal from the recorder: what the removal of saved recordings from the linked recorder reads
// of this PC's side: how many of the person's recordings wait to leave (leaving.json, read under
// the import file lock), the comparison time five minutes ahead, how an entry is found again in a
// fresh read of the list, and the process-wide time of the last look.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/records.h"

namespace velto::app::velto_import {

inline constexpr std::uint32_t kDeletesPerLook = 10;

// The process-wide time of the last look that found waiting recordings (import clock, 0: never).
std::uint64_t last_look_ms();
// For tests: the spacing starts afresh.
void forget_last_look();

// The person's entries of leaving.json, 0 when it does not read.
std::uint64_t leaving_count(const state::AppState& state, std::string_view user_id);
// This PC's local date and time 300 s from now (the zone's offset taken for that later instant).
core::velto_import::Stamp stamp_in_five_minutes();
core::velto_import::Stamp stamp_in_five_minutes(std::chrono::system_clock::time_point now);
// Whether the two differ in owner, recorder, folder, name or digest.
bool differs_from_key(const core::velto_import::Waiting& entry, const core::velto_import::Waiting& key);

}  // namespace velto::app::velto_import
