/*
 * Simulates a desktop in memory: apps with one text field each, a keyboard, hot keys and a
 * clipboard with delayed rendering. Injected keys change the held keys and the front app's field;
 * Ctrl+C copies at once, while Ctrl+V only queues a request that run_due serves when its time has
 * come. All state sits behind one mutex, and helpers such as find, insert, render and
 * replace_clipboard expect it to be held. Listeners, hooks and timed actions are collected under
 * the lock and called after it is released, so they may call back into the desktop.
 */
#include "platform/sim/desktop.h"

#include <algorithm>
#include <array>

namespace velto::platform::sim {
namespace {

constexpr std::string_view kBusy = "another program keeps the clipboard open";
constexpr std::string_view kAccessDenied = "Access is denied.";
constexpr std::uint32_t kToolPid = 999;
// Both Ctrl keys must stay last: held_modifiers leaves them out by reading only the first six
// entries.
constexpr std::array<std::uint16_t, 8> kModifierOrder = {vk::kLWin,   vk::kRWin,   vk::kLAlt,  vk::kRAlt,
                                                         vk::kLShift, vk::kRShift, vk::kLCtrl, vk::kRCtrl};
constexpr std::string_view kEditorData = "vscode-editor-data";
constexpr std::string_view kChromiumData = "Chromium Web Custom MIME Data Format";
constexpr std::string_view kHistoryFlag = "CanIncludeInClipboardHistory";
constexpr std::string_view kCloudFlag = "CanUploadToCloudClipboard";
constexpr std::string_view kExcludeFlag = "ExcludeClipboardContentFromMonitorProcessing";

// Four zero bytes, which read_copy_locked reads back as the number 0 for the history and cloud
// flags.
std::string zero_value() { return std::string(4, '\0'); }

std::size_t clamp_to(std::size_t offset, const std::string& text) { return std::min(offset, text.size()); }

}  // namespace

// A clipboard window keeps nothing but its number; its offered text and who took it live in the
// desktop's offers_ under that number. It refers to the desktop, which must therefore outlive it.
class SimDesktop::Window final : public ClipboardWindow {
public:
    Window(SimDesktop& desktop, WindowId id) : desktop_(desktop), id_(id) {}

    ~Window() override {
        Lock lock(desktop_.mu_);
        // As the window goes, a text it still offers is rendered while it still owns the clipboard.
        auto& offer = desktop_.offers_[id_];
        // Without this step a later paste would find a format with no bytes and no offer to fill
        // it, and get nothing.
        if (desktop_.clipboard_owner_ == id_ && offer.units && !desktop_.clipboard_held_open_) render(offer);
        desktop_.offers_.erase(id_);
    }

    std::expected<void, std::string> offer_text(std::string_view text, std::optional<std::uint32_t> expect_pid,
                                                ExcludeFromMonitors exclude) override {
        {
            Lock lock(desktop_.mu_);
            desktop_.offers_[id_] = Offer{clipboard_text_bytes(text), expect_pid, TakenBy::Nobody};
            if (desktop_.clipboard_held_open_) return std::unexpected(std::string(kBusy));
            if (desktop_.fail_emptying_) return std::unexpected(std::string(kAccessDenied));
            std::vector<SimFormat> formats;
            if (exclude == ExcludeFromMonitors::Yes)
                formats.push_back({desktop_.register_locked(kExcludeFlag), zero_value()});
            formats.push_back({desktop_.register_locked(kHistoryFlag), zero_value()});
            formats.push_back({desktop_.register_locked(kCloudFlag), zero_value()});
            // No bytes yet: the text is promised, and the first fetch_text fills it in and notes
            // which process asked.
            formats.push_back({kUnicodeTextFormat, std::nullopt});
            desktop_.replace_clipboard(id_, std::move(formats));
            // App 0 stands for the clipboard tool. The request is due at once but is served only
            // at the next run_due, so a target that reads before then can still be first.
            if (desktop_.clipboard_tool_) desktop_.requests_.push_back({desktop_.now_(), desktop_.next_order_++, 0});
        }
        // Fired once the lock's block has ended, and only after a successful offer; the failure
        // returns above skip it.
        desktop_.fire(SimMoment::TextOffered);
        return {};
    }

