#pragma once
// The home page's list of the recorder recordings the import handles for the signed-in person
// (velto_import_rows): the person's rows of one workspace, saved ones for twelve hours after their
// last change, in the import's order, each as a small view record. It only reads rows.json.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/state/app_state.h"
#include "core/base/runtime.h"
#include "core/velto_import/records.h"

namespace velto::app::velto_import {

// What starts the import's retry timer (once per process, however often it is called); the
// import task sets it at start-up. Unset: nothing starts.
void set_retry_timer_start(std::function<void()> start);

// {id, state, recorded, tryAgain, remove, busy, note, cut, stays}; `stays` is the reason the row
// holds (removal_decisions.h's words: why a saved recording never leaves the recorder, why a failed
// one can never become a note or cannot go up; "noRecordingTime" for a saved name without one),
// null when it holds none. `held`: a queued take that waits for another take of its recording,
// which the person may send as it is (tryAgain) or remove.
nlohmann::ordered_json row_view_json(const core::velto_import::Row& row, bool held = false);

// {shown, rows, setAside}: `setAside` is true in the first answer after the import set one of its
// own files aside (it did not read), false in the others, so that the page says so once.
// `workspace`: null or "" selects the rows without a workspace. Fails with "not from this window"
// (any webview but home) or "not read" (the file read's task failed).
std::expected<nlohmann::ordered_json, std::string> velto_import_rows(const state::AppState& state,
                                                                     std::string_view webview, bool import_on,
                                                                     const std::optional<std::string>& workspace,
                                                                     core::base::Runtime& runtime);

}  // namespace velto::app::velto_import
