/*
 * Runs one take through a speech engine and returns the finished text with its language and the
 * engine's time. The calling thread waits for the answer, which is split into pieces by language
 * and handed to finish_text with a fixed set of switches. Dictionary pairs are applied here only
 * for a local engine.
 */
#include "speech/dictation/take_transcriber.h"

#include <chrono>

#include "core/text/dictation_text.h"

namespace velto::speech::dictation {

namespace {

// The result points into the given string, which must outlive it.
std::optional<std::string_view> view(const std::optional<std::string>& text) {
    return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

std::expected<TakeText, speech::engine::SpeechError> transcribe_take(std::vector<float> audio,
                                                                     std::optional<std::string> language,
                                                                     speech::engine::SpeechEngine& engine,
                                                                     const TakeDictionary& dictionary,
                                                                     std::optional<std::string_view> target_application,
                                                                     core::text::CleanupLevel cleanup_level) {
    const auto start = std::chrono::steady_clock::now();
    // The audio is moved, but the language is copied because it is needed again after the answer.
    speech::engine::TranscribeRequest request{std::move(audio), dictionary.hints_for_language(view(language)),
                                              language};
    // An engine whose job ended without an answer has stopped: the pending answer says so.
    auto answer = engine.transcribe(std::move(request)).get();
    if (!answer) return std::unexpected(std::move(answer.error()));
    // Measured before any text work, so the reported time covers only the engine and the wait for
    // it.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const std::uint64_t transcribe_ms =
        elapsed.count() < 0
            ? 0
            : static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());

    const bool local = engine.is_local();
    speech::engine::Transcription& said = *answer;
    // The language the engine reports wins over the one asked for. If the take asked for de and
    // the answer names none, de is kept; with neither, it stays empty.
    std::optional<std::string> resolved = said.language ? said.language : language;

    std::vector<core::text::TextPiece> pieces;
    // An answer without parts also comes here. The pairs follow the requested language while the
    // piece carries the resolved one: with none requested and en reported, the pairs get no
    // language and the piece is marked en.
    if (said.parts.size() <= 1) {
        // A single-language answer: its whole text, corrected for the language the take asked for.
        std::string text = local ? dictionary.apply_pairs(said.text, view(language)) : std::move(said.text);
        pieces.push_back({std::move(text), resolved});
    } else {
        // Each part is corrected under its own language, and the answer's overall text is not
        // used.
        for (auto& part : said.parts) {
            std::string text = local ? dictionary.apply_pairs(part.text, part.language) : std::move(part.text);
            pieces.push_back({std::move(text), part.language});
        }
    }

    // The options take a copy of the resolved language, which is moved into the result at the end.
    const core::text::CleanupOptions options{std::string(core::text::profile_for_language(view(resolved))), resolved,
                                             cleanup_level};
    const core::text::FinishOptions switches{
        .spoken_commands = true,
        .spoken_punctuation = false,
        .spoken_lists = true,
        .self_corrections = false,
        .app_style = true,
        .developer_road = true,
    };
    std::string text = core::text::finish_text(pieces, options, target_application, switches);
    return TakeText{std::move(text), std::move(resolved), transcribe_ms};
}

}  // namespace velto::speech::dictation
