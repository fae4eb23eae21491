#pragma once
// A simulated desktop for machines without one: applications with a name, a process and a window,
// each with one focused text field (text, caret, selection); a foreground window; a clipboard with
// numbered and registered formats, an owner, a sequence number and delayed rendering; the held
// modifier keys; and applications that answer injected Ctrl+V, Ctrl+C and typed text the way real
// ones do: at once, late, or not at all. Tests drive it directly, and the dev shell shows it so that
// a person can type, select and watch a paste.
//
// One lock guards the whole state; hooks run outside it. Applications act on their pending requests
// when a clipboard window pumps its messages (or `run_due` is called), at the time `now` gives, so
// a test clock makes every wait instant.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "platform/full_screen.h"
#include "platform/hot_key.h"
#include "platform/ui_automation.h"

namespace velto::platform::sim {

// How an application answers Ctrl+V.
enum class PasteBehaviour : std::uint8_t { Pastes, Refuses };
// Whether another program holds the clipboard open.
enum class ClipboardHold : bool { Free, HeldOpen };
// Whether a clipboard history tool runs.
enum class ClipboardTool : bool { Absent, Running };
// Whether the system lets injected input through.
enum class InjectedInput : bool { Refused, Accepted };
// Whether a system call the simulation can break fails.
enum class Failing : bool { No, Yes };
// How an application answers Ctrl+C.
enum class CopyBehaviour : std::uint8_t {
    CopiesSelection,  // the selected text, nothing without a selection
    CopiesNothing,
    CopiesLine,     // a code editor: the whole line without a selection, marked in its editor data
    CopiesPrivate,  // a password manager: the selection, marked for monitors to leave alone
};

// What kind of field the focused control is, as the accessibility layer reports it.
enum class FieldKind : std::uint8_t { Text, Password };

// Offsets are bytes of the UTF-8 text; the caret sits at the selection's end.
struct TextField {
    std::string text;
    std::size_t selection_start = 0;
    std::size_t selection_end = 0;
    bool operator==(const TextField&) const = default;
};

struct SimApp {
    std::string name;  // shown in the dev shell
    std::string exe;   // executable file name, "notepad.exe"
    std::string window_class = "SimWindow";
    bool input_method_active = false;
    PasteBehaviour paste = PasteBehaviour::Pastes;
    std::chrono::milliseconds paste_delay{0};  // how long it takes to ask for the text
    CopyBehaviour copy = CopyBehaviour::CopiesSelection;
    bool covers_screen = false;  // its window covers the one monitor (a full-screen game or slide show)
    TextField field;
    // What the accessibility layer says of the focused field: a password box, its class name (none
    // when empty), whether it offers its text at all, and which control holds the focus.
    bool password_field = false;
    std::string field_class = "Edit";
    bool offers_text = true;
    std::uint32_t focused_control = 1;
    // Filled in by the desktop.
    WindowId window = 0;
    std::uint32_t pid = 0;
};

struct SimFormat {
    std::uint32_t format = 0;
    std::optional<std::string> bytes;  // none: offered for rendering on request
    bool operator==(const SimFormat&) const = default;
};

// Moments at which a test may act, as if the person did something at that point.
enum class SimMoment : std::uint8_t { TextOffered, ModifiersRead, KeysSent, CopyRead };

class SimDesktop final : public Desktop, public UiAutomation {
public:
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    // The process of this program, owner of its clipboard windows.
    static constexpr std::uint32_t kOwnPid = 4242;

    explicit SimDesktop(Now now = [] { return std::chrono::steady_clock::now(); });
    ~SimDesktop() override;

    // Applications and the person.
    WindowId add_app(SimApp app);
    void close_app(WindowId window);
    void set_foreground(WindowId window);
    std::optional<SimApp> app(WindowId window) const;
    std::vector<SimApp> apps() const;
    // The person types into the focused field of the window in front (replacing the selection) or
    // selects in it.
    void type(std::string_view text);
    void select(WindowId window, std::size_t start, std::size_t end);
    // The person moves the focus to another control of the window (the focused window changes).
    void focus_control(WindowId window, std::uint32_t control);
    // The focused field of the window becomes a password box, or a plain text field again.
    void set_field_kind(WindowId window, FieldKind kind);
    void hold_key(std::uint16_t vk);
    void release_key(std::uint16_t vk);
    // The key goes up and no listener hears it, as when the session was locked or a secure desktop
    // was in front.
    void release_key_unheard(std::uint16_t vk);
    // Listeners told of every key stroke besides the one `watch_keys` sets (hot keys use them).
    std::uint64_t add_key_observer(KeyListener listener);
    void remove_key_observer(std::uint64_t id);
    // Claims a hot-key combination for one registration: false when another one holds it.
    bool claim_hot_key(HotKeyCombo combo);
    void release_hot_key(HotKeyCombo combo);

    // The clipboard as other programs see and change it.
    std::uint32_t register_format(std::string_view name);
    std::optional<std::string> format_name(std::uint32_t format) const;
    // Replaces the clipboard's content as an application does when it copies.
    void set_clipboard(WindowId owner, std::vector<SimFormat> formats);
    void set_clipboard_text(WindowId owner, std::string_view text);
    std::vector<SimFormat> clipboard() const;
    WindowId clipboard_owner() const;
    // The Unicode text a program reading the clipboard now would get (none without one).
    std::optional<std::string> clipboard_text();
    // Another program holds the clipboard open: every open fails.
    void hold_clipboard_open(ClipboardHold hold);
    // A clipboard history tool that fetches every new text as soon as it can.
    void set_clipboard_tool(ClipboardTool tool);

