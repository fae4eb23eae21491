#include "platform/sim/recorder.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <tuple>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/desktop.h"
#include "platform/development_starts.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "platform/json_limits.h"
#include "platform/process.h"

namespace velto::platform::sim {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::uint16_t kMtu = 247;
constexpr std::uint16_t kSmallMtu = 23;
constexpr auto kTick = 5s;       // RT while recording
constexpr auto kHoldLets = 60s;  // a held button lets a new owner in this long
constexpr std::uint64_t kTakeBytesPerSecond = 4000;
constexpr std::size_t kBurst = 1100;
constexpr std::string_view kFirmware = "2.3.1";
// A button take is named as the recorder names it: RECORD/REC_ and its clock, to the second.
constexpr std::string_view kTakeDir = "RECORD";
// Queued on a link's own thread when the radio goes off or the recorder is carried away: the link
// drops there, as the recorder's side of the air would.
constexpr std::string_view kDropItem = "\x01drop";

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool is_id(std::string_view id) {
    return id.size() == 12 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

bool is_safe_name(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x21 && c <= 0x7E && c != '&'; });
}

// A name the recorder keeps as one file or folder of its own: a command-safe name that is also one
// path part on every system (no separator, nothing Windows forbids, not "." or ".."). Anything
// else would reach outside the recordings, up to the state file that holds the owner key.
bool is_stored_name(std::string_view name) {
    if (!is_safe_name(name) || name == "." || name == "..") return false;
    return name.find_first_of("/\\:*?\"<>|") == std::string_view::npos;
}

// The refusal of a folder or file name the recorder cannot keep.
constexpr std::string_view kNameRefused =
    "a folder or file name is refused: a folder name is 1 to 64 printable ASCII characters without space, \"&\", "
    "\"/\", \"\\\", \":\", \"*\", \"?\", \"\"\", \"<\", \">\" or \"|\", and not \".\" or \"..\"; a file name may also "
    "be up to 255 bytes of other letters and spaces (the recorder keeps it, but velto cannot ask for it)";

// A file name the card keeps that no command can name (a letter outside ASCII, a space, more than
// 64 bytes): still one path part on every system, and text the listing can carry (valid UTF-8,
// no control character, no "&"). The recorder lists such a file; velto cannot ask for it.
bool is_card_file_name(std::string_view name) {
    if (is_stored_name(name)) return true;
    if (name.empty() || name.size() > 255 || name == "." || name == ".." || lossy_utf8_bytes(name) != name)
        return false;
    if (name.front() == ' ' || name.back() == ' ') return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b < 0x20 || b == 0x7F || std::string_view("&/\\:*?\"<>|").find(c) != std::string_view::npos;
    });
}

std::uint64_t address_of(std::string_view id) { return std::stoull(std::string(id), nullptr, 16); }

std::string mac_text(std::string_view id) {
    std::string out;
    for (std::size_t i = 0; i < id.size(); ++i) {
        if (i && i % 2 == 0) out.push_back(':');
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(id[i]))));
    }
    return out;
}

std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(s).str();
}

// The beginning of the short name a file is written under before it takes its own (a name of its
// own plus an ending could pass the 255 bytes a name may have); the listing passes such files over.
constexpr std::string_view kWritingPrefix = ".writing-";

// Written to a new file, flushed, then moved over the old one.
std::optional<std::string> write_file(const fs::path& path, std::string_view bytes) {
    // Another process may write in the same folder: its names carry a tag of their own.
    static const auto tag = std::random_device{}();
    static std::atomic<std::uint64_t> writes{0};
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    const auto temp = path.parent_path() / fmt::format("{}{:08x}-{}", kWritingPrefix, tag, writes.fetch_add(1));
    auto file = File::open(temp, OpenMode::CreateTruncate);
    if (!file) return fmt::format("{} could not be written", temp.string());
    if (file->write_all(bytes) || file->flush() || file->close())
        return fmt::format("{} could not be written", temp.string());
    if (replace_by_rename(temp, path)) return fmt::format("{} could not be put in place", path.string());
    return std::nullopt;
}

RecorderFaults faults_from(const Json& j) {
    RecorderFaults f;
    f.refuse_key = j.value("refuseKey", "");
    if (j.contains("silent") && j["silent"].is_array())
        for (const auto& w : j["silent"])
            if (w.is_string()) f.silent.push_back(w.get<std::string>());
    f.split = j.value("split", false);
    f.merge = j.value("merge", false);
    f.noise = j.value("noise", false);
    f.small_mtu = j.value("smallMtu", false);
    if (j.contains("dropAfter") && j["dropAfter"].is_number_unsigned())
        f.drop_after = j["dropAfter"].get<std::uint64_t>();
    f.stall = j.value("stall", false);
    f.burst = j.value("burst", false);
    if (j.contains("pace") && j["pace"].is_number_unsigned() && j["pace"].get<std::uint64_t>() > 0 &&
        j["pace"].get<std::uint64_t>() <= 0xFFFFFFFFu)
        f.pace = j["pace"].get<std::uint32_t>();
    return f;
}

}  // namespace

Json faults_json(const RecorderFaults& f) {
    return Json{{"refuseKey", f.refuse_key},
                {"silent", f.silent},
                {"split", f.split},
                {"merge", f.merge},
                {"noise", f.noise},
                {"smallMtu", f.small_mtu},
                {"dropAfter", f.drop_after ? Json(*f.drop_after) : Json(nullptr)},
                {"stall", f.stall},
                {"burst", f.burst},
                {"pace", f.pace ? Json(*f.pace) : Json(nullptr)}};
}

Json bluetooth_json(const SimBluetooth& b) {
    return Json{{"radio", b.radio}, {"access", b.access}, {"pairings", b.pairings}};
}

