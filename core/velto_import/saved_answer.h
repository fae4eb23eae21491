#pragma once
// What the account holds for one recorder (GET /v1/devices/<id>/imported-files), as the removal
// pass reads it: stored audio per file key ("<dir>/<name>"), pending uploads, the account's
// remove-once-saved switch. Absent members take their defaults; a member of the wrong kind refuses
// the whole answer. Nothing of it is written anywhere.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/service/records.h"

namespace velto::core::velto_import {

struct StoredAudio {
    std::optional<std::uint64_t> byte_size;
    std::optional<std::string> sha256;
    bool operator==(const StoredAudio&) const = default;
};

struct SavedAnswer {
    std::optional<std::vector<std::string>> with_audio;  // none: no stored audio reported
    std::vector<service::PendingUpload> pending_uploads;
    std::map<std::string, StoredAudio> audio;
    std::optional<bool> remove_once_saved;  // only true lets a file leave
    bool operator==(const SavedAnswer&) const = default;
};

// The error names the member that did not read.
std::expected<SavedAnswer, std::string> read_saved_answer(const nlohmann::ordered_json& body);

}  // namespace velto::core::velto_import