    // Turns the promise into real bytes so that the text outlasts the offer. When the clipboard is
    // busy the offer is kept, so the call can be repeated; when another window owns the clipboard
    // the offer is simply dropped.
    std::expected<void, std::string> leave_text() override {
        Lock lock(desktop_.mu_);
        auto& offer = desktop_.offers_[id_];
        if (desktop_.clipboard_owner_ == id_) {
            if (desktop_.clipboard_held_open_) return std::unexpected(std::string(kBusy));
            render(offer);
        }
        offer.units.reset();
        return {};
    }

    // Unlike leave_text, this renders nothing: a format still waiting for its bytes stays on the
    // clipboard, and readers of it get no text.
    void clear_text() override {
        Lock lock(desktop_.mu_);
        desktop_.offers_[id_].units.reset();
    }

    TakenBy taken_by() const override {
        Lock lock(desktop_.mu_);
        return desktop_.offers_[id_].taken_by;
    }

    void pump() override { desktop_.run_due(); }

    bool owns_clipboard() const override {
        Lock lock(desktop_.mu_);
        return desktop_.clipboard_owner_ == id_;
    }

    KeptClipboard keep_clipboard() override {
        Lock lock(desktop_.mu_);
        KeptClipboard kept;
        kept.sequence = desktop_.sequence_;
        // The sequence number is given even when the formats cannot be read, so an empty result
        // need not mean an empty clipboard.
        if (desktop_.clipboard_held_open_) return kept;
        std::size_t total = 0;
        for (const SimFormat& f : desktop_.clipboard_) {
            if (is_unkept_format(f.format) || !f.bytes || f.bytes->empty()) continue;
            // A format that would pass the limit is skipped, not the end of the loop. With a limit
            // of 10 and sizes 6, 5 and 4, the first and the third are kept.
            if (total + f.bytes->size() > kKeptBytesLimit) continue;
            total += f.bytes->size();
            kept.formats.push_back({f.format, *f.bytes});
        }
        return kept;
    }

    // The restored formats belong to this window and count as a new clipboard content with its own
    // sequence number, even when nothing was kept.
    std::expected<void, std::string> restore_clipboard(const KeptClipboard& kept) override {
        Lock lock(desktop_.mu_);
        if (desktop_.clipboard_held_open_) return std::unexpected(std::string(kBusy));
        if (desktop_.fail_emptying_) return std::unexpected(std::string(kAccessDenied));
        std::vector<SimFormat> formats;
        for (const KeptFormat& f : kept.formats) formats.push_back({f.format, f.bytes});
        desktop_.replace_clipboard(id_, std::move(formats));
        return {};
    }

    std::optional<ClipboardCopy> read_copy() override {
        // The helper takes the lock itself and has released it on return, so the hooks below run
        // without it and cannot change the copy already read.
        auto copy = read_copy_locked();
        desktop_.fire(SimMoment::CopyRead);
        return copy;
    }