struct SimRecorders::State {
    std::string id;
    std::string name;
    std::optional<std::string> owner_key;  // as the device keeps it; never shown
    // Placed as another person's recorder: its owner key is someone else's, whose account the
    // development service's register names, until a new owner's key comes in.
    bool other_owner = false;
    std::vector<std::string> bonds;
    std::string clock;
    // When the clock was last set (ms since 1970 by this machine's clock): the recorder's clock runs on
    // from the stamp it was given.
    std::optional<std::int64_t> clock_set_ms;
    int battery = 87;
    bool nearby = true;
    struct Take {
        std::string dir, name;
        std::int64_t since_ms = 0;
        std::uint64_t written = 0;
    };
    std::optional<Take> take;
    std::optional<std::int64_t> held_at_ms;
    RecorderFaults faults;
    std::map<std::string, std::uint32_t> seconds;  // "dir/name" -> length as the recorder states it

    Json to_json() const {
        Json seconds_json = Json::object();
        for (const auto& [k, v] : seconds) seconds_json[k] = v;
        return Json{
            {"id", id},
            {"name", name},
            {"ownerKey", owner_key ? Json(*owner_key) : Json(nullptr)},
            {"otherOwner", other_owner},
            {"bonds", bonds},
            {"clock", clock},
            {"clockSetAt", clock_set_ms ? Json(*clock_set_ms) : Json(nullptr)},
            {"battery", battery},
            {"nearby", nearby},
            {"take",
             take
                 ? Json{{"dir", take->dir}, {"name", take->name}, {"since", take->since_ms}, {"written", take->written}}
                 : Json(nullptr)},
            {"heldAt", held_at_ms ? Json(*held_at_ms) : Json(nullptr)},
            {"faults", faults_json(faults)},
            {"seconds", seconds_json}};
    }
    static std::optional<State> from_json(const Json& j) {
        try {
            State s;
            s.id = j.at("id").get<std::string>();
            s.name = j.at("name").get<std::string>();
            if (j.contains("ownerKey") && j["ownerKey"].is_string()) s.owner_key = j["ownerKey"].get<std::string>();
            s.other_owner = j.value("otherOwner", false) == true;
            s.bonds = j.value("bonds", std::vector<std::string>{});
            s.clock = j.value("clock", "");
            if (j.contains("clockSetAt") && j["clockSetAt"].is_number_integer())
                s.clock_set_ms = j["clockSetAt"].get<std::int64_t>();
            s.battery = j.value("battery", 87);
            s.nearby = j.value("nearby", true);
            if (j.contains("take") && j["take"].is_object())
                s.take = Take{j["take"].at("dir").get<std::string>(), j["take"].at("name").get<std::string>(),
                              j["take"].at("since").get<std::int64_t>(), j["take"].value("written", std::uint64_t{0})};
            if (j.contains("heldAt") && j["heldAt"].is_number_integer()) s.held_at_ms = j["heldAt"].get<std::int64_t>();
            if (j.contains("faults") && j["faults"].is_object()) s.faults = faults_from(j["faults"]);
            if (j.contains("seconds") && j["seconds"].is_object())
                for (const auto& [k, v] : j["seconds"].items())
                    if (v.is_number_unsigned()) s.seconds[k] = v.get<std::uint32_t>();
            if (!is_id(s.id)) return std::nullopt;
            return s;
        } catch (const nlohmann::json::exception&) {
            return std::nullopt;
        }
    }
};

namespace {

using State = SimRecorders::State;
constexpr std::string_view kThisPc = "this-pc";

fs::path recorder_dir(const fs::path& folder, std::string_view id) { return folder / std::string(id); }
fs::path files_dir(const fs::path& folder, std::string_view id) { return recorder_dir(folder, id) / "files"; }

std::expected<State, std::string> load_state(const fs::path& folder, std::string_view id) {
    if (!is_id(id)) return std::unexpected(fmt::format("no recorder {}", id));
    const auto path = recorder_dir(folder, id) / "recorder.json";
    auto text = read_file(path);
    if (!text) return std::unexpected(fmt::format("no recorder {}", id));
    // Within the one nesting limit, as every JSON text read from a file.
    auto j = json_nesting_within(*text) ? Json::parse(*text, nullptr, false) : Json(Json::value_t::discarded);
    auto s = j.is_discarded() ? std::nullopt : State::from_json(j);
    if (!s || s->id != id) return std::unexpected(fmt::format("the state file of recorder {} does not read", id));
    return std::move(*s);
}

std::optional<std::string> save_state(const fs::path& folder, const State& s) {
    return write_file(recorder_dir(folder, s.id) / "recorder.json", s.to_json().dump(2));
}

std::vector<SimFile> list_files(const fs::path& folder, const State& s) {
    std::vector<SimFile> out;
    std::error_code ec;
    for (fs::directory_iterator d(files_dir(folder, s.id), ec), end; !ec && d != end; d.increment(ec)) {
        if (!d->is_directory()) continue;
        std::error_code ec2;
        for (fs::directory_iterator f(d->path(), ec2), e2; !ec2 && f != e2; f.increment(ec2)) {
            if (!f->is_regular_file()) continue;
            const auto dir = d->path().filename().string();
            const auto name = f->path().filename().string();
            if (!is_stored_name(dir) || !is_card_file_name(name) || name.starts_with(kWritingPrefix)) continue;
            std::error_code ec3;
            const auto size = fs::file_size(f->path(), ec3);
            auto secs = s.seconds.find(dir + "/" + name);
            out.push_back(SimFile{dir, name, ec3 ? 0 : size, secs == s.seconds.end() ? 0 : secs->second});
        }
    }
    std::sort(out.begin(), out.end(),
              [](const SimFile& a, const SimFile& b) { return std::tie(a.dir, a.name) < std::tie(b.dir, b.name); });
    return out;
}

// The recorder's clock now: the stamp it was last set to, run on by the time since; a clock never
// set (or set to a stamp that does not read) runs on this machine's UTC.
std::chrono::sys_seconds clock_time(const State& s) {
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const bool digits = s.clock.size() == 14 &&
                        std::all_of(s.clock.begin(), s.clock.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!digits || !s.clock_set_ms) return now;
    auto number = [&](std::size_t at, std::size_t n) { return std::stoi(s.clock.substr(at, n)); };
    const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(4, 2))},
                              day{static_cast<unsigned>(number(6, 2))}};
    if (!date.ok() || number(8, 2) > 23 || number(10, 2) > 59 || number(12, 2) > 59) return now;
    const auto ran = std::max<std::int64_t>(0, now_ms() - *s.clock_set_ms) / 1000;
    return sys_days{date} + hours{number(8, 2)} + minutes{number(10, 2)} + seconds{number(12, 2)} + seconds{ran};
}

