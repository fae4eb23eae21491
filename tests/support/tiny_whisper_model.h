#pragma once
// Writes a tiny speech model in the recognition library's legacy file format, with random weights,
// so that tests and benchmarks can load, warm up, read languages and decode through the real
// library. What it transcribes is noise; only the plumbing is real.
#include <cstdint>
#include <string>

namespace velto::test {

struct TinyWhisperOptions {
    // Width of the audio and text layers (one head, one layer each).
    int state = 64;
    // Text context: small, because every working state reserves room for it.
    int text_ctx = 64;
    std::uint32_t seed = 1;
    // When true the last decoder norm ignores what it hears: language reading is certain of
    // English and decoding emits ordinary text tokens, so a take goes all the way to a transcript.
    // When false the weights are plain noise and every language is about as likely as any other.
    bool steady = true;
};

std::string tiny_whisper_model(const TinyWhisperOptions& options = {});

}  // namespace velto::test
