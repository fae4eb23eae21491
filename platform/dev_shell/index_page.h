#pragma once
// The dev shell's own page at its printed address: what a person needs to find their way around a
// velto that has no desktop. It lists the windows with links to their pages (and their taskbar
// overlays), the tray icon drawn from its pixels with its tooltip and menu, and the
// pop-up menu showing (each item a button), the notifications shown (a notice's buttons clicked as
// on Windows), the simulated desktop (with typing, selecting and bringing an application
// to the front by hand) and microphones, the log file and how to quit. Rendering is a pure function of the facts the
// shell gathers; every value is escaped, and the page's one script runs under a nonce of its request. No locks, no
// waits.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_shell.h"
#include "platform/dev_shell/toast_view.h"
#include "platform/microphone_consent.h"

namespace velto::platform::dev_shell {

struct IndexFacts {
    struct Window {
        std::string label;
        std::string url;      // what the application opened in it
        std::string address;  // the page address, token included
        bool visible = false;
        std::optional<IconImage> overlay;  // the image over its taskbar button
    };
    struct Tray {
        std::string tooltip;
        IconImage icon;  // empty: the program's own icon
        Menu menu;
    };
    struct DesktopApp {
        std::string name;
        std::string exe;
        std::string text;  // its focused field
        bool in_front = false;
        std::uint64_t window = 0;  // brought to the front by the page's button
    };
    struct Microphone {
        std::string name;
        bool is_default = false;
    };

    std::string control_token;  // sent by the page's buttons
    std::string script_nonce;   // the nonce of the page's script, as sent in its security policy
    std::vector<Window> windows;
    std::optional<Tray> tray;  // none until velto puts its icon in place
    struct MenuItem {
        std::string id;
        std::string text;
        bool enabled = true;
        bool checked = false;
    };
    std::string popup_window;          // the window the pop-up menu showing is on
    std::vector<MenuItem> popup_menu;  // its items (no separators); empty when none shows
    std::vector<DesktopApp> desktop;
    std::optional<std::string> clipboard_text;  // none: no text on the simulated clipboard
    std::vector<Microphone> microphones;
    std::vector<MicrophoneUse> microphone_users;  // the programs the desktop lists on the microphone
    // The simulated recorders beside the PC (never their owner keys) and the PC's Bluetooth.
    struct Recorder {
        std::string id;
        std::string name;
        bool has_owner = false;
        bool nearby = true;
        bool linked = false;
        bool bonded = false;
        std::optional<std::string> take;
        std::size_t files = 0;
    };
    std::vector<Recorder> recorders;
    std::string bluetooth_radio = "on";
    std::string bluetooth_access = "allowed";
    std::vector<std::string> bluetooth_pairings;
    std::vector<std::string> opened_links;
    // The notices with buttons shown and not removed (oldest first; each button a click as on
    // Windows), and the plain notifications (title, body).
    struct Notice {
        std::string group;
        ToastView view;
    };
    std::vector<Notice> toasts;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::string log_file;  // empty when velto keeps no log file
};

// The page, as UTF-8 HTML.
std::string index_page(const IndexFacts& facts);

// The security policy the page is sent with: nothing but its own script and calls to the shell.
std::string index_page_policy(const IndexFacts& facts);

// A menu label as the system shows it: "&&" an ampersand, a lone "&" underlines (dropped here), and
// the text after a tab is the shortcut column. Gives the text and the shortcut.
std::pair<std::string, std::string> shown_label(std::string_view label);

// Text made safe to stand in HTML text or a quoted attribute.
std::string html_escape(std::string_view text);

}  // namespace velto::platform::dev_shell