// "REC_" and the clock's stamp (14 digits) and ".opus", as the recorder names a recording; a name the
// folder already holds (two takes in one second) moves on by a second, so none is written over.
std::string free_recording_name(const fs::path& folder, const State& s, std::string_view dir) {
    const auto at = clock_time(s);
    for (int later = 0;; ++later) {
        const auto name = fmt::format("REC_{:%Y%m%d%H%M%S}.opus", at + std::chrono::seconds{later});
        std::error_code ec;
        if (!s.seconds.contains(std::string(dir) + "/" + name) && !fs::exists(files_dir(folder, s.id) / dir / name, ec))
            return name;
    }
}

// The name the recorder advertises: its factory's form, "VELTO_", the word it was placed with in
// capitals (a colour code such as NVY, LBL or SLV gives the card its colour) and the last 10 digits of
// its ID; without a word of letters, "VELTO_" and the 10 digits. A name that is not of that form would
// not be a recorder to velto's scan.
std::string advertised_name(std::string_view id, std::string_view name) {
    const std::string tail(id.substr(2));
    if (name.empty() || name.size() > 16 ||
        !std::all_of(name.begin(), name.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); }))
        return "VELTO_" + tail;
    std::string word;
    for (char c : name) word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (word == "VELTO") return "VELTO_" + tail;
    return "VELTO_" + word + "_" + tail;
}

// The take file grows by what was recorded since it was last written.
void grow_take(const fs::path& folder, State& s) {
    if (!s.take) return;
    const auto elapsed = std::max<std::int64_t>(0, now_ms() - s.take->since_ms);
    const auto due = static_cast<std::uint64_t>(elapsed) * kTakeBytesPerSecond / 1000;
    if (due <= s.take->written) return;
    const auto path = files_dir(folder, s.id) / s.take->dir / s.take->name;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    std::string bytes(due - s.take->written, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((s.take->written + i) * 131 % 251);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (out) s.take->written = due;
    s.seconds[s.take->dir + "/" + s.take->name] = static_cast<std::uint32_t>(elapsed / 1000);
}

std::string start_take(const fs::path& folder, State& s) {
    const auto name = free_recording_name(folder, s, kTakeDir);
    s.take = State::Take{std::string(kTakeDir), name, now_ms(), 0};
    std::error_code ec;
    fs::create_directories(files_dir(folder, s.id) / kTakeDir, ec);
    std::ofstream(files_dir(folder, s.id) / kTakeDir / name, std::ios::binary);
    s.seconds[std::string(kTakeDir) + "/" + name] = 0;
    return name;
}

std::mutex& maker_mutex() {
    static std::mutex mu;
    return mu;
}
RecordingMaker& maker_slot() {
    static RecordingMaker maker;
    return maker;
}
RecordingMaker current_maker() {
    std::lock_guard lk(maker_mutex());
    return maker_slot();
}

constexpr std::string_view kQueuedTake = "next-take.wav";

void stop_take(const fs::path& folder, State& s) {
    grow_take(folder, s);
    const auto maker = current_maker();
    if (maker && s.owner_key && s.take) {
        // The take is made now from the queued WAV (used once), else silence of its length.
        const auto queued = recorder_dir(folder, s.id) / kQueuedTake;
        const auto wav = read_file(queued).value_or(std::string());
        std::error_code ec;
        fs::remove(queued, ec);
        const auto length = std::chrono::milliseconds(std::max<std::int64_t>(0, now_ms() - s.take->since_ms));
        if (auto made = maker(*s.owner_key, wav, length)) {
            const auto path = files_dir(folder, s.id) / s.take->dir / s.take->name;
            if (!write_file(path, made->bytes)) s.seconds[s.take->dir + "/" + s.take->name] = made->seconds;
        }
    }
    s.take.reset();
}

void erase_recordings(const fs::path& folder, State& s) {
    std::error_code ec;
    fs::remove_all(files_dir(folder, s.id), ec);
    s.seconds.clear();
    s.take.reset();
}

SimRecorderView view_of(const fs::path& folder, const State& s, bool linked, std::string_view pc) {
    SimRecorderView v;
    v.id = s.id;
    v.name = s.name;
    v.advertised = advertised_name(s.id, s.name);
    v.has_owner = s.owner_key.has_value();
    v.other_owner = s.owner_key.has_value() && s.other_owner;
    v.nearby = s.nearby;
    v.linked = linked;
    v.bonded = std::find(s.bonds.begin(), s.bonds.end(), pc) != s.bonds.end();
    v.battery = s.battery;
    v.clock = s.clock;
    if (s.take) v.take = s.take->name;
    v.firmware = std::string(kFirmware);
    v.files = list_files(folder, s);
    v.faults = s.faults;
    return v;
}

std::expected<SimBluetooth, std::string> load_bluetooth(const fs::path& folder) {
    auto text = read_file(folder / "bluetooth.json");
    if (!text) return SimBluetooth{};
    auto j = json_nesting_within(*text) ? Json::parse(*text, nullptr, false) : Json(Json::value_t::discarded);
    if (!j.is_object()) return std::unexpected("the simulated Bluetooth's state file does not read");
    SimBluetooth b;
    b.radio = j.value("radio", "on");
    b.access = j.value("access", "allowed");
    if (j.contains("pairings") && j["pairings"].is_array())
        for (const auto& p : j["pairings"])
            if (p.is_string()) b.pairings.push_back(p.get<std::string>());
    return b;
}

std::optional<std::string> save_bluetooth(const fs::path& folder, const SimBluetooth& b) {
    return write_file(folder / "bluetooth.json", bluetooth_json(b).dump(2));
}

bool is_linked(const fs::path& folder, std::string_view id) {
    // A lock we cannot take is a PC linked to it; taking it here lets it go again at once.
    auto attempt = try_lock_file(recorder_dir(folder, id) / "linked.lock");
    return attempt.kind == LockTry::Kind::HeldElsewhere;
}

}  // namespace

