/*
 * Turns fixed tables of command names into permission manifests. Names from the tables go through
 * add_command, which makes an allow and a deny permission; the application's own list becomes one
 * manifest without sets, while a shell group becomes a manifest whose "default" set names some of
 * its allow permissions. build_all joins these with a hand-written opener manifest and a "core"
 * manifest that only points at the defaults of the "core:" groups. Both results are built on first
 * call and kept in function-local statics, and all_manifests calls app_manifest while it builds,
 * so app_manifest must not depend on it.
 */
#include "app/config/command_manifest.h"

#include <array>

namespace velto::app::config {
namespace {

// The size is written out, so it changes together with the list: one name too many does not
// compile, and one too few leaves an empty view at the end, which would become the permissions
// "allow-" and "deny-". Names keep their underscores here because the name itself is the invoke
// name.
constexpr std::array<std::string_view, 119> kOwnCommands = {
    "account_languages",
    "answer_crash_report",
    "answer_quit",
    "api_bridge",
    "api_bridge_body",
    "api_bridge_close",
    "api_bridge_read",
    "api_bridge_write",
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
    "idle_bar",
    "keep_account",
    "list_microphones",
    "live_words",
    "meeting_question",
    "meeting_workspaces",
    "microphone_access_state",
    "notice_done",
    "onboarding_profile",
    "ondevice_act",
    "ondevice_view",
    "open_dictation_from_settings",
    "open_legal",
    "open_meetings_folder",
    "open_meetings_from_settings",
    "open_mic_settings",
    "open_microphone_settings",
    "open_web",
    "open_your_velto_from_settings",
    "pause_meeting",
    "pill_covered",
    "pill_place",
    "recorder_test_bt_check",
    "recorder_test_bt_open_settings",
    "recorder_test_connect",
    "recorder_test_disconnect",
    "recorder_test_fetch",
    "recorder_test_give_cancel",
    "recorder_test_give_read",
    "recorder_test_give_send",
    "recorder_test_info",
    "recorder_test_key_cancel",
    "recorder_test_key_confirm",
    "recorder_test_key_start",
    "recorder_test_key_wait",
    "recorder_test_link_check",
    "recorder_test_list",
    "recorder_test_new_velto_cancel",
    "recorder_test_new_velto_finish",
    "recorder_test_new_velto_prepare",
    "recorder_test_pair_only",
    "recorder_test_release",
    "recorder_test_scan",
    "recording_state_from_home",
    "restart_to_update_from_home",
    "resume_meeting",
    "retry_dictation",
    "retry_uploads",
    "save_account_languages",
    "save_onboarding_answer",
    "send_email_code",
    "set_settings",
    "set_unsaved_input",
    "sign_in",
    "sign_out",
    "start_meeting",
    "start_recording_from_home",
    "status",
    "stop_meeting",
    "stop_recording_from_home",
    "sync_velto_from_home",
    "track_control",
    "update_state_from_home",
    "velto_bt_check",
    "velto_bt_open_settings",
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
    "velto_record_end",
    "velto_record_pause",
    "velto_record_resume",
    "velto_scan",
    "velto_view",
    "withdraw_consent",
    "your_velto_page_available",
};

// Swaps "_" for "-" in the command only and leaves the prefix as it is: "allow-" and
// "check_totp_code" give "allow-check-totp-code". Two commands that differ only in "_" against "-"
// would get the same identifier.
std::string dashed(std::string_view prefix, std::string_view command) {
    std::string id(prefix);
    for (char c : command) id += c == '_' ? '-' : c;
    return id;
}

// One shell command group: its manifest name, the group name pages invoke it under, its commands
// and which of them its default set allows.
struct ShellGroup {
    // The key in all_manifests. Invoke names use the bare group instead, so "version" of
    // "core:app" is invoked as "plugin:app|version".
    std::string_view manifest;
    std::string_view group;
    std::vector<std::string_view> defaults;
    // These get both permissions too but stay out of the "default" set, so taking in
    // "core:app:default" does not bring "allow-exit" with it.
    std::vector<std::string_view> others;
};

const std::vector<ShellGroup>& shell_groups() {
    static const std::vector<ShellGroup> groups = {
        {"core:app",
         "app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
          "version", "shell_version"},
         {"app_hide", "app_show", "default_window_icon", "exit", "restart", "set_app_theme", "remove_data_store",
          "fetch_data_store_identifiers"}},
        {"core:event", "event", {"emit", "emit_to", "listen", "unlisten"}, {}},
        {"core:image", "image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
        {"core:menu",
         "menu",
         {"append",
          "create_default",
          "get",
          "insert",
          "is_checked",
          "is_enabled",
          "items",
          "new",
          "popup",
          "prepend",
          "remove",
          "remove_at",
          "set_accelerator",
          "set_as_app_menu",
          "set_as_help_menu_for_nsapp",
          "set_as_window_menu",
          "set_as_windows_menu_for_nsapp",
          "set_checked",
          "set_enabled",
          "set_icon",
          "set_text",
          "text"},
         {}},
        {"core:path",
         "path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"},
         {}},
        {"core:resources", "resources", {"close"}, {}},
        {"core:tray",
         "tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"},
         {}},
        {"core:webview",
         "webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
         {"create_webview", "create_webview_window", "webview_close", "webview_hide", "webview_show",
          "set_webview_size", "set_webview_position", "set_webview_focus", "set_webview_zoom",
          "set_webview_background_color", "set_webview_auto_resize", "reparent", "clear_all_browsing_data", "print"}},
        {"core:window",
         "window",
         {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
          "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
          "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
          "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
          "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
          "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
          "scale_factor",       "scene_identifier",   "theme",           "title"},
         {"create",
          "close",
          "destroy",
          "show",
          "hide",
          "center",
          "set_size",
          "set_position",
          "set_min_size",
          "set_max_size",
          "set_size_constraints",
          "set_title",
          "set_focus",
          "set_focusable",
          "set_resizable",
          "set_maximizable",
          "set_minimizable",
          "set_closable",
          "set_decorations",
          "set_shadow",
          "set_always_on_top",
          "set_always_on_bottom",
          "set_content_protected",
          "set_fullscreen",
          "set_simple_fullscreen",
          "set_skip_taskbar",
          "set_cursor_grab",
          "set_cursor_visible",
          "set_cursor_icon",
          "set_cursor_position",
          "set_ignore_cursor_events",
          "set_icon",
          "set_progress_bar",
          "set_visible_on_all_workspaces",
          "set_title_bar_style",
          "set_theme",
          "set_background_color",
          "set_badge_count",
          "set_badge_label",
          "set_overlay_icon",
          "set_enabled",
          "set_effects",
          "maximize",
          "unmaximize",
          "minimize",
          "unminimize",
          "toggle_maximize",
          "start_dragging",
          "start_resize_dragging",
          "request_user_attention",
          "set_icon_badge"}},
        {"deep-link", "deep-link", {"get_current"}, {"register", "unregister", "is_registered"}},
        {"notification",
         "notification",
         {"is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
          "remove_listener", "cancel", "get_pending", "get_active", "remove_active", "check_permissions", "show",
          "batch", "list_channels", "create_channel", "delete_channel", "permission_state"},
         {}},
        {"updater", "updater", {"check", "download", "install", "download_and_install"}, {}},
    };
    return groups;
}