    std::optional<ClipboardCopy> read_copy_locked() {
        Lock lock(desktop_.mu_);
        if (desktop_.clipboard_held_open_) return std::nullopt;
        ClipboardCopy copy;
        for (const SimFormat& f : desktop_.clipboard_) {
            const auto name = desktop_.name_locked(f.format);
            // Formats without a registered name are left out of the records, and at most 64
            // records are kept.
            if (!name || copy.records.size() >= 64) continue;
            ClipboardFormatRecord record{*name, std::nullopt};
            if ((*name == kHistoryFlag || *name == kCloudFlag) && f.bytes && f.bytes->size() >= 4) {
                // The value is stored low byte first: 01 00 00 00 gives 1. The step through
                // unsigned char keeps a byte such as 0xFF at 255 instead of sign-extending it.
                const auto b = [&](int i) {
                    return static_cast<std::uint32_t>(static_cast<unsigned char>((*f.bytes)[i]));
                };
                record.value = b(0) | (b(1) << 8) | (b(2) << 16) | (b(3) << 24);
            }
            copy.records.push_back(std::move(record));
        }
        // A text still waiting to be rendered is passed over, not requested, so this look leaves
        // the offer's taken_by as it was.
        for (const SimFormat& f : desktop_.clipboard_)
            if (f.format == kUnicodeTextFormat && f.bytes && !f.bytes->empty())
                copy.text = text_from_clipboard_bytes(*f.bytes);
        for (std::string_view mark : {kEditorData, kChromiumData}) {
            // Looked up with find, not registered: reading a copy must not add a name to the
            // table.
            const auto number = desktop_.names_.find(std::string(mark));
            if (number == desktop_.names_.end()) continue;
            for (const SimFormat& f : desktop_.clipboard_) {
                if (f.format != number->second || !f.bytes || f.bytes->empty()) continue;
                // The same bytes are given in both readings, as UTF-8 and as UTF-16, so a search
                // for a mark can succeed whichever encoding the writing program used.
                copy.editor_marks.push_back(lossy_utf8_bytes(*f.bytes));
                copy.editor_marks.push_back(utf16_bytes_to_utf8(*f.bytes));
            }
        }
        return copy;
    }