// The live side of one linked port: its thread answers the commands written to it.
struct SimRecorders::Link {
    std::weak_ptr<SimRecorders> owner;
    fs::path folder;
    std::string id;
    // The PC it is linked to, as the recorder's bonds name it.
    std::string pc;
    PortSinks sinks;
    std::uint16_t mtu = kMtu;
    std::atomic<bool> file_data_open{false};
    std::atomic<bool> up{false};
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::pair<bool, std::string>> queue;  // (is a command, text)
    bool stop = false;
    FileLock lock;
    std::thread worker;

    void push(bool command, std::string text) {
        {
            std::lock_guard lk(mu);
            queue.emplace_back(command, std::move(text));
        }
        cv.notify_all();
    }

    void run() {
        auto next_tick = std::chrono::steady_clock::now() + kTick;
        for (;;) {
            std::pair<bool, std::string> item;
            bool tick = false;
            {
                std::unique_lock lk(mu);
                cv.wait_until(lk, next_tick, [&] { return stop || !queue.empty(); });
                if (stop) return;
                if (!queue.empty()) {
                    item = std::move(queue.front());
                    queue.pop_front();
                } else {
                    tick = true;
                    next_tick = std::chrono::steady_clock::now() + kTick;
                }
            }
            if (tick) {
                on_tick();
            } else if (!item.first && item.second == kDropItem) {
                drop();
                return;
            } else if (item.first) {
                on_command(item.second);
            } else {
                emit({item.second}, faults());
            }
        }
    }

    RecorderFaults faults() {
        auto o = owner.lock();
        if (!o) return {};
        std::lock_guard lk(o->mutex());
        auto s = load_state(folder, id);
        return s ? s->faults : RecorderFaults{};
    }

    // Sends messages as notifications, with the faults set.
    void emit(const std::vector<std::string>& messages, const RecorderFaults& f) {
        if (messages.empty() || !sinks.answer) return;
        const std::string noise = f.noise ? std::string("\x01\xff noise ") : std::string();
        std::vector<std::string> notes;
        if (f.merge) {
            std::string all;
            for (const auto& m : messages) all += noise + "MCU&" + m;
            notes.push_back(std::move(all));
        } else {
            for (const auto& m : messages) notes.push_back(noise + "MCU&" + m + "\r\n");
        }
        for (const auto& n : notes) {
            if (f.split && n.size() > 1) {
                const auto half = n.size() / 2;
                sinks.answer(std::string_view(n).substr(0, half));
                sinks.answer(std::string_view(n).substr(half));
            } else {
                sinks.answer(n);
            }
        }
    }

    void drop() {
        {
            std::lock_guard lk(mu);
            stop = true;
        }
        up = false;
        file_data_open = false;
        lock.release();
        if (sinks.lost) sinks.lost();
    }

    void on_tick() {
        auto o = owner.lock();
        if (!o) return;
        std::optional<std::string> rt;
        RecorderFaults f;
        {
            std::lock_guard lk(o->mutex());
            auto s = load_state(folder, id);
            if (!s || !s->take) return;
            grow_take(folder, *s);
            rt = fmt::format("RT&{}&{}", s->take->name, (now_ms() - s->take->since_ms) / 1000);
            f = s->faults;
            (void)save_state(folder, *s);
        }
        emit({*rt}, f);
    }

