#pragma once
// Removal from the recorder: recordings the account holds leave the linked recorder, one delete at
// a time, only while every guard holds (the person's say-so on this PC, the account's switch, the
// consent, the recorder bound to the account, what the account says it holds, the recorder in
// standby). A look asks for at most 10 deletes and stops at the first that does not go through;
// at most one look every 5 minutes reaches the service. Of the import's files only leaving.json
// changes, each time from a fresh read under the import file lock.
//
// The import cycle runs the pass last, under the import lock, only while a recorder session is in
// its slot; the pass blocks (requests, the recorder) and never holds a file lock across a wait.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/state/app_state.h"
#include "core/recorder/session.h"
#include "core/recorder/switches.h"
#include "core/velto_import/keys.h"
#include "core/velto_import/records.h"
#include "platform/app_shell.h"

namespace velto::app::velto_import {

inline constexpr std::uint32_t kDeletesPerLook = 10;

// The process-wide time of the last look that found waiting recordings (import clock, 0: never).
std::uint64_t last_look_ms();
// For tests: the spacing starts afresh.
void forget_last_look();

void removal_pass(platform::App& app, const state::AppState& state, const std::string& user_id,
                  core::recorder::RecorderSession& session, const core::recorder::RecorderSwitches& switches);

// The person's entries of leaving.json, 0 when it does not read.
std::uint64_t leaving_count(const state::AppState& state, std::string_view user_id);
// This PC's local date and time 300 s from now (the zone's offset taken for that later instant).
core::velto_import::Stamp stamp_in_five_minutes();
core::velto_import::Stamp stamp_in_five_minutes(std::chrono::system_clock::time_point now);
// Whether the two differ in owner, recorder, folder, name or digest.
bool differs_from_key(const core::velto_import::Waiting& entry, const core::velto_import::Waiting& key);

}  // namespace velto::app::velto_import