    // Input the program injected, in order; the system refuses injected input while it is
    // set to Refused.
    std::vector<KeyEvent> injected() const;
    void accept_input(InjectedInput input);
    void on(SimMoment moment, std::function<void()> hook);
    // Runs `action` once the clock reaches `due` (checked whenever requests are run).
    void at(std::chrono::steady_clock::time_point due, std::function<void()> action);
    // Lets applications act on the requests and actions that are due.
    void run_due();
    // Emptying the clipboard fails with the system's text (as when another program's window is
    // being destroyed).
    void fail_emptying(Failing failing);
    // Clipboard windows created so far and alive now.
    int windows_created() const;
    int windows_alive() const;
    void fail_window_creation(Failing failing);

    // The lock screen: while it is up the session counts as locked.
    void set_locked(bool locked) { locked_.store(locked); }
    bool locked() const { return locked_.load(); }

    // The system's notification state (5, accepts notifications, at first) and what a full-screen
    // check sees: the window in front on the one 1920 x 1080 monitor.
    void set_notification_state(NotificationState state);
    FrontWindowFacts front_window_facts() const;
    static constexpr ScreenRect kMonitor{0, 0, 1920, 1080};

    // Desktop
    WindowId foreground_window() override;
    std::uint32_t window_pid(WindowId window) override;
    std::optional<std::string> exe_name(std::uint32_t pid) override;
    std::optional<std::string> window_class(WindowId window) override;
    bool input_method_active(WindowId window) override;
    std::expected<std::unique_ptr<ClipboardWindow>, std::string> open_clipboard_window() override;
    ClipboardOwnerInfo clipboard_owner_info() override;
    std::uint32_t clipboard_sequence() override;
    std::uint32_t clipboard_format_count() override;
    bool empty_clipboard_at(std::uint32_t sequence) override;
    bool is_key_down(std::uint16_t vk) override;
    std::vector<std::uint16_t> held_modifiers(ModifierScan scan) override;
    bool send_key_events(std::span<const KeyEvent> events) override;
    void watch_keys(KeyListener listener) override;

    // UiAutomation: the focused field of the window in front.
    FocusedText read_focused_text() override;
    FocusedWindow focused_window() override;

private:
    class Window;
    friend class Window;

    struct Offer {
        std::optional<std::string> units;  // clipboard Unicode text bytes, while a text is offered
        std::optional<std::uint32_t> expect_pid;
        TakenBy taken_by = TakenBy::Nobody;
    };
    struct Request {
        std::chrono::steady_clock::time_point due;
        std::uint64_t order;
        WindowId app;  // 0: the clipboard tool
    };
    struct Action {
        std::chrono::steady_clock::time_point due;
        std::function<void()> run;
    };

    using Lock = std::unique_lock<std::mutex>;
    SimApp* find(WindowId window);
    std::atomic<bool> locked_{false};
    const SimApp* find(WindowId window) const;
    std::uint32_t pid_of(WindowId window) const;
    std::uint32_t register_locked(std::string_view name);
    std::optional<std::string> name_locked(std::uint32_t format) const;
    void replace_clipboard(WindowId owner, std::vector<SimFormat> formats);
    std::optional<std::string> fetch_text(std::uint32_t reader_pid);
    // Serves the due requests; hands back the due actions, which run after the lock is let go.
    std::vector<std::function<void()>> run_due_locked();
    void copy_from(SimApp& app);
    void insert(SimApp& app, std::string_view text);
    void fire(SimMoment moment);
    void tell(const std::vector<KeyStroke>& strokes);

    Now now_;
    mutable std::mutex mu_;
    std::map<WindowId, SimApp> apps_;
    WindowId foreground_ = 0;
    WindowId next_window_ = 0x100;
    std::uint32_t next_pid_ = 1000;
    std::set<std::uint16_t> held_;
    std::vector<SimFormat> clipboard_;
    WindowId clipboard_owner_ = 0;
    std::uint32_t sequence_ = 1;
    bool clipboard_held_open_ = false;
    bool clipboard_tool_ = false;
    NotificationState notification_state_ = 5;
    std::map<std::string, std::uint32_t> names_;
    std::map<WindowId, Offer> offers_;  // clipboard windows alive, by id
    int windows_created_ = 0;
    bool fail_windows_ = false;
    bool accept_input_ = true;
    std::vector<KeyEvent> injected_;
    std::vector<Request> requests_;
    std::vector<Action> actions_;
    bool fail_emptying_ = false;
    std::uint64_t next_order_ = 0;
    std::map<SimMoment, std::vector<std::function<void()>>> hooks_;
    std::shared_ptr<KeyListener> key_listener_;
    std::map<std::uint64_t, std::shared_ptr<KeyListener>> key_observers_;
    std::uint64_t next_observer_ = 1;
    std::vector<HotKeyCombo> hot_keys_;
};

}  // namespace velto::platform::sim
