/*
 * Reduces a crash event to what may leave the PC, mostly by emptying fields and keeping a few that
 * pass a strict check. scrub_event takes the event by value, clears its top-level fields, then
 * passes the stack trace of the event and of each exception and thread through scrub_stacktrace.
 * That in turn hands each file name to trim_frame_path, which returns a shortened path or nothing.
 * Clean an event once: a name already cut to "src/core/a.cpp" has no "/src/" left to find, so a
 * second pass would drop it.
 */
#include "core/crash/scrub_event.h"

#include <algorithm>

namespace velto::core::crash {
namespace {

// The prefix is 12 bytes, so the code after it has 1 to 40; the lower bound matters because all_of
// accepts an empty range.
bool kept_message(const std::string& m) {
    constexpr std::string_view kPrefix = "velto-error:";
    if (m.size() < 13 || m.size() > 52 || !m.starts_with(kPrefix)) return false;
    return std::all_of(m.begin() + kPrefix.size(), m.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

std::string last_component(const std::string& path) {
    const auto pos = path.find_last_of("\\/");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace

std::optional<std::string> trim_frame_path(std::string_view file_name) {
    std::string path(file_name);
    std::replace(path.begin(), path.end(), '\\', '/');

    if (path.starts_with(kStdLibPrefix)) {
        const auto at = path.find("/library/");
        if (at == std::string::npos) return std::nullopt;
        return "library/" + path.substr(at + 9);
    }
    // Tested before "/src/", which such paths also contain. The directory right below is dropped:
    // "/registry/src/index/pkg/lib.rs" gives "registry/pkg/lib.rs".
    if (const auto at = path.find("/registry/src/"); at != std::string::npos) {
        const std::string rest = path.substr(at + 14);
        const auto slash = rest.find('/');
        if (slash == std::string::npos) return std::nullopt;
        return "registry/" + rest.substr(slash + 1);
    }
    // The last "/src/" counts, so "/home/me/src/app/src/core/a.cpp" gives "src/core/a.cpp".
    if (const auto at = path.rfind("/src/"); at != std::string::npos) {
        const std::string tail = path.substr(at + 1);
        if (std::count(tail.begin(), tail.end(), '/') > 4) return std::nullopt;
        std::size_t start = 0;
        while (true) {
            const auto end = tail.find('/', start);
            const std::size_t len = (end == std::string::npos ? tail.size() : end) - start;
            // An empty part, from a doubled or trailing slash, refuses the whole path.
            if (len < 1 || len > 59) return std::nullopt;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return tail;
    }
    return std::nullopt;
}

void scrub_stacktrace(std::optional<Stacktrace>& stacktrace) {
    if (!stacktrace) return;
    for (auto& f : stacktrace->frames) {
        // A refused path leaves the frame in place without a file name.
        if (f.filename) f.filename = trim_frame_path(*f.filename);
        f.abs_path.reset();
        f.pre_context.clear();
        f.context_line.reset();
        f.post_context.clear();
        f.vars.clear();
        if (f.package) f.package = last_component(*f.package);
    }
    stacktrace->registers.clear();
}

Event scrub_event(Event e) {
    e.user.reset();
    e.server_name.reset();
    e.request.reset();
    e.breadcrumbs.clear();
    e.contexts.clear();
    e.extra.clear();
    e.modules.clear();
    e.debug_meta = DebugMeta{};
    e.transaction.reset();
    e.culprit.reset();
    e.logger.reset();
    e.logentry.reset();
    e.fingerprint.clear();
    std::erase_if(e.tags, [](const auto& tag) { return tag.first != "app_version"; });
    if (e.message && !kept_message(*e.message)) e.message.reset();
    for (auto& x : e.exceptions) {
        x.value.reset();
        x.module.reset();
        // The mechanism says how the error was caught; its free-form data can carry anything.
        if (x.mechanism && x.mechanism->is_object()) x.mechanism->erase("data");
        scrub_stacktrace(x.stacktrace);
        x.raw_stacktrace.reset();
    }
    for (auto& t : e.threads) {
        t.name.reset();
        scrub_stacktrace(t.stacktrace);
        t.raw_stacktrace.reset();
    }
    scrub_stacktrace(e.stacktrace);
    return e;
}

}  // namespace velto::core::crash
