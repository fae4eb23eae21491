#pragma once
// Speech for the dev shell's say route: espeak-ng (or the given speaker program) reads the words
// and writes a WAV file, made in a private temporary folder that is removed afterwards. The speaker
// runs in a process group of its own with none of the program's descriptors beyond standard input,
// output and error (input and output on /dev/null), and within a time limit: one that has not
// finished by then is stopped, with its children, and the say fails saying so.
#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace velto::platform::dev_shell {

// espeak-ng speaks the longest say (2,000 bytes of words) in about a second.
inline constexpr std::chrono::milliseconds kSpeakLimit{30'000};

// The WAV file's bytes, or what went wrong. The words go to the speaker as a file, never as an
// argument, so nothing in them is read as an option.
std::expected<std::vector<std::uint8_t>, std::string> speak(const std::string& speaker, const std::string& words,
                                                            std::chrono::milliseconds limit = kSpeakLimit);

}  // namespace velto::platform::dev_shell
