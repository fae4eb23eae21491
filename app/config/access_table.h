#pragma once
// Who may invoke which command: for every command name, the grants that admit a caller by the
// label of its window, the label of its webview and the kind of page it shows (one of the
// application's own built-in pages, or a remote page matched by its address). The table is built
// from five permission sets at start and grows by the sets that other parts add while the program
// runs; it is never reduced. The shell checks every invocation against it before any handler runs.
//
// Locks: one mutex inside the table; a check holds it while it matches, an addition while it
// resolves and appends. Checks come from the main thread, additions from any thread.
#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/command_manifest.h"
#include "platform/app_shell.h"

namespace velto::app::config {

using platform::PageKind;

// The caller as the shell knows it; nothing here comes from the page.
struct Caller {
    std::string window;   // label of the window that holds the calling webview
    std::string webview;  // the webview's own label
    PageKind page = PageKind::Local;
    std::string url;  // the page's address (what a remote grant's pattern is matched against)
};

// A pattern of the form "<origin>/*": every address on that origin.
class UrlPattern {
public:
    static std::expected<UrlPattern, std::string> parse(std::string_view text);
    const std::string& text() const { return text_; }
    bool matches(std::string_view address) const;

private:
    std::string text_;
    std::string origin_;
};

struct Grant {
    PageKind context = PageKind::Local;
    std::optional<UrlPattern> url;  // set for a remote grant
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
};

struct PermissionSet {
    std::string identifier;
    bool local = false;
    std::vector<std::string> remote_urls;
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    std::vector<std::string> permissions;
};

// Glob match against a whole label, case-sensitive: "*" any run, "?" one byte.
bool glob_match(std::string_view pattern, std::string_view label);

class AccessTable {
public:
    AccessTable() = default;
    AccessTable(const AccessTable&) = delete;
    AccessTable& operator=(const AccessTable&) = delete;

    // Resolves the set through the manifests and appends its grants. A set naming an identifier the
    // manifests do not hold, or a pattern that does not parse, is refused whole; the table is unchanged.
    std::expected<void, std::string> add_set(const PermissionSet& set);

    // The number of grants that admit the caller; 0 means the call is refused.
    std::size_t check(std::string_view command, const Caller& caller) const;
    bool allows(std::string_view command, const Caller& caller) const { return check(command, caller) > 0; }

    // Own commands go through the check because the program carries its own manifest.
    static constexpr bool kChecksOwnCommands = true;

    std::size_t command_count() const;
    std::size_t grant_count() const;
    std::size_t label_pattern_count() const;
    std::size_t url_pattern_count() const;
    std::size_t denied_count() const;

private:
    mutable std::mutex mu_;
    std::map<std::string, std::vector<Grant>, std::less<>> allowed_;
    std::map<std::string, std::vector<Grant>, std::less<>> denied_;
};

// The local screens origin's pattern: the own "velto" scheme served as http on velto.localhost.
inline constexpr std::string_view kLocalScreensPattern = "http://velto.localhost/*";

// The built-in "home" set as the JSON text kept in the program; its "permissions" are read at run
// time for the layers that show the home page inside the web window.
std::string_view home_set_text();
// The "permissions" member of that text.
std::vector<std::string> home_set_permissions();

// The five built sets, in resolution order; `web_origin` is the web application's https origin.
std::vector<PermissionSet> built_sets(std::string_view web_origin);
// The table as built from them (162 command names, 383 grants for the shipped sets).
std::unique_ptr<AccessTable> build_access_table(std::string_view web_origin);

// The sets that other parts add while the program runs.
PermissionSet your_velto_layer_set();
PermissionSet home_velto_flow_set();
PermissionSet indicator_velto_record_set();

// The recorder test page's window and the prefix of its 21 commands.
inline constexpr std::string_view kRecorderTestWindow = "recorder-test";
inline constexpr std::string_view kRecorderTestPrefix = "recorder_test_";
// The set a build that carries the recorder test page adds when its window opens: the 21
// commands, for the local page of the window `recorder-test` only. A release build never adds it.
PermissionSet recorder_test_page_set();

}  // namespace velto::app::config
