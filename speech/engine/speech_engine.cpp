/*
 * Gives the engine interface's records their behaviour: errors become text, a pending answer is
 * waited for or abandoned, and a JSON reply becomes a Transcription. A PendingTranscription pairs
 * the future with a stop source, and letting go of it requests the stop. The JSON reader checks
 * presence and type before it reads a value, and returns at the first mismatch.
 */
#include "speech/engine/speech_engine.h"

#include <fmt/format.h>

namespace velto::speech::engine {

std::string SpeechError::display() const {
    switch (kind_) {
        case Kind::Server: return "server transcription failed: " + payload_;
        case Kind::ModelUnavailable: return "speech model unavailable: " + payload_;
        case Kind::UnsupportedProcessor: return "this processor cannot run the speech engine";
        case Kind::Engine: return "speech engine failed: " + payload_;
        case Kind::Stopped: return "speech engine stopped";
    }
    // Each kind returns inside the switch, so only a value outside the enum gets here.
    return {};
}

// The payload goes in as it is, without quotes or escapes: an engine error with payload "x" gives
// Engine(x), where display gives "speech engine failed: x".
std::string SpeechError::debug() const {
    switch (kind_) {
        case Kind::Server: return fmt::format("Server({})", payload_);
        case Kind::ModelUnavailable: return fmt::format("ModelUnavailable({})", payload_);
        case Kind::UnsupportedProcessor: return "UnsupportedProcessor";
        case Kind::Engine: return fmt::format("Engine({})", payload_);
        case Kind::Stopped: return "Stopped";
    }
    return {};
}

// The old job's stop must be requested before its source is overwritten, or that job would run on
// with nobody waiting. Without the self-assignment test, assigning an object to itself would stop
// its own job.
PendingTranscription& PendingTranscription::operator=(PendingTranscription&& other) noexcept {
    if (this != &other) {
        interest_.request_stop();
        answer_ = std::move(other.answer_);
        interest_ = std::move(other.interest_);
    }
    return *this;
}

PendingTranscription::~PendingTranscription() {
    // Harmless once the answer was taken: the job has ended by then.
    interest_.request_stop();
}

// Taking the answer uses up the future, so a second call finds it invalid and returns Stopped.
// Exceptions other than std::future_error pass through to the caller.
TranscribeResult PendingTranscription::get() {
    if (!answer_.valid()) return std::unexpected(SpeechError::stopped());
    try {
        return answer_.get();
    } catch (const std::future_error&) {
        // The engine dropped the job without answering.
        return std::unexpected(SpeechError::stopped());
    }
}

namespace {

core::base::JsonError data_error(std::string_view text, std::string message) {
    // The document parsed; the record does not fit it. Point at its end.
    const auto [line, column] = core::base::line_column(text, text.size());
    return core::base::JsonError{core::base::JsonErrorCategory::Data, line, column, std::move(message)};
}

}  // namespace

std::expected<Transcription, core::base::JsonError> transcription_from_json(std::string_view text) {
    auto doc = core::base::parse_strict(text);
    if (!doc) return std::unexpected(doc.error());
    const auto& j = *doc;
    if (!j.is_object()) return std::unexpected(data_error(text, "invalid type: expected a transcription object"));
    Transcription out;
    const auto t = j.find("text");
    if (t == j.end()) return std::unexpected(data_error(text, "missing field `text`"));
    if (!t->is_string()) return std::unexpected(data_error(text, "invalid type for `text`: expected a string"));
    out.text = t->get<std::string>();
    // A null language reads the same as an absent one and leaves the field empty.
    if (const auto l = j.find("language"); l != j.end() && !l->is_null()) {
        if (!l->is_string()) return std::unexpected(data_error(text, "invalid type for `language`: expected a string"));
        out.language = l->get<std::string>();
    }
    // Unlike language, parts may not be null: a null is not an array and refuses the reply.
    if (const auto p = j.find("parts"); p != j.end()) {
        if (!p->is_array()) return std::unexpected(data_error(text, "invalid type for `parts`: expected a list"));
        for (const auto& part : *p) {
            if (!part.is_object()) return std::unexpected(data_error(text, "invalid type: expected a part object"));
            const auto pt = part.find("text");
            const auto pl = part.find("language");
            if (pt == part.end()) return std::unexpected(data_error(text, "missing field `text`"));
            if (pl == part.end()) return std::unexpected(data_error(text, "missing field `language`"));
            // Both iterators were compared with end() first, because reading through an end
            // iterator is not allowed.
            if (!pt->is_string() || !pl->is_string())
                return std::unexpected(data_error(text, "invalid type in a part: expected strings"));
            out.parts.push_back({pt->get<std::string>(), pl->get<std::string>()});
        }
    }
    return out;
}

}  // namespace velto::speech::engine
