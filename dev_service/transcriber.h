#pragma once
// The development service's transcription with velto's own speech engine: a whisper.cpp model file
// named by the person, loaded on the engine's thread at the first take and kept. The take comes
// as the WAV the cloud engine uploads (16 kHz mono).
//
// Locks: none of its own; the engine thread runs one take at a time.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::dev_service {

class Transcriber {
public:
    virtual ~Transcriber() = default;
    // The text of the take, or what went wrong in one sentence.
    virtual std::expected<std::string, std::string> transcribe(const std::vector<std::uint8_t>& wav,
                                                               const std::string& language) = 0;
};

// `processors`: how many processors the engine may use (none: as the system reports).
std::unique_ptr<Transcriber> engine_transcriber(const std::filesystem::path& model,
                                                std::optional<unsigned> processors = std::nullopt);

}  // namespace velto::dev_service
