#pragma once
// Cleaning of a crash report before it is kept on disk or sent: nothing personal and nothing
// about the machine that built the program may leave the PC.
#include <optional>
#include <string>
#include <string_view>

#include "core/crash/event.h"

namespace velto::core::crash {

// The standard-library root under which the toolchain records its own library's source paths.
inline constexpr std::string_view kStdLibPrefix = "/usr/include/c++/";

// Clears user, server, request, breadcrumbs, contexts, extra, modules, debug meta, transaction,
// culprit, logger, log entry and fingerprint; keeps only the "app_version" tag and a
// "velto-error:<code>" message; strips exception values, modules and mechanism data, thread names and
// every stack trace.
Event scrub_event(Event event);

// Trims each frame's file name, drops absolute paths, source context and variables, cuts the package
// to its file name and empties the registers. An absent stack trace stays absent.
void scrub_stacktrace(std::optional<Stacktrace>& stacktrace);

// A frame's file name reduced to a path that says nothing about the build machine: "library/..." for
// the standard library, "registry/<package>/..." for a downloaded package, "src/..." (at most 4 "/",
// parts of 1 to 59 bytes) for the program's own sources; nothing otherwise.
std::optional<std::string> trim_frame_path(std::string_view file_name);

}  // namespace velto::core::crash
