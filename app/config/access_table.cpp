/*
 * Decides how many grants admit a caller to a command, from permission sets expanded into lists of
 * grants per command name. Adding a set resolves its identifiers through the manifests into
 * allowed and denied commands, then files one grant per page context under each of them. A check
 * reads the same two maps under the same mutex: one matching denial outweighs all allowing grants,
 * otherwise the matching ones are counted. The start table is filled from the built sets, while
 * the later sets are returned as plain data and take effect once passed to add_set.
 */
#include "app/config/access_table.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <set>

#include "core/base/panic.h"
#include "core/base/url.h"

namespace velto::app::config {
namespace {

// Own commands of the home window.
constexpr std::string_view kListA[] = {
    "account_languages",
    "answer_crash_report",
    "answer_quit",
    "cancel_held_sign_in",
    "check_email_code",
    "check_totp_code",
    "clear_history",
    "close_your_velto_layer",
    "consent_active",
    "copy_text",
    "delete_waiting_meetings",
    "dictation_totals",
    "discard_dictation",
    "dismiss_first_run",
    "get_settings",
    "grant_consent",
    "history",
    "keep_account",
    "list_microphones",
    "live_words",
    "meeting_question",
    "meeting_workspaces",
    "notice_done",
    "onboarding_profile",
    "ondevice_act",
    "ondevice_view",
    "open_legal",
    "open_meetings_folder",
    "open_mic_settings",
    "open_web",
    "pause_meeting",
    "resume_meeting",
    "retry_dictation",
    "retry_uploads",
    "save_account_languages",
    "save_onboarding_answer",
    "send_email_code",
    "set_settings",
    "sign_in",
    "sign_out",
    "start_meeting",
    "status",
    "stop_meeting",
    "track_control",
    "velto_bt_check",
    "velto_bt_open_settings",
    "velto_import_automatic",
    "velto_import_open",
    "velto_import_remove",
    "velto_import_rows",
    "velto_import_set_automatic",
    "velto_import_set_remove_once_saved",
    "velto_import_try_again",
    "velto_scan",
    "velto_view",
    "withdraw_consent",
};
// Own commands of the web application's origin.
constexpr std::string_view kListC[] = {
    "microphone_access_state",   "open_dictation_from_settings",  "open_meetings_from_settings",
    "open_microphone_settings",  "open_your_velto_from_settings", "pill_covered",
    "recording_state_from_home", "restart_to_update_from_home",   "set_unsaved_input",
    "start_recording_from_home", "stop_recording_from_home",      "sync_velto_from_home",
    "update_state_from_home",    "your_velto_page_available",
};
// In the sets built here these go to the local screens and not to the web application's own
// origin.
constexpr std::string_view kBridge[] = {"api_bridge", "api_bridge_body", "api_bridge_close", "api_bridge_read",
                                        "api_bridge_write"};
// Apart from pill_place these also stand in the home list, so the same command gets grants from
// both sets.
constexpr std::string_view kIndicator[] = {"pause_meeting", "pill_place", "resume_meeting", "status", "stop_meeting"};
// The recorder section's commands, granted while the program runs.
constexpr std::string_view kFlow[] = {
    "velto_flow_cancel",
    "velto_flow_confirm",
    "velto_flow_forget",
    "velto_flow_found",
    "velto_flow_link",
    "velto_flow_old_pairings",
    "velto_flow_pick",
    "velto_flow_state",
    "velto_flow_try_again",
    "velto_give_cancel",
    "velto_give_read",
    "velto_give_send",
    "velto_handover_digits",
    "velto_handover_start",
    "velto_handover_wait",
    "velto_import_automatic",
    "velto_import_open",
    "velto_import_remove",
    "velto_import_rows",
    "velto_import_set_automatic",
    "velto_import_set_remove_once_saved",
    "velto_import_try_again",
    "velto_move_ask",
    "velto_move_state",
    "velto_own_erase",
};
constexpr std::string_view kRecordBar[] = {"velto_record_pause", "velto_record_resume", "velto_record_end"};

// Taking the array by reference lets N follow the list, so a new command needs no separate count.
// Its permission must exist in the manifests, or add_set refuses the whole set.
template <std::size_t N>
std::vector<std::string> allows(const std::string_view (&names)[N]) {
    std::vector<std::string> out;
    for (auto n : names) out.push_back(allow_permission(n));
    return out;
}

std::string build_home_set_text() {
    // The ordered type writes members in the order they are set here; the plain json type would
    // sort them by name.
    nlohmann::ordered_json set;
    set["$schema"] = "../schemas/permission-set.schema.json";
    set["identifier"] = "home";
    set["description"] = "What the home page may invoke: its own commands and the shell's default set.";
    set["windows"] = {"home"};
    auto perms = nlohmann::ordered_json::array({"core:default"});
    for (auto& p : allows(kListA)) perms.push_back(p);
    set["permissions"] = perms;
    return set.dump(2);
}

// A permission or set identifier resolved into the commands it allows and denies.
struct Resolved {
    // Being sets, these drop repeats: a command reached through two permissions of one set still
    // gets one grant per context.
    std::set<std::string> allowed;
    std::set<std::string> denied;
};

// Splits "<manifest>:<id>" by the longest manifest name that prefixes it; a bare id belongs to `home`.
std::optional<std::pair<const PermissionManifest*, std::string>> locate(std::string_view id,
                                                                        const PermissionManifest& home) {
    const auto& all = all_manifests();
    // Scanning from the right tries the longest name first: "a:b:c" looks for manifest "a:b", then
    // "a". The test for colon > 0 rejects an empty manifest name and keeps colon - 1 from wrapping
    // round.
    for (auto colon = id.rfind(':'); colon != std::string_view::npos && colon > 0; colon = id.rfind(':', colon - 1)) {
        if (auto it = all.find(id.substr(0, colon)); it != all.end())
            return std::pair{&it->second, std::string(id.substr(colon + 1))};
    }
    // A qualified identifier with no known manifest must not fall back to the home manifest, where
    // it could name something else.
    if (id.find(':') != std::string_view::npos) return std::nullopt;
    return std::pair{&home, std::string(id)};
}

// Walks nested sets depth first and collects into `out`. On failure `out` may already hold part of
// the result, so the caller has to discard it.
bool resolve(std::string_view id, const PermissionManifest& home, Resolved& out, int depth = 0) {
    // Ends sets that contain each other. The first call has depth 0, so nine levels are accepted
    // before the identifier is refused.
    if (depth > 8) return false;
    auto where = locate(id, home);
    if (!where) return false;
    const auto& [manifest, bare] = *where;
    // Sets are looked up before single permissions, so a set hides a permission of the same name.
    if (auto set = manifest->sets.find(bare); set != manifest->sets.end()) {
        // Members are resolved with this manifest as home, so a bare identifier inside a set means
        // one of the set's own manifest.
        for (const auto& member : set->second)
            if (!resolve(member, *manifest, out, depth + 1)) return false;
        return true;
    }
    const auto* p = manifest->find(bare);
    if (!p) return false;
    out.allowed.insert(p->commands_allowed.begin(), p->commands_allowed.end());
    out.denied.insert(p->commands_denied.begin(), p->commands_denied.end());
    return true;
}

// The page kind must agree, and then one matching label is enough, of the webview or of the
// window. A grant with neither kind of label admits nobody.
bool grant_admits(const Grant& g, const Caller& caller) {
    if (g.context != caller.page) return false;
    // A remote grant without a pattern is refused here, not treated as open to every address.
    if (g.context == PageKind::Remote && !(g.url && g.url->matches(caller.url))) return false;
    for (const auto& w : g.webviews)
        if (glob_match(w, caller.webview)) return true;
    for (const auto& w : g.windows)
        if (glob_match(w, caller.window)) return true;
    return false;
}

bool is_shell_command(std::string_view command) { return command.starts_with("plugin:"); }

}  // namespace

std::expected<UrlPattern, std::string> UrlPattern::parse(std::string_view text) {
    if (!text.ends_with("/*")) return std::unexpected(fmt::format("the pattern {} does not end in /*", text));
    auto url = core::base::parse_absolute_url(text.substr(0, text.size() - 2));
    if (!url) return std::unexpected(url.error());
    if (!url->has_authority() || url->host().empty() || !url->encoded_path().empty() || url->has_query())
        return std::unexpected(fmt::format("the pattern {} is not an origin followed by /*", text));
    UrlPattern p;
    p.text_ = std::string(text);
    p.origin_ = core::base::url_origin(*url);
    return p;
}

// Compares whole origins and not leading text, so a longer host name that merely starts the same
// does not match. An address that does not parse matches nothing.
bool UrlPattern::matches(std::string_view address) const {
    auto url = core::base::parse_absolute_url(address);
    return url && url->has_authority() && core::base::url_origin(*url) == origin_;
}

// Greedy matching that goes back to the latest star only, so it needs no recursion. For "h*e"
// against "hxee" the star first takes nothing, then "x", then "xe", and the last "e" completes the
// match.
bool glob_match(std::string_view pattern, std::string_view label) {
    std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // `star` remembers where to resume in the pattern and `mark` how far into the label
            // the star's run reaches; at first the run is empty.
            star = p++;
            mark = l;
        } else if (star != std::string_view::npos) {
            // On a mismatch the star takes one more byte and the rest of the pattern is tried
            // again from there.
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Anything but stars left in the pattern means the label ended too early: "home?" does not
    // match "home".
    return p == pattern.size();
}

std::expected<void, std::string> AccessTable::add_set(const PermissionSet& set) {
    // Everything that can refuse the set happens before the lock is taken and the maps are
    // touched, so a refusal leaves no partial grants.
    Resolved r;
    for (const auto& id : set.permissions)
        if (!resolve(id, app_manifest(), r))
            return std::unexpected(
                fmt::format("the permission set {} names {}, which no manifest holds", set.identifier, id));
    // One grant for local pages and one per remote address. A local set with one remote address,
    // like local-screens, therefore adds two grants to each command it resolves to.
    std::vector<Grant> contexts;
    if (set.local) contexts.push_back(Grant{PageKind::Local, std::nullopt, set.windows, set.webviews});
    for (const auto& text : set.remote_urls) {
        auto pattern = UrlPattern::parse(text);
        if (!pattern) return std::unexpected(fmt::format("the permission set {}: {}", set.identifier, pattern.error()));
        contexts.push_back(Grant{PageKind::Remote, std::move(*pattern), set.windows, set.webviews});
    }
    std::lock_guard lk(mu_);
    // Grants are appended without looking for equal ones. Adding a set twice doubles its counts
    // but does not change who is admitted.
    for (const auto& command : r.allowed)
        for (const auto& g : contexts) allowed_[command].push_back(g);
    for (const auto& command : r.denied)
        for (const auto& g : contexts) denied_[command].push_back(g);
    return {};
}

std::size_t AccessTable::check(std::string_view command, const Caller& caller) const {
    // Were kChecksOwnCommands false, every command without the "plugin:" prefix would pass here
    // with a count of 1, whoever calls.
    if (!kChecksOwnCommands && !is_shell_command(command)) return 1;
    std::lock_guard lk(mu_);
    // Denials come first and return at once, so no allowing grant can override them.
    if (auto d = denied_.find(command); d != denied_.end())
        for (const auto& g : d->second)
            if (grant_admits(g, caller)) return 0;
    auto it = allowed_.find(command);
    if (it == allowed_.end()) return 0;
    std::size_t n = 0;
    // Runs through the whole list without stopping at the first match, because the result is a
    // count.
    for (const auto& g : it->second) n += grant_admits(g, caller) ? 1 : 0;
    return n;
}

std::size_t AccessTable::command_count() const {
    std::lock_guard lk(mu_);
    return allowed_.size();
}
// Counts a grant once for every command it is filed under, so one set with two contexts and ten
// allowed commands adds 20.
std::size_t AccessTable::grant_count() const {
    std::lock_guard lk(mu_);
    std::size_t n = 0;
    for (const auto& [_, grants] : allowed_) n += grants.size();
    return n;
}
// Labels are counted per stored grant, not as distinct texts; the same label under two commands
// counts twice.
std::size_t AccessTable::label_pattern_count() const {
    std::lock_guard lk(mu_);
    std::size_t n = 0;
    for (const auto& [_, grants] : allowed_)
        for (const auto& g : grants) n += g.windows.size() + g.webviews.size();
    return n;
}
std::size_t AccessTable::url_pattern_count() const {
    std::lock_guard lk(mu_);
    std::size_t n = 0;
    for (const auto& [_, grants] : allowed_)
        for (const auto& g : grants) n += g.url ? 1 : 0;
    return n;
}
std::size_t AccessTable::denied_count() const {
    std::lock_guard lk(mu_);
    return denied_.size();
}

// Built on the first call and kept in a static, so the returned view stays valid after the call.
std::string_view home_set_text() {
    static const std::string text = build_home_set_text();
    return text;
}

std::vector<std::string> home_set_permissions() {
    auto doc = nlohmann::json::parse(home_set_text());
    return doc.at("permissions").get<std::vector<std::string>>();
}

std::vector<PermissionSet> built_sets(std::string_view web_origin) {
    std::vector<PermissionSet> sets;
    sets.push_back({"home", true, {}, {"home"}, {}, home_set_permissions()});
    auto idle = std::vector<std::string>{"core:default", allow_permission("idle_bar")};
    sets.push_back({"idle-bar", true, {}, {"idle-bar"}, {}, idle});
    auto indicator = allows(kIndicator);
    indicator.insert(indicator.begin(), "core:default");
    sets.push_back({"indicator", true, {}, {"indicator"}, {}, indicator});
    auto screens = allows(kBridge);
    for (auto& p : allows(kListC)) screens.push_back(p);
    // Both local and remote, so these screens are admitted whichever of the two page kinds the
    // caller has, provided a remote one is on the local screens origin.
    sets.push_back({"local-screens", true, {std::string(kLocalScreensPattern)}, {"velto-local"}, {}, screens});
    // Not local: a built-in page shown in the same window gets nothing from this set.
    sets.push_back({"web-app", false, {std::string(web_origin) + "/*"}, {"velto"}, {}, allows(kListC)});
    return sets;
}

std::unique_ptr<AccessTable> build_access_table(std::string_view web_origin) {
    auto table = std::make_unique<AccessTable>();
    // A refused set panics, so the program does not go on with a table that lacks some of its
    // grants.
    for (const auto& set : built_sets(web_origin))
        if (auto ok = table->add_set(set); !ok)
            core::base::panic_with("the built access table does not resolve: " + ok.error());
    return table;
}

// Names webviews and no window, so other webviews in the same window gain nothing from it.
PermissionSet your_velto_layer_set() {
    return {"your-velto-layer", true, {}, {}, {"your-velto", "home-notice"}, home_set_permissions()};
}
// Either label is enough: the home window, or the your-velto webview in whatever window holds it.
PermissionSet home_velto_flow_set() { return {"home-velto-flow", true, {}, {"home"}, {"your-velto"}, allows(kFlow)}; }
PermissionSet indicator_velto_record_set() {
    return {"indicator-velto-record", true, {}, {"indicator"}, {}, allows(kRecordBar)};
}

PermissionSet recorder_test_page_set() {
    std::vector<std::string> perms;
    // Chosen by prefix, so a new own command with that prefix joins the set without a change here.
    for (const auto name : own_command_names())
        if (name.starts_with(kRecorderTestPrefix)) perms.push_back(allow_permission(name));
    return {"recorder-test-page", true, {}, {std::string(kRecorderTestWindow)}, {}, std::move(perms)};
}

}  // namespace velto::app::config
