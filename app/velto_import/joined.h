#pragma once
// The takes of a recording paused and resumed on the recorder go up as one recording: their kept
// copies joined into one Ogg Opus stream, every take row ending alike. A take that does not open,
// or takes that do not join, send the group up one by one instead.
#include <optional>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/velto_import/keep.h"
#include "core/service/upload.h"
#include "core/velto_import/decisions.h"
#include "core/velto_import/records.h"
#include "platform/app_shell.h"

namespace velto::app::velto_import {

// The joined recording's device part: the first take's "<dir>/<name>" and the further fit ones,
// each with the recorder's bytes of its take when they are given (one per take, in take order).
std::optional<core::service::SourceDevice> joined_device_source(const std::optional<std::string>& serial,
                                                                const std::vector<core::velto_import::Row>& takes,
                                                                const std::vector<RecorderBytes>& recorder = {});

void upload_joined(platform::App& app, const state::AppState& state, const std::string& user_id,
                   const std::string& token, const std::vector<core::velto_import::Row>& takes,
                   const core::velto_import::ImportTarget& target, const std::optional<std::string>& serial,
                   core::service::ImportChannel channel);
void upload_each(platform::App& app, const state::AppState& state, const std::string& user_id, const std::string& token,
                 const std::vector<core::velto_import::Row>& takes, const core::velto_import::ImportTarget& target,
                 const std::optional<std::string>& serial, core::service::ImportChannel channel);

}  // namespace velto::app::velto_import