    void on_command(const std::string& command) {
        auto o = owner.lock();
        if (!o) return;
        std::vector<std::string> parts;
        for (std::size_t at = 0;;) {
            const auto amp = command.find('&', at);
            parts.push_back(command.substr(at, amp == std::string::npos ? std::string::npos : amp - at));
            if (amp == std::string::npos) break;
            at = amp + 1;
        }
        if (parts.size() < 2 || parts[0] != "APP") return;
        const std::string word = parts[1];
        std::vector<std::string> answers;
        std::vector<std::string> later;  // a second notification after the first answers
        std::optional<fs::path> download;
        RecorderFaults f;
        {
            std::lock_guard lk(o->mutex());
            auto loaded = load_state(folder, id);
            if (!loaded) return;
            State& s = *loaded;
            const auto before = s.to_json();
            f = s.faults;
            if (std::find(f.silent.begin(), f.silent.end(), word) != f.silent.end()) return;
            if (s.take) grow_take(folder, s);
            if (word == "SK" && parts.size() == 3) {
                const auto& key = parts[2];
                const bool held = s.held_at_ms && now_ms() - *s.held_at_ms <= kHoldLets.count() * 1000;
                if (f.refuse_key == "ERR") {
                    answers.push_back("SK&ERR");
                } else if (f.refuse_key == "WAIT") {
                    answers.push_back("SK&WAIT");
                } else if (s.owner_key && *s.owner_key == key) {
                    answers.push_back("SK&OK");
                } else if (!s.owner_key || held) {
                    // A first owner, or a new one let in by the button: the recorder erases itself.
                    answers.push_back("SK&WAIT");
                    erase_recordings(folder, s);
                    s.owner_key = key;
                    s.other_owner = false;
                    s.held_at_ms.reset();
                    s.bonds = {pc};
                    later.push_back("SK&OK");
                } else {
                    answers.push_back("SK&ERR");
                }
            } else if (word == "MAC") {
                answers.push_back("MAC&" + mac_text(id));
            } else if (word == "T" && parts.size() == 3) {
                s.clock = parts[2];
                s.clock_set_ms = now_ms();
            } else if (word == "FW") {
                answers.push_back("FW&" + std::string(kFirmware));
            } else if (word == "STE") {
                answers.push_back(s.take ? "STE&1" : "STE&0");
            } else if (word == "STA") {
                answers.push_back(s.take ? std::string("REC&ERR") : "STA&" + start_take(folder, s));
            } else if (word == "STO") {
                stop_take(folder, s);
                answers.push_back("STO");
            } else if (word == "LIST_DIRS") {
                const auto files = list_files(folder, s);
                std::vector<std::string> dirs;
                for (const auto& file : files)
                    if (dirs.empty() || dirs.back() != file.dir) dirs.push_back(file.dir);
                for (const auto& d : dirs) answers.push_back("DIRS&" + d);
                answers.push_back(fmt::format("DIRS_SUM&{}", dirs.size()));
            } else if (word == "LIST" && parts.size() == 3) {
                std::size_t n = 0;
                for (const auto& file : list_files(folder, s))
                    if (file.dir == parts[2]) {
                        answers.push_back(fmt::format("F&{}&{}&{}", file.dir, file.name, file.seconds));
                        ++n;
                    }
                answers.push_back(fmt::format("LIST&{}", n));
            } else if (word == "U" && parts.size() == 4) {
                const bool named = is_stored_name(parts[2]) && is_stored_name(parts[3]);
                // The file is sent from the card as it is read, as a device does: never held whole.
                std::error_code ec;
                const auto path = files_dir(folder, id) / (named ? parts[2] : ".") / (named ? parts[3] : ".");
                const auto size = named && fs::is_regular_file(path, ec) ? fs::file_size(path, ec) : 0;
                if (!named || ec || !fs::is_regular_file(path, ec)) {
                    answers.push_back("U&ERR");
                } else {
                    answers.push_back(fmt::format("U&{}", size));
                    download = path;
                }
            } else if (word == "D" && parts.size() == 4) {
                const bool named = is_stored_name(parts[2]) && is_stored_name(parts[3]);
                std::error_code ec;
                if (s.take || !named || !fs::remove(files_dir(folder, id) / parts[2] / parts[3], ec)) {
                    answers.push_back("D&ERR");
                } else {
                    s.seconds.erase(parts[2] + "/" + parts[3]);
                    answers.push_back("D");
                }
            } else if (word == "SHUT") {
                // Lets the file go; nothing to answer.
            }
            if (f.burst) {
                s.faults.burst = false;
                std::vector<std::string> burst(kBurst, "RT&0");
                if (s.take) burst.assign(kBurst, "STE&1");
                answers.insert(answers.begin(), burst.begin(), burst.end());
            }
            // Only a change is written: a question leaves the state file alone.
            if (s.to_json() != before) (void)save_state(folder, s);
        }
        emit(answers, f);
        emit(later, f);
        if (download) send_file(*download, f);
    }

    void send_file(const fs::path& path, const RecorderFaults& f) {
        if (f.stall) return;
        const std::size_t chunk = mtu > 3 ? mtu - 3u : 1u;
        std::ifstream in(path, std::ios::binary);
        std::string piece(chunk, '\0');
        std::uint64_t sent = 0;
        const auto began = std::chrono::steady_clock::now();
        for (;;) {
            {
                std::lock_guard lk(mu);
                if (stop) return;
            }
            in.read(piece.data(), static_cast<std::streamsize>(chunk));
            const auto got = static_cast<std::size_t>(in.gcount());
            if (got == 0) return;
            std::string_view view(piece.data(), got);
            if (f.drop_after && sent + view.size() > *f.drop_after) {
                view = view.substr(0, *f.drop_after - sent);
                if (!view.empty() && file_data_open && sinks.file_data) sinks.file_data(view);
                drop();
                return;
            }
            if (file_data_open && sinks.file_data) sinks.file_data(view);
            sent += view.size();
            if (f.pace && !wait_for_pace(began + std::chrono::microseconds(sent * 1'000'000 / *f.pace))) return;
        }
    }

    // Waits until the paced bytes may go on: false when the link ends or the PC lets the file go
    // (its APP&SHUT is left in the queue, answered as ever).
    bool wait_for_pace(std::chrono::steady_clock::time_point until) {
        std::unique_lock lk(mu);
        const auto shut = [&] {
            return std::any_of(queue.begin(), queue.end(),
                               [](const auto& item) { return item.first && item.second.starts_with("APP&SHUT"); });
        };
        cv.wait_until(lk, until, [&] { return stop || shut(); });
        return !stop && !shut();
    }
};

namespace {

class SimPort final : public RecorderPort {
public:
    SimPort(std::shared_ptr<SimRecorders> recorders, std::string id)
        : recorders_(std::move(recorders)), id_(std::move(id)) {}
    ~SimPort() override { close(); }

    void set_sinks(PortSinks sinks) override { sinks_ = std::move(sinks); }

