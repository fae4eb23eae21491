#pragma once
// Opening a file the way Explorer does: with the program registered for its kind, or by showing its
// folder with the file selected. Blocking shell calls: run them on a thread whose COM apartment is
// single-threaded (the window thread), as the shell's handlers expect. No locks.
#include <expected>
#include <filesystem>
#include <string>

namespace velto::platform {

// The file's default program opens it; the shell's refusal (no such file, no program for the kind)
// as its text.
std::expected<void, std::string> open_with_default_program(const std::filesystem::path& file);
// A folder window shows the file's folder with the file selected; a file that is not there fails.
std::expected<void, std::string> show_in_folder(const std::filesystem::path& file);

}  // namespace velto::platform