    // Puts the offered text into the clipboard's waiting Unicode text format.
    void render(Offer& offer) {
        // Fills the bytes without touching taken_by, because no reader asked; fetch_text is the
        // path that records one.
        if (!offer.units) return;
        for (SimFormat& f : desktop_.clipboard_)
            if (f.format == kUnicodeTextFormat && !f.bytes) f.bytes = *offer.units;
    }

private:
    SimDesktop& desktop_;
    WindowId id_;
};

SimDesktop::SimDesktop(Now now) : now_(std::move(now)) {}

SimDesktop::~SimDesktop() = default;

// The window number and pid in the given app are overwritten. Apps and clipboard windows draw from
// the same window counter, so their numbers never collide, and the first app added while nothing
// is in front comes to the front.
WindowId SimDesktop::add_app(SimApp app) {
    Lock lock(mu_);
    app.window = next_window_++;
    app.pid = next_pid_++;
    const WindowId id = app.window;
    apps_[id] = std::move(app);
    if (foreground_ == 0) foreground_ = id;
    return id;
}

// No other app moves to the front. What the app copied stays on the clipboard, but its owner's pid
// then reads as 0.
void SimDesktop::close_app(WindowId window) {
    Lock lock(mu_);
    apps_.erase(window);
    if (foreground_ == window) foreground_ = 0;
}

void SimDesktop::set_foreground(WindowId window) {
    Lock lock(mu_);
    foreground_ = apps_.contains(window) ? window : 0;
}

std::optional<SimApp> SimDesktop::app(WindowId window) const {
    Lock lock(mu_);
    if (const SimApp* a = find(window)) return *a;
    return std::nullopt;
}

std::vector<SimApp> SimDesktop::apps() const {
    Lock lock(mu_);
    std::vector<SimApp> out;
    for (const auto& [id, a] : apps_) out.push_back(a);
    return out;
}

// Puts the text straight into the front app's field: no key events are recorded and no listener
// hears of it.
void SimDesktop::type(std::string_view text) {
    Lock lock(mu_);
    if (SimApp* a = find(foreground_)) insert(*a, text);
}

void SimDesktop::select(WindowId window, std::size_t start, std::size_t end) {
    Lock lock(mu_);
    SimApp* a = find(window);
    if (!a) return;
    // Offsets may lie past the end or come in reverse: 9 and 2 on a text of 5 bytes select from 2
    // to 5.
    start = clamp_to(start, a->field.text);
    end = clamp_to(end, a->field.text);
    a->field.selection_start = std::min(start, end);
    a->field.selection_end = std::max(start, end);
}

void SimDesktop::hold_key(std::uint16_t key) {
    // As a keyboard hook sees it: the key state still reads as it was before this press.
    tell({{key, KeyEvent::Direction::Down, 0}});
    Lock lock(mu_);
    held_.insert(key);
}

void SimDesktop::release_key(std::uint16_t key) {
    {
        // The key is taken out before the listeners are told, so they already see it as up.
        Lock lock(mu_);
        held_.erase(key);
    }
    tell({{key, KeyEvent::Direction::Up, 0}});
}

// Lets the key state change with no listener told, as when a keyboard hook misses a release.
void SimDesktop::release_key_unheard(std::uint16_t key) {
    Lock lock(mu_);
    held_.erase(key);
}

void SimDesktop::watch_keys(KeyListener listener) {
    Lock lock(mu_);
    // An empty listener ends the watching. The shared pointer keeps a replaced listener alive for
    // a tell that is already calling it.
    key_listener_ = listener ? std::make_shared<KeyListener>(std::move(listener)) : nullptr;
}

std::uint64_t SimDesktop::add_key_observer(KeyListener listener) {
    Lock lock(mu_);
    const std::uint64_t id = next_observer_++;
    key_observers_[id] = std::make_shared<KeyListener>(std::move(listener));
    return id;
}

void SimDesktop::remove_key_observer(std::uint64_t id) {
    Lock lock(mu_);
    key_observers_.erase(id);
}

bool SimDesktop::claim_hot_key(HotKeyCombo combo) {
    Lock lock(mu_);
    // The no-repeat flag is no part of a combination's identity: the same keys with and without it
    // collide. release_hot_key must strip it too, or it would not find the claim.
    combo.modifiers &= ~hot_key_mod::kNoRepeat;
    if (std::ranges::find(hot_keys_, combo) != hot_keys_.end()) return false;
    hot_keys_.push_back(combo);
    return true;
}

void SimDesktop::release_hot_key(HotKeyCombo combo) {
    Lock lock(mu_);
    combo.modifiers &= ~hot_key_mod::kNoRepeat;
    std::erase(hot_keys_, combo);
}

// Delivers stroke by stroke, so every listener hears the first stroke before any hears the second.
// The list is fixed at the start: an observer removed during the round is still called until the
// round ends.
void SimDesktop::tell(const std::vector<KeyStroke>& strokes) {
    std::vector<std::shared_ptr<KeyListener>> listeners;
    {
        Lock lock(mu_);
        if (key_listener_) listeners.push_back(key_listener_);
        for (const auto& [id, observer] : key_observers_) listeners.push_back(observer);
    }
    for (const KeyStroke& k : strokes)
        for (const auto& listener : listeners) (*listener)(k);
}

std::uint32_t SimDesktop::register_format(std::string_view name) {
    Lock lock(mu_);
    return register_locked(name);
}

std::uint32_t SimDesktop::register_locked(std::string_view name) {
    // The first name gets 0xC000, the next 0xC001. A known name keeps its number, and since names
    // are never removed no number is given twice.
    const auto [it, added] = names_.try_emplace(std::string(name), static_cast<std::uint32_t>(0xC000 + names_.size()));
    return it->second;
}

std::optional<std::string> SimDesktop::format_name(std::uint32_t format) const {
    Lock lock(mu_);
    return name_locked(format);
}

std::optional<std::string> SimDesktop::name_locked(std::uint32_t format) const {
    for (const auto& [name, number] : names_)
        if (number == format) return name;
    return std::nullopt;
}

void SimDesktop::set_clipboard(WindowId owner, std::vector<SimFormat> formats) {
    Lock lock(mu_);
    replace_clipboard(owner, std::move(formats));
}

void SimDesktop::set_clipboard_text(WindowId owner, std::string_view text) {
    set_clipboard(owner, {{kUnicodeTextFormat, clipboard_text_bytes(text)}});
}

std::vector<SimFormat> SimDesktop::clipboard() const {
    Lock lock(mu_);
    return clipboard_;
}

WindowId SimDesktop::clipboard_owner() const {
    Lock lock(mu_);
    return clipboard_owner_;
}

// This is a real read by the simulated tool, not a neutral look: it renders a waiting text and
// marks the offer as taken.
std::optional<std::string> SimDesktop::clipboard_text() {
    Lock lock(mu_);
    return fetch_text(kToolPid);
}

void SimDesktop::hold_clipboard_open(ClipboardHold hold) {
    Lock lock(mu_);
    clipboard_held_open_ = hold == ClipboardHold::HeldOpen;
}

void SimDesktop::set_clipboard_tool(ClipboardTool tool) {
    Lock lock(mu_);
    clipboard_tool_ = tool == ClipboardTool::Running;
}

std::vector<KeyEvent> SimDesktop::injected() const {
    Lock lock(mu_);
    return injected_;
}

void SimDesktop::accept_input(InjectedInput input) {
    Lock lock(mu_);
    accept_input_ = input == InjectedInput::Accepted;
}

// A hook stays registered and runs at each later firing of its moment, after those added before
// it.
void SimDesktop::on(SimMoment moment, std::function<void()> hook) {
    Lock lock(mu_);
    hooks_[moment].push_back(std::move(hook));
}

// Nothing runs by itself when the time comes; the action waits for the next run_due, which a
// window's pump also calls.
void SimDesktop::at(std::chrono::steady_clock::time_point due, std::function<void()> action) {
    Lock lock(mu_);
    actions_.push_back({due, std::move(action)});
}

void SimDesktop::run_due() {
    std::vector<std::function<void()>> due;
    {
        Lock lock(mu_);
        // Due clipboard requests are served inside this call, so pastes land before any due action
        // runs, even an action with an earlier time.
        due = run_due_locked();
    }
    for (auto& action : due) action();
}

void SimDesktop::fail_emptying(Failing failing) {
    Lock lock(mu_);
    fail_emptying_ = failing == Failing::Yes;
}

int SimDesktop::windows_created() const {
    Lock lock(mu_);
    return windows_created_;
}

int SimDesktop::windows_alive() const {
    Lock lock(mu_);
    // Each open window has exactly one entry in offers_, made when it opens and erased by its
    // destructor.
    return static_cast<int>(offers_.size());
}

void SimDesktop::fail_window_creation(Failing failing) {
    Lock lock(mu_);
    fail_windows_ = failing == Failing::Yes;
}

void SimDesktop::set_notification_state(NotificationState state) {
    Lock lock(mu_);
    notification_state_ = state;
}

FrontWindowFacts SimDesktop::front_window_facts() const {
    Lock lock(mu_);
    FrontWindowFacts facts;
    facts.state = notification_state_;
    const SimApp* front = find(foreground_);
    // With no app in front only the notification state is filled in, and the other facts keep
    // their defaults.
    if (!front) return facts;
    facts.shell = is_shell_window_class(front->window_class);
    facts.window = front->covers_screen ? kMonitor : ScreenRect{100, 60, 1396, 916};
    facts.monitor = kMonitor;
    return facts;
}

WindowId SimDesktop::foreground_window() {
    Lock lock(mu_);
    return foreground_;
}

std::uint32_t SimDesktop::window_pid(WindowId window) {
    Lock lock(mu_);
    return pid_of(window);
}

std::optional<std::string> SimDesktop::exe_name(std::uint32_t pid) {
    Lock lock(mu_);
    if (pid == 0) return std::nullopt;
    // The program's own windows are not in apps_, so their name is answered here; the clipboard
    // tool's pid has no name.
    if (pid == kOwnPid) return "velto.exe";
    for (const auto& [id, a] : apps_)
        if (a.pid == pid && !a.exe.empty()) return a.exe;
    return std::nullopt;
}

std::optional<std::string> SimDesktop::window_class(WindowId window) {
    Lock lock(mu_);
    if (const SimApp* a = find(window)) return a->window_class;
    return std::nullopt;
}

bool SimDesktop::input_method_active(WindowId window) {
    Lock lock(mu_);
    const SimApp* a = find(window);
    return a && a->input_method_active;
}

std::expected<std::unique_ptr<ClipboardWindow>, std::string> SimDesktop::open_clipboard_window() {
    Lock lock(mu_);
    if (fail_windows_)
        return std::unexpected(std::string("Not enough memory resources are available to process this command."));
    const WindowId id = next_window_++;
    // The entry must exist from the start, because pid_of recognises the program's own windows by
    // it.
    offers_[id] = Offer{};
    ++windows_created_;
    return std::make_unique<Window>(*this, id);
}

ClipboardOwnerInfo SimDesktop::clipboard_owner_info() {
    Lock lock(mu_);
    ClipboardOwnerInfo info;
    const std::uint32_t pid = pid_of(clipboard_owner_);
    info.owner_known = clipboard_owner_ != 0 && pid != 0;
    info.owner_pid = pid;
    bool live = false;
    // The owner's program can mark the copy as live even while the clipboard is held open; the
    // formats below can be checked only when it is not.
    for (const auto& [id, a] : apps_)
        if (pid != 0 && a.pid == pid && is_live_copy_owner(a.exe)) live = true;
    if (!clipboard_held_open_) {
        int names = 0;
        for (const SimFormat& f : clipboard_) {
            const auto name = name_locked(f.format);
            if (!name || names >= 64) continue;
            ++names;
            if (is_live_copy_format(*name)) live = true;
        }
    }
    info.live_copy = live;
    return info;
}

std::uint32_t SimDesktop::clipboard_sequence() {
    Lock lock(mu_);
    return sequence_;
}

std::uint32_t SimDesktop::clipboard_format_count() {
    Lock lock(mu_);
    return static_cast<std::uint32_t>(clipboard_.size());
}

bool SimDesktop::empty_clipboard_at(std::uint32_t sequence) {
    Lock lock(mu_);
    // The sequence check spares a newer copy made since the caller looked. A successful call
    // raises the number itself, so repeating it with the same value returns false.
    if (clipboard_held_open_ || fail_emptying_ || sequence_ != sequence) return false;
    replace_clipboard(0, {});
    return true;
}

bool SimDesktop::is_key_down(std::uint16_t key) {
    Lock lock(mu_);
    // The three codes without a side are answered from the left and right keys; any other code is
    // looked up as it is.
    switch (key) {
        case vk::kControl: return held_.contains(vk::kLCtrl) || held_.contains(vk::kRCtrl);
        case vk::kShift: return held_.contains(vk::kLShift) || held_.contains(vk::kRShift);
        case vk::kMenu: return held_.contains(vk::kLAlt) || held_.contains(vk::kRAlt);
        default: return held_.contains(key);
    }
}

std::vector<std::uint16_t> SimDesktop::held_modifiers(ModifierScan scan) {
    std::vector<std::uint16_t> held;
    {
        Lock lock(mu_);
        const std::size_t count = scan == ModifierScan::All ? 8 : 6;
        for (std::size_t i = 0; i < count; ++i)
            if (held_.contains(kModifierOrder[i])) held.push_back(kModifierOrder[i]);
    }
    // The result is already fixed here, so a hook can press or release a key between the reading
    // and the caller's next step without changing the answer.
    fire(SimMoment::ModifiersRead);
    return held;
}

// Plays a batch of injected events under one lock. It returns false and records nothing when input
// is refused; otherwise listeners and hooks hear of the batch only after all its effects on keys,
// field and clipboard are in place.
bool SimDesktop::send_key_events(std::span<const KeyEvent> events) {
    std::vector<KeyStroke> strokes;
    {
        Lock lock(mu_);
        if (!accept_input_) return false;
        // Units are gathered before decoding because a character outside the basic plane arrives
        // as two of them, and each half alone is not valid text.
        std::u16string typed;
        const auto flush_typed = [&] {
            if (typed.empty()) return;
            std::string le;
            for (char16_t u : typed) {
                // Low byte first, as the decoder takes it: 0x20AC becomes AC 20.
                le += static_cast<char>(u & 0xFF);
                le += static_cast<char>(u >> 8);
            }
            if (SimApp* a = find(foreground_)) insert(*a, utf16_bytes_to_utf8(le));
            typed.clear();
        };
        for (const KeyEvent& e : events) {
            injected_.push_back(e);
            // The mark lets listeners tell injected strokes from those of hold_key and
            // release_key, which carry 0. A text unit is reported as the packet key, since its
            // code is a character and not a key.
            strokes.push_back({e.kind == KeyEvent::Kind::Unit ? vk::kPacket : e.code, e.direction, kInjectedKeyMark});
            if (e.kind == KeyEvent::Kind::Unit) {
                if (e.direction == KeyEvent::Direction::Down) typed += static_cast<char16_t>(e.code);
                continue;
            }
            // Text typed so far must land before the key acts, or a Ctrl+C later in the batch
            // would copy from the field as it was earlier.
            flush_typed();
            if (e.direction == KeyEvent::Direction::Up) {
                held_.erase(e.code);
                continue;
            }
            if (e.code != vk::kUnassigned) held_.insert(e.code);
            // A Ctrl key held by hand counts as well, so an injected V or C alone can paste or
            // copy.
            const bool ctrl = held_.contains(vk::kLCtrl) || held_.contains(vk::kRCtrl);
            SimApp* front = find(foreground_);
            if (!ctrl || !front) continue;
            if (e.code == vk::kV && front->paste == PasteBehaviour::Pastes)
                requests_.push_back({now_() + front->paste_delay, next_order_++, front->window});
            if (e.code == vk::kC) copy_from(*front);
        }
        flush_typed();
    }
    tell(strokes);
    fire(SimMoment::KeysSent);
    return true;
}

SimApp* SimDesktop::find(WindowId window) {
    const auto it = apps_.find(window);
    return it == apps_.end() ? nullptr : &it->second;
}

const SimApp* SimDesktop::find(WindowId window) const {
    const auto it = apps_.find(window);
    return it == apps_.end() ? nullptr : &it->second;
}

std::uint32_t SimDesktop::pid_of(WindowId window) const {
    if (window == 0) return 0;
    // Every window with an offer entry belongs to this program, so it is checked before the apps.
    if (offers_.contains(window)) return kOwnPid;
    if (const SimApp* a = find(window)) return a->pid;
    return 0;
}

void SimDesktop::replace_clipboard(WindowId owner, std::vector<SimFormat> formats) {
    clipboard_ = std::move(formats);
    clipboard_owner_ = owner;
    // The one place the number rises. Rendering a waiting text fills its bytes in place and leaves
    // the number alone, so a paste does not look like a new copy.
    ++sequence_;
}

// Reads the text as the given process would. Only the read that renders is noted: if the tool
// comes first, taken_by becomes Other, and the expected target reading the finished bytes
// afterwards does not change it.
std::optional<std::string> SimDesktop::fetch_text(std::uint32_t reader_pid) {
    for (SimFormat& f : clipboard_) {
        if (f.format != kUnicodeTextFormat) continue;
        if (!f.bytes) {
            // Delayed rendering: the owner window renders on the first request and notes who asked.
            auto offer = offers_.find(clipboard_owner_);
            if (offer == offers_.end() || !offer->second.units) return std::nullopt;
            Offer& o = offer->second;
            const bool expected = o.expect_pid && *o.expect_pid == reader_pid && reader_pid != 0;
            o.taken_by = (o.taken_by == TakenBy::Target || expected) ? TakenBy::Target : TakenBy::Other;
            f.bytes = *o.units;
        }
        return text_from_clipboard_bytes(*f.bytes);
    }
    return std::nullopt;
}

// Serves the due clipboard requests at once and hands the due actions back, since those must run
// without the lock.
std::vector<std::function<void()>> SimDesktop::run_due_locked() {
    const auto now = now_();
    std::vector<std::function<void()>> due;
    std::erase_if(actions_, [&](Action& a) {
        if (a.due > now) return false;
        due.push_back(std::move(a.run));
        return true;
    });
    // Requests due at the same instant are served in the order they were made; this decides who
    // renders a waiting text, the tool or the target.
    std::ranges::sort(requests_, [](const Request& a, const Request& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    std::vector<Request> later;
    for (const Request& r : requests_) {
        if (r.due > now) {
            later.push_back(r);
            continue;
        }
        if (r.app == 0) {
            fetch_text(kToolPid);
            continue;
        }
        SimApp* a = find(r.app);
        // The app may have closed since the keys were sent; its paste is then dropped. One that
        // merely lost the foreground still gets its text.
        if (!a) continue;
        if (auto text = fetch_text(a->pid)) insert(*a, *text);
    }
    requests_ = std::move(later);
    return due;
}

void SimDesktop::copy_from(SimApp& app) {
    const TextField& field = app.field;
    const std::string selected = field.text.substr(field.selection_start, field.selection_end - field.selection_start);
    switch (app.copy) {
        case CopyBehaviour::CopiesNothing: return;
        case CopyBehaviour::CopiesSelection:
            if (!selected.empty())
                replace_clipboard(app.window, {{kUnicodeTextFormat, clipboard_text_bytes(selected)}});
            // With nothing selected the clipboard and its sequence number stay as they were, which
            // is how a caller can tell that no copy took place.
            return;
        case CopyBehaviour::CopiesPrivate:
            if (!selected.empty())
                replace_clipboard(app.window, {{register_locked(kExcludeFlag), zero_value()},
                                               {kUnicodeTextFormat, clipboard_text_bytes(selected)}});
            return;
        case CopyBehaviour::CopiesLine: {
            const bool empty = selected.empty();
            std::string text = selected;
            if (empty) {
                const std::size_t caret = field.selection_end;
                // The search starts one before the caret, so a line break right at the caret
                // counts as the line's end, not its start. In "ab\ncd" a caret at 4 finds the
                // break at 2 and copies "cd" with a line break, and a caret at 2 copies "ab" with
                // one.
                const std::size_t begin = field.text.rfind('\n', caret == 0 ? 0 : caret - 1);
                const std::size_t from = (begin == std::string::npos || caret == 0) ? 0 : begin + 1;
                const std::size_t to = field.text.find('\n', caret);
                text = field.text.substr(from, to == std::string::npos ? std::string::npos : to - from) + "\n";
            }
            // The mark tells a line copied without a selection from a selected text that happens
            // to be a whole line.
            const std::string data = std::string("{\"version\": 1, \"isFromEmptySelection\": ") +
                                     (empty ? "true" : "false") + ", \"mode\": \"plaintext\"}";
            replace_clipboard(app.window,
                              {{kUnicodeTextFormat, clipboard_text_bytes(text)}, {register_locked(kEditorData), data}});
            return;
        }
    }
}

// Replaces the selection, or inserts at the caret when it is empty, and leaves the caret behind
// the new text: "X" over 1 to 4 of "hello" gives "hXo" with the caret at 2.
void SimDesktop::insert(SimApp& app, std::string_view text) {
    TextField& f = app.field;
    // Clamped again because an app can be added with any offsets, and replace throws when the
    // start lies past the end.
    f.selection_start = clamp_to(f.selection_start, f.text);
    f.selection_end = clamp_to(f.selection_end, f.text);
    f.text.replace(f.selection_start, f.selection_end - f.selection_start, text);
    f.selection_start += text.size();
    f.selection_end = f.selection_start;
}

void SimDesktop::fire(SimMoment moment) {
    std::vector<std::function<void()>> hooks;
    {
        Lock lock(mu_);
        // Working on a copy lets a hook register further hooks; those run from the next firing on.
        if (auto it = hooks_.find(moment); it != hooks_.end()) hooks = it->second;
    }
    for (auto& hook : hooks) hook();
}

}  // namespace velto::platform::sim