// Writes by identifier, so adding a command again replaces its two permissions instead of doubling
// them. For "emit_to" with "plugin:event|emit_to" it makes "allow-emit-to", which lists that
// invoke name as allowed, and "deny-emit-to", which lists it as denied.
void add_command(PermissionManifest& m, std::string_view command, std::string invoke_name) {
    const auto allow = dashed("allow-", command);
    const auto deny = dashed("deny-", command);
    m.permissions[allow] = CommandPermission{allow, {invoke_name}, {}};
    // The name is moved only here, after the allow permission has taken its copy; with the two
    // statements swapped, the allow permission would get a moved-from string.
    m.permissions[deny] = CommandPermission{deny, {}, {std::move(invoke_name)}};
}

// Own commands are invoked by their bare name, with no "plugin:" part. No set is made, so there is
// no "default" to take in and permissions have to be named one by one.
PermissionManifest build_app_manifest() {
    PermissionManifest m;
    m.name = std::string(kAppManifestName);
    for (auto name : kOwnCommands) add_command(m, name, std::string(name));
    return m;
}

// Gives 15 manifests: the application's, the 12 shell groups, opener and core. emplace keeps the
// first entry under a name, so a second group with the same manifest name would be dropped
// silently.
std::map<std::string, PermissionManifest, std::less<>> build_all() {
    std::map<std::string, PermissionManifest, std::less<>> all;
    // This is a copy, so a permission found here has another address than the same one found
    // through app_manifest. It comes first in the map because "_" sorts below lower-case letters.
    all.emplace(std::string(kAppManifestName), app_manifest());
    PermissionManifest core;
    core.name = "core";
    for (const auto& g : shell_groups()) {
        PermissionManifest m;
        m.name = std::string(g.manifest);
        // operator[] makes the set even for a group without defaults, so the entry added to core
        // below names a set that exists.
        auto& defaults = m.sets["default"];
        for (auto c : g.defaults) {
            add_command(m, c, "plugin:" + std::string(g.group) + "|" + std::string(c));
            defaults.push_back(dashed("allow-", c));
        }
        for (auto c : g.others) add_command(m, c, "plugin:" + std::string(g.group) + "|" + std::string(c));
        // "core:app" adds "core:app:default" to the core set. "deep-link", "notification" and
        // "updater" lack the prefix, so their defaults have to be taken in separately.
        if (g.manifest.starts_with("core:")) core.sets["default"].push_back(std::string(g.manifest) + ":default");
        // The pair builds its key before its value, so the name is copied before m is moved from.
        all.emplace(m.name, std::move(m));
    }
    // The opener's default set also carries the addresses pages may open; it allows no command.
    auto& opener = all.emplace("opener", PermissionManifest{"opener", {}, {}}).first->second;
    add_command(opener, "open_url", "plugin:opener|open_url");
    add_command(opener, "open_path", "plugin:opener|open_path");
    add_command(opener, "reveal_item_in_dir", "plugin:opener|reveal_item_in_dir");
    // Entered as a permission so that the third member of the default set can be found; both its
    // command lists are empty.
    opener.permissions["allow-default-urls"] = CommandPermission{"allow-default-urls", {}, {}};
    // These are written by hand and must match what dashed gives. open_path has both its
    // permissions but is left out, so "allow-open-path" has to be named on its own.
    opener.sets["default"] = {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};
    all.emplace("core", std::move(core));
    return all;
}

}  // namespace

// Looks in permissions only: a set name such as "default" or a qualified one such as
// "core:app:default" gives null. The pointer goes into this manifest and lasts no longer than it
// does.
const CommandPermission* PermissionManifest::find(std::string_view identifier) const {
    auto it = permissions.find(std::string(identifier));
    return it == permissions.end() ? nullptr : &it->second;
}

std::span<const std::string_view> own_command_names() { return kOwnCommands; }

// Uses the same dashed as add_command, so the result matches the manifest's key. The command is
// not checked against a list: for an unknown name, find on the result gives null.
std::string allow_permission(std::string_view command) { return dashed("allow-", command); }
std::string deny_permission(std::string_view command) { return dashed("deny-", command); }

const PermissionManifest& app_manifest() {
    static const PermissionManifest m = build_app_manifest();
    return m;
}

const std::map<std::string, PermissionManifest, std::less<>>& all_manifests() {
    static const auto all = build_all();
    return all;
}

}  // namespace velto::app::config
