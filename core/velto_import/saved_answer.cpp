/*
 * Turns the account's JSON answer into the SavedAnswer that removal_check compares an entry with.
 * One walk over the members checks the kind of each known one before storing it and skips unknown
 * ones. The first wrong kind ends the reading with an error, so a half-read answer never reaches
 * the caller.
 */
#include "core/velto_import/saved_answer.h"

namespace velto::core::velto_import {

std::expected<SavedAnswer, std::string> read_saved_answer(const nlohmann::ordered_json& body) {
    if (!body.is_object()) return std::unexpected("expected an object");
    SavedAnswer a;
    for (const auto& [key, value] : body.items()) {
        if (key == "withAudio") {
            // Null leaves the list at none, which is not the same as an empty list: removal_check
            // answers NoStoredAudio for none and NotSavedYet for an empty one.
            if (value.is_null()) continue;
            if (!value.is_array()) return std::unexpected("withAudio");
            std::vector<std::string> keys;
            for (const auto& k : value) {
                if (!k.is_string()) return std::unexpected("withAudio");
                keys.push_back(k.get<std::string>());
            }
            a.with_audio = std::move(keys);
        } else if (key == "pendingUploads") {
            // Null is refused here, unlike for `withAudio` and `veltoRemoveOnceSaved`.
            if (!value.is_array()) return std::unexpected("pendingUploads");
            for (const auto& p : value) {
                if (!p.is_object()) return std::unexpected("pendingUploads");
                service::PendingUpload upload;
                // An upload without the member is still added, with `fileId` at its default.
                if (p.contains("fileId")) {
                    if (!p["fileId"].is_string()) return std::unexpected("pendingUploads.fileId");
                    upload.fileId = p["fileId"].get<std::string>();
                }
                a.pending_uploads.push_back(std::move(upload));
            }
        } else if (key == "audio") {
            if (!value.is_object()) return std::unexpected("audio");
            for (const auto& [file, entry] : value.items()) {
                if (!entry.is_object()) return std::unexpected("audio");
                StoredAudio stored;
                for (const auto& [field, v] : entry.items()) {
                    if (field == "byteSize" && !v.is_null()) {
                        // Refuses a negative number, and one written with a fraction such as 12.0.
                        if (!v.is_number_unsigned()) return std::unexpected("audio.byteSize");
                        stored.byte_size = v.get<std::uint64_t>();
                    } else if (field == "sha256" && !v.is_null()) {
                        if (!v.is_string()) return std::unexpected("audio.sha256");
                        stored.sha256 = v.get<std::string>();
                    }
                }
                // Stored even when size or digest is none; removal_check then answers NoSize or
                // NoDigest.
                a.audio[file] = std::move(stored);
            }
        } else if (key == "veltoRemoveOnceSaved") {
            if (value.is_null()) continue;
            if (!value.is_boolean()) return std::unexpected("veltoRemoveOnceSaved");
            a.remove_once_saved = value.get<bool>();
        }
    }
    return a;
}

}  // namespace velto::core::velto_import
