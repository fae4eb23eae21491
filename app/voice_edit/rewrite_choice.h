#pragma once
// Which rewriters may rewrite the person's text, and what a failed rewrite shows: a language model
// on this PC (through the local model server) and the service's ask endpoint, each allowed by the
// person once per account on the home page. A local server is looked for on every run; when one
// answers and the person was never asked, or when only the service is possible and they were
// never asked about it, the run asks instead of rewriting. Nothing of the text is logged.
//
// Blocking (the local model list, up to 1.5 s): call it from the run on the blocking pool. The
// settings are read under their lock, which is let go before any request.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/voice_edit/edit_flow.h"
#include "core/transform/local_model.h"
#include "core/transform/transform_error.h"
#include "speech/cloud/cloud_speech.h"

namespace velto::app::voice_edit {

enum class RewriterKind : std::uint8_t { Local = 0, Cloud = 1 };
std::string_view kind_name(RewriterKind kind);

struct Rewriters {
    std::optional<core::transform::LocalModel> local;
    std::optional<speech::cloud::CloudSpeech> cloud;
    std::optional<std::string> token;  // the token the cloud rewriter uses
    std::vector<RewriterKind> order;   // Local before Cloud

    const core::transform::Rewriter& of(RewriterKind kind) const;
};

// The rewriters allowed for the person, or none when the run ended with a question or with
// `voiceEdit.noModel` (already shown).
std::optional<Rewriters> choose_rewriters(const EditFlow& flow, const std::string& person_id);

// The text key shown for a failed rewrite.
std::string_view error_key(const core::transform::TransformError& error);
// The short reason written into the log line of a failed rewriter: never a reply's text beyond its
// error code.
std::string failure_reason(const core::transform::TransformError& error);

}  // namespace velto::app::voice_edit
