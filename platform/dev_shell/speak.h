#pragma once
// Speech for the dev shell's say route: espeak-ng (or the given speaker program) reads the words
// and writes a WAV file, made in a private temporary folder that is removed afterwards.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace velto::platform::dev_shell {

// The WAV file's bytes, or what went wrong. The words go to the speaker as a file, never as an
// argument, so nothing in them is read as an option.
std::expected<std::vector<std::uint8_t>, std::string> speak(const std::string& speaker, const std::string& words);

}  // namespace velto::platform::dev_shell