    std::optional<LinkError> connect(ConnectReport& report) override {
        const auto& folder = recorders_->folder();
        const auto& pc = recorders_->pc();
        std::lock_guard lk(recorders_->mutex());
        auto bt = load_bluetooth(recorders_->pc_folder());
        if (!bt) return LinkError::other(bt.error());
        if (bt->radio == "missing") return LinkError::of(LinkErrorKind::NoAdapter);
        // As a real readiness check: only access answered as allowed lets the link come up.
        if (bt->access != "allowed") return LinkError::of(LinkErrorKind::NoPermission);
        if (bt->radio != "on") return LinkError::of(LinkErrorKind::BluetoothOff);
        auto s = load_state(folder, id_);
        if (!s || !s->nearby) return LinkError::of(LinkErrorKind::Timeout);
        // A look at whether it is linked holds the lock for a moment: a few tries tell that from a link.
        auto attempt = try_lock_file(recorder_dir(folder, id_) / "linked.lock");
        for (int tries = 0; attempt.kind != LockTry::Kind::Locked && tries < 5; ++tries) {
            std::this_thread::sleep_for(10ms);
            attempt = try_lock_file(recorder_dir(folder, id_) / "linked.lock");
        }
        if (attempt.kind != LockTry::Kind::Locked) return LinkError::of(LinkErrorKind::Timeout);
        // The link-up instant, as a real link takes it: where the set-up on a paired recorder begins.
        const auto set_up_began = std::chrono::steady_clock::now();
        report.recorder_id = id_;
        const bool paired = std::find(bt->pairings.begin(), bt->pairings.end(), id_) != bt->pairings.end();
        const bool bonded = std::find(s->bonds.begin(), s->bonds.end(), pc) != s->bonds.end();
        if (!paired) {
            const auto began = std::chrono::steady_clock::now();
            bt->pairings.push_back(id_);
            if (!bonded) s->bonds.push_back(pc);
            if (auto e = save_bluetooth(recorders_->pc_folder(), *bt))
                return LinkError::with_text(LinkErrorKind::PairingFailed, *e);
            if (auto e = save_state(folder, *s)) return LinkError::with_text(LinkErrorKind::PairingFailed, *e);
            report.note = "not made: Windows paired first and no GATT link was opened";
            report.pairing_note = "not paired; paired now (Just Works)";
            report.started = std::chrono::steady_clock::now();
            report.pairing_took = std::chrono::duration_cast<std::chrono::milliseconds>(report.started - began);
            report.paired_first = true;
            return std::nullopt;
        }
        if (!bonded)
            return LinkError::with_text(
                LinkErrorKind::StalePairing,
                "the velto no longer knows this computer's pairing (it was set up again elsewhere): remove it in the "
                "Bluetooth settings and connect again");
        report.note = "status Success";
        report.pairing_note = "already paired";
        report.started = set_up_began;
        link_ = std::make_shared<SimRecorders::Link>();
        link_->owner = recorders_;
        link_->folder = folder;
        link_->id = id_;
        link_->pc = pc;
        link_->sinks = sinks_;
        link_->mtu = s->faults.small_mtu ? kSmallMtu : kMtu;
        link_->lock = std::move(*attempt.lock);
        link_->up = true;
        link_->worker = std::thread([l = link_.get()] {
            platform::set_thread_name("sim-link");
            l->run();
        });
        recorders_->attach(id_, link_);
        return std::nullopt;
    }

    std::optional<std::uint16_t> att_mtu() override {
        if (!link_ || !link_->up) return std::nullopt;
        return link_->mtu;
    }

    WriteOutcome write(std::string_view command) override {
        if (!link_ || !link_->up) return WriteOutcome{WriteOutcome::Kind::Gone, {}};
        link_->push(true, std::string(command));
        return WriteOutcome{};
    }

    void end() override { close(); }

    std::optional<LinkError> open_file_data() override {
        if (!link_ || !link_->up) return LinkError::of(LinkErrorKind::Dropped);
        link_->file_data_open = true;
        return std::nullopt;
    }
    void close_file_data() override {
        if (link_) link_->file_data_open = false;
    }

    Paired is_paired() override {
        std::lock_guard lk(recorders_->mutex());
        auto bt = load_bluetooth(recorders_->pc_folder());
        if (!bt) return Paired::Unknown;
        return std::find(bt->pairings.begin(), bt->pairings.end(), id_) != bt->pairings.end() ? Paired::Yes
                                                                                              : Paired::No;
    }

    void close() override {
        if (!link_) return;
        {
            std::lock_guard lk(link_->mu);
            link_->stop = true;
        }
        link_->cv.notify_all();
        link_->up = false;
        if (link_->worker.joinable()) link_->worker.join();
        link_->lock.release();
        link_.reset();
    }

private:
    std::shared_ptr<SimRecorders> recorders_;
    std::string id_;
    PortSinks sinks_;
    std::shared_ptr<SimRecorders::Link> link_;
};

class SimPortMaker final : public PortMaker {
public:
    explicit SimPortMaker(std::shared_ptr<SimRecorders> r) : recorders_(std::move(r)) {}
    std::unique_ptr<RecorderPort> make_port(std::string_view id) override { return recorders_->make_port(id); }

private:
    std::shared_ptr<SimRecorders> recorders_;
};

}  // namespace

SimRecorders::SimRecorders(std::filesystem::path folder, std::optional<std::string> pc)
    : folder_(std::move(folder)),
      pc_(pc ? *pc : std::string(kThisPc)),
      pc_folder_(pc ? folder_ / "pcs" / *pc : folder_) {
    std::error_code ec;
    fs::create_directories(pc_folder_, ec);
}

std::string sim_pc_of(std::string_view data_folder) {
    // FNV-1a: the same folder names the same PC in every run.
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : data_folder) h = (h ^ c) * 1099511628211ull;
    return fmt::format("pc-{:016x}", h);
}

SimRecorders::~SimRecorders() = default;

std::shared_ptr<SimRecorders> SimRecorders::shared() {
    static std::mutex mu;
    static std::shared_ptr<SimRecorders> recorders;
    std::lock_guard lk(mu);
    if (!recorders) {
        // A release build never reads the variable.
        auto given = development_starts_built() ? system_environment().get("VELTO_SIM_RECORDERS") : std::nullopt;
        std::error_code ec;
        fs::path folder =
            given && !given->empty() ? fs::path(*given) : fs::temp_directory_path(ec) / "velto-sim-recorders";
        // A PC with a data folder of its own (LOCALAPPDATA, as the README's second PC) is another PC
        // with pairings of its own; without one it is this machine's PC. Windows gives every program
        // LOCALAPPDATA, so there the machine is the PC.
#ifdef _WIN32
        const std::optional<std::string> data;
#else
        auto data = system_environment().get("LOCALAPPDATA");
#endif
        recorders = std::make_shared<SimRecorders>(
            folder, data && !data->empty() ? std::optional<std::string>(sim_pc_of(*data)) : std::nullopt);
    }
    return recorders;
}

void SimRecorders::attach(const std::string& id, std::weak_ptr<Link> link) { links_[id] = std::move(link); }

std::vector<SimRecorderView> SimRecorders::list() {
    std::lock_guard lk(mu_);
    std::vector<SimRecorderView> out;
    std::error_code ec;
    for (fs::directory_iterator d(folder_, ec), end; !ec && d != end; d.increment(ec)) {
        const auto id = d->path().filename().string();
        if (!d->is_directory() || !is_id(id)) continue;
        if (auto s = load_state(folder_, id)) out.push_back(view_of(folder_, *s, is_linked(folder_, id), pc_));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    return out;
}

std::expected<SimRecorderView, std::string> SimRecorders::find(const std::string& id) {
    std::lock_guard lk(mu_);
    auto s = load_state(folder_, id);
    if (!s) return std::unexpected(s.error());
    return view_of(folder_, *s, is_linked(folder_, id), pc_);
}

std::expected<SimRecorderView, std::string> SimRecorders::add(std::optional<std::string> name, bool owned) {
    std::lock_guard lk(mu_);
    std::random_device rd;
    std::string id;
    for (int tries = 0; tries < 16; ++tries) {
        const auto low = (static_cast<std::uint64_t>(rd()) << 16) ^ rd();
        id = fmt::format("C0{:010X}", low & 0xFF'FFFF'FFFFull);
        if (!fs::exists(recorder_dir(folder_, id))) break;
    }
    State s;
    s.id = id;
    s.name = name && !name->empty() ? *name : "VELTO_" + id.substr(2);
    if (owned) {
        // Someone else's key, never this PC's: 32 hex digits from the random device.
        std::string key;
        for (int i = 0; i < 4; ++i) key += fmt::format("{:08x}", static_cast<std::uint32_t>(rd()));
        s.owner_key = std::move(key);
        s.other_owner = true;
    }
    if (auto e = save_state(folder_, s)) return std::unexpected(*e);
    return view_of(folder_, s, false, pc_);
}

std::expected<SimRecorderView, std::string> SimRecorders::change(
    const std::string& id, const std::function<std::optional<std::string>(State&)>& edit) {
    std::lock_guard lk(mu_);
    auto s = load_state(folder_, id);
    if (!s) return std::unexpected(s.error());
    if (auto e = edit(*s)) return std::unexpected(*e);
    if (auto e = save_state(folder_, *s)) return std::unexpected(*e);
    return view_of(folder_, *s, is_linked(folder_, id), pc_);
}

std::expected<SimRecorderView, std::string> SimRecorders::set_nearby(const std::string& id, bool nearby) {
    auto view = change(id, [&](State& s) -> std::optional<std::string> {
        s.nearby = nearby;
        return std::nullopt;
    });
    if (view && !nearby) drop_links([&](const std::string& linked) { return linked == id; });
    return view;
}

void SimRecorders::drop_links(const std::function<bool(const std::string&)>& which) {
    std::vector<std::shared_ptr<Link>> live;
    {
        std::lock_guard lk(mu_);
        for (auto it = links_.begin(); it != links_.end();) {
            auto link = it->second.lock();
            if (!link) {
                it = links_.erase(it);
                continue;
            }
            if (which(it->first)) live.push_back(std::move(link));
            ++it;
        }
    }
    for (const auto& link : live)
        if (link->up) link->push(false, std::string(kDropItem));
}

std::expected<SimRecorderView, std::string> SimRecorders::press(const std::string& id, const std::string& press) {
    if (press != "short" && press != "hold") return std::unexpected("a press is \"short\" or \"hold\"");
    std::optional<std::string> event;
    auto view = change(id, [&](State& s) -> std::optional<std::string> {
        if (press == "hold") {
            s.held_at_ms = now_ms();
        } else if (s.take) {
            stop_take(folder_, s);
            event = "AUTO&STO";
        } else {
            start_take(folder_, s);
            event = "AUTO&STA";
        }
        return std::nullopt;
    });
    if (view && event) {
        std::shared_ptr<Link> link;
        {
            std::lock_guard lk(mu_);
            auto it = links_.find(id);
            if (it != links_.end()) link = it->second.lock();
        }
        if (link && link->up) link->push(false, *event);
    }
    return view;
}

std::expected<SimRecorderView, std::string> SimRecorders::put_file(const std::string& id, const std::string& dir,
                                                                   const std::string& name, std::uint32_t seconds,
                                                                   std::string_view bytes) {
    if (!is_stored_name(dir) || !is_card_file_name(name)) return std::unexpected(std::string(kNameRefused));
    return change(id, [&](State& s) -> std::optional<std::string> {
        if (auto e = write_file(files_dir(folder_, s.id) / dir / name, bytes)) return e;
        s.seconds[dir + "/" + name] = seconds;
        return std::nullopt;
    });
}

void set_recording_maker(RecordingMaker maker) {
    std::lock_guard lk(maker_mutex());
    maker_slot() = std::move(maker);
}

std::expected<SimRecorderView, RecordingRefusal> SimRecorders::add_recording(const std::string& id,
                                                                             std::optional<std::string> dir,
                                                                             std::optional<std::string> name,
                                                                             std::string_view wav) {
    const auto maker = current_maker();
    if (!maker) return std::unexpected(RecordingRefusal{false, "no recording maker is installed"});
    if ((dir && !is_stored_name(*dir)) || (name && !is_card_file_name(*name)))
        return std::unexpected(RecordingRefusal{false, std::string(kNameRefused)});
    bool no_owner = false;
    auto view = change(id, [&](State& s) -> std::optional<std::string> {
        if (!s.owner_key) {
            no_owner = true;
            return "this recorder has no owner: a recording is sealed for its owner's key";
        }
        auto made = maker(*s.owner_key, wav, std::chrono::milliseconds(0));
        if (!made) return made.error();
        const auto d = dir.value_or(std::string(kTakeDir));
        const auto n = name.value_or(free_recording_name(folder_, s, d));
        if (auto e = write_file(files_dir(folder_, s.id) / d / n, made->bytes)) return e;
        s.seconds[d + "/" + n] = made->seconds;
        return std::nullopt;
    });
    if (!view) return std::unexpected(RecordingRefusal{no_owner, view.error()});
    return *view;
}

std::expected<SimRecorderView, std::string> SimRecorders::queue_take(const std::string& id, std::string_view wav) {
    return change(id, [&](State& s) -> std::optional<std::string> {
        return write_file(recorder_dir(folder_, s.id) / kQueuedTake, wav);
    });
}

std::expected<SimRecorderView, std::string> SimRecorders::set_faults(const std::string& id, RecorderFaults faults) {
    if (!faults.refuse_key.empty() && faults.refuse_key != "ERR" && faults.refuse_key != "WAIT")
        return std::unexpected("refuseKey is \"\", \"ERR\" or \"WAIT\"");
    return change(id, [&](State& s) -> std::optional<std::string> {
        s.faults = std::move(faults);
        return std::nullopt;
    });
}

std::expected<SimRecorderView, std::string> SimRecorders::erase_elsewhere(const std::string& id) {
    return change(id, [&](State& s) -> std::optional<std::string> {
        erase_recordings(folder_, s);
        s.owner_key.reset();
        s.other_owner = false;
        s.bonds.clear();
        return std::nullopt;
    });
}

SimBluetooth SimRecorders::bluetooth() {
    std::lock_guard lk(mu_);
    return load_bluetooth(pc_folder_).value_or(SimBluetooth{});
}

std::expected<SimBluetooth, std::string> SimRecorders::write_bluetooth(std::optional<std::string> radio,
                                                                       std::optional<std::string> access) {
    if (radio && *radio != "on" && *radio != "off" && *radio != "missing")
        return std::unexpected("radio is \"on\", \"off\" or \"missing\"");
    if (access && *access != "allowed" && *access != "denied" && *access != "unspecified")
        return std::unexpected("access is \"allowed\", \"denied\" or \"unspecified\"");
    std::lock_guard lk(mu_);
    auto b = load_bluetooth(pc_folder_);
    if (!b) return b;
    if (radio) b->radio = *radio;
    if (access) b->access = *access;
    if (auto e = save_bluetooth(pc_folder_, *b)) return std::unexpected(*e);
    return b;
}

std::expected<SimBluetooth, std::string> SimRecorders::set_bluetooth(std::optional<std::string> radio,
                                                                     std::optional<std::string> access) {
    auto b = write_bluetooth(std::move(radio), std::move(access));
    // Without a radio, or without access to it, no link stays up.
    if (b && (b->radio != "on" || b->access == "denied")) drop_links([](const std::string&) { return true; });
    return b;
}

std::expected<SimBluetooth, std::string> SimRecorders::remove_pairing(const std::string& id) {
    std::lock_guard lk(mu_);
    auto b = load_bluetooth(pc_folder_);
    if (!b) return b;
    const auto before = b->pairings.size();
    std::erase(b->pairings, id);
    if (b->pairings.size() == before) return std::unexpected(fmt::format("this PC has no pairing with {}", id));
    if (auto e = save_bluetooth(pc_folder_, *b)) return std::unexpected(*e);
    return b;
}

std::vector<SimSighting> SimRecorders::sightings() {
    std::vector<SimSighting> out;
    const auto b = bluetooth();
    if (b.radio != "on" || b.access == "denied") return out;  // a scan without a radio hears nothing
    for (const auto& r : list()) {
        if (!r.nearby || r.linked) continue;
        out.push_back(
            SimSighting{r.id, r.advertised, static_cast<std::int16_t>(-55 - (r.id.back() % 20)), address_of(r.id)});
    }
    return out;
}

std::unique_ptr<RecorderPort> SimRecorders::make_port(std::string_view recorder_id) {
    std::string id;
    for (char c : recorder_id)
        if (c != ' ' && c != ':' && c != '-')
            id.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return std::make_unique<SimPort>(shared_from_this(), id);
}

std::shared_ptr<PortMaker> sim_port_maker(std::shared_ptr<SimRecorders> recorders) {
    return std::make_shared<SimPortMaker>(std::move(recorders));
}

namespace {

class SimScanner final : public RecorderScanner {
public:
    explicit SimScanner(std::shared_ptr<SimRecorders> r) : recorders_(std::move(r)) {}
    ~SimScanner() override { stop(); }
    void start(std::function<void(const RecorderSighting&)> seen) override {
        stop();
        stopping_ = false;
        thread_ = std::thread([this, seen = std::move(seen)] {
            platform::set_thread_name("sim-recorder");
            std::unique_lock lk(mu_);
            while (!stopping_) {
                lk.unlock();
                for (const auto& s : recorders_->sightings()) seen(RecorderSighting{s.name, s.rssi, s.address, true});
                lk.lock();
                cv_.wait_for(lk, 200ms, [this] { return stopping_; });
            }
        });
    }
    void stop() override {
        {
            std::lock_guard lk(mu_);
            stopping_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

private:
    std::shared_ptr<SimRecorders> recorders_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace

std::unique_ptr<RecorderScanner> sim_scanner(std::shared_ptr<SimRecorders> recorders) {
    return std::make_unique<SimScanner>(std::move(recorders));
}

BluetoothReport sim_bluetooth_report(SimRecorders& recorders) {
    const auto b = recorders.bluetooth();
    BluetoothReport r;
    r.adapter = b.radio == "missing" ? 0 : 2;
    r.radio = b.radio == "on" ? 0 : b.radio == "off" ? 1 : 2;
    r.access = b.access == "allowed" ? 0 : b.access == "denied" ? 1 : 3;
    return r;
}

std::vector<WindowsPairing> sim_paired_recorders(SimRecorders& recorders) {
    std::vector<WindowsPairing> out;
    const auto all = recorders.list();
    for (const auto& id : recorders.bluetooth().pairings) {
        std::string name;
        for (const auto& r : all)
            if (r.id == id) name = r.advertised;
        out.push_back(WindowsPairing{id, name});
    }
    return out;
}

}  // namespace velto::platform::sim
