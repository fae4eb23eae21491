#include "platform/dev_shell/desktop_routes.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/audio_host.h"
#include "platform/dev_shell/file_time.h"
#include "platform/dev_shell/said_loudness.h"
#include "platform/dev_shell/shown_desktop.h"
#include "platform/dev_shell/speak.h"
#include "platform/environment.h"
#include "platform/hot_key.h"
#include "platform/json_object.h"
#include "platform/sim/microphone_switch.h"
#include "platform/sim/microphone_users.h"
#include "platform/sim/pc_state.h"
#include "platform/sim/simulated_audio.h"
#include "platform/toast.h"
#include "platform/wav.h"

namespace velto::platform::dev_shell {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::size_t kSayLimit = 2000;  // bytes of words for one say
// How long the microphone may take to open once the keys are down, and to play the words after.
constexpr auto kOpenWait = 5s;
constexpr auto kPlayWaitBeyond = 20s;
// The pause a person leaves before letting go of the shortcut.
constexpr auto kPauseAfterWords = 400ms;
// How long a take's start cue may take to play once the microphone is open, and how long after it
// a person begins to speak: the take counts its sound as the person's from 350 ms after its start.
constexpr auto kCueWait = 600ms;
constexpr auto kAnswerAfterCue = 400ms;
// The longest simulated sleep (a week) and the most free space a simulated disk reports.
constexpr std::uint64_t kLongestSleep = 604'800;
constexpr std::uint64_t kMostFreeBytes = std::uint64_t{1} << 62;
// The most programs the simulated microphone lists, and the longest name of one.
constexpr std::size_t kMostMicrophoneUsers = 64;
constexpr std::size_t kLongestUserName = 512;

void reply(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// The desktop's applications, the one in front and the clipboard's text (null: none).
Json desktop_json(const DesktopView& view) {
    Json apps = Json::array();
    for (const auto& a : view.apps)
        apps.push_back(Json{{"window", a.window},
                            {"name", a.name},
                            {"exe", a.exe},
                            {"text", a.text},
                            {"selectionStart", a.selection_start},
                            {"selectionEnd", a.selection_end},
                            {"password", a.password}});
    return Json{{"apps", apps},
                {"foreground", view.foreground},
                {"clipboard", view.clipboard ? Json(*view.clipboard) : Json(nullptr)}};
}

const Json kNoDesktop = Json{{"error", "no desktop to show"}};

// The hot keys "another program" holds, taken through the hot-key route.
std::mutex& other_keys_mutex() {
    static std::mutex mu;
    return mu;
}
std::vector<std::pair<HotKeyCombo, std::unique_ptr<HotKeyThread>>>& other_programs_keys() {
    static auto* keys = new std::vector<std::pair<HotKeyCombo, std::unique_ptr<HotKeyThread>>>();
    return *keys;
}

std::shared_ptr<sim::SimulatedDevice> sim_microphone() {
    return std::dynamic_pointer_cast<sim::SimulatedDevice>(system_audio_host()->default_input_device());
}

// The WAV's samples into the microphone; its length in seconds, or the failure as status and text.
std::expected<double, std::pair<int, std::string>> play(sim::SimulatedDevice& mic,
                                                        const std::vector<std::uint8_t>& bytes) {
    auto wav = parse_wav(bytes);
    if (!wav) return std::unexpected(std::pair{400, "the body is not a WAV file: " + wav.error()});
    const auto format = mic.default_format();
    if (!format) return std::unexpected(std::pair{409, format.error()});
    const double seconds =
        wav->format.sample_rate ? static_cast<double>(wav->frame_count()) / wav->format.sample_rate : 0.0;
    mic.say(sim::samples_for_device(*wav, *format));
    return seconds;
}

std::string too_large_text(std::string_view device = "microphone") {
    return fmt::format("the WAV file is larger than the {} MiB the simulated {} take{}", kWavLimit / (1024 * 1024),
                       device, device == "speakers" ? "" : "s");
}

std::shared_ptr<sim::SimulatedDevice> sim_speakers() {
    return std::dynamic_pointer_cast<sim::SimulatedDevice>(system_audio_host()->default_output_device());
}

// The origin (scheme, host, port) of a plain-http address on this machine; nothing for any other.
std::optional<std::string> loopback_origin(std::string_view address) {
    constexpr std::string_view kScheme = "http://";
    if (!address.starts_with(kScheme)) return std::nullopt;
    const auto rest = address.substr(kScheme.size());
    const auto authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto host = authority.substr(0, authority.find(':'));
    if (host != "127.0.0.1" && host != "localhost") return std::nullopt;
    const auto port = authority.substr(host.size());
    if (!port.empty() && (port.size() < 2 || port.substr(1).find_first_not_of("0123456789") != std::string_view::npos))
        return std::nullopt;
    return std::string(kScheme) + std::string(authority);
}

// Hands the words to the development service with their loudness, by which it finds the take
// whose audio holds them; whether it took them.
bool hand_words(const std::string& origin, const std::string& words, const std::vector<std::uint8_t>& wav) {
    Json loudness = Json::array();
    if (auto parsed = parse_wav(wav))
        for (const float v : wav_loudness(*parsed)) loudness.push_back(v);
    httplib::Client client(origin);
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(5, 0);
    // The service takes its controls only with its own token, which scripts/run hands this run.
    httplib::Headers headers;
    if (const auto token = system_environment().get(kDevServiceTokenVariable); token && !token->empty())
        headers.emplace("x-velto-dev-token", *token);
    const auto answer =
        client.Post("/dev/said", headers, Json{{"text", words}, {"loudness", loudness}}.dump(), "application/json");
    return answer && answer->status == 200;
}

template <class Pred>
bool wait_until(Pred done, std::chrono::steady_clock::duration limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

Json microphone_users_json() {
    Json users = Json::array();
    for (const auto& u : sim::microphone_users()) users.push_back(Json{{"name", u.name}, {"since", u.since}});
    return Json{{"users", users}};
}

// Now as a Windows file time (100 ns steps since 1601), the start a new use of the microphone gets.
std::uint64_t file_time_now() { return file_time_of(std::chrono::system_clock::now()); }

void microphone_users_route(const httplib::Request& req, httplib::Response& res) {
    const auto body = parse_json(req.body);
    const auto expected = fmt::format(
        "expected {{\"users\": [{{\"name\": 1 to {} bytes, \"since\": a start above 0 (optional)}}, ...]}} "
        "with at most {} programs",
        kLongestUserName, kMostMicrophoneUsers);
    if (!body.is_object() || !body.contains("users") || !body["users"].is_array() ||
        body["users"].size() > kMostMicrophoneUsers)
        return reply(res, 400, Json{{"error", expected}});
    const auto before = sim::microphone_users();
    std::vector<MicrophoneUse> users;
    for (const auto& u : body["users"]) {
        if (!u.is_object() || !u.contains("name") || !u["name"].is_string())
            return reply(res, 400, {{"error", expected}});
        const auto name = u["name"].get<std::string>();
        if (name.empty() || name.size() > kLongestUserName || name.find('\0') != std::string::npos)
            return reply(res, 400, {{"error", expected}});
        std::uint64_t since = 0;
        if (u.contains("since")) {
            if (!u["since"].is_number_unsigned() || u["since"].get<std::uint64_t>() == 0)
                return reply(res, 400, {{"error", expected}});
            since = u["since"].get<std::uint64_t>();
        } else {
            // A program already listed goes on with the same use.
            const auto it =
                std::find_if(before.begin(), before.end(), [&](const MicrophoneUse& b) { return b.name == name; });
            since = it != before.end() ? it->since : file_time_now();
        }
        users.push_back({name, since});
    }
    sim::set_microphone_users(std::move(users));
    reply(res, 200, microphone_users_json());
}

void say_route(const httplib::Request& req, httplib::Response& res, const DesktopRouteOptions& options) {
    const auto body = parse_json(req.body);
    const auto expected = R"(expected {"text": the words, "holding": [virtual key, ...] (optional)})";
    if (!body.is_object() || !body.contains("text") || !body["text"].is_string())
        return reply(res, 400, {{"error", expected}});
    const auto words = body["text"].get<std::string>();
    if (words.empty() || words.size() > kSayLimit || words.find('\0') != std::string::npos)
        return reply(res, 400, {{"error", fmt::format("the words must be 1 to {} bytes of text", kSayLimit)}});
    std::vector<std::uint16_t> keys;
    if (body.contains("holding")) {
        if (!body["holding"].is_array()) return reply(res, 400, {{"error", expected}});
        for (const auto& vk : body["holding"]) {
            if (!vk.is_number_unsigned() || vk > 0xFF) return reply(res, 400, {{"error", expected}});
            keys.push_back(vk.get<std::uint16_t>());
        }
    }
    auto* desktop = shown_desktop();
    auto mic = sim_microphone();
    if (!mic) return reply(res, 404, {{"error", "no simulated microphone"}});
    if (!keys.empty() && !desktop) return reply(res, 404, kNoDesktop);
    auto wav = speak(options.speaker, words);
    if (!wav) return reply(res, 500, {{"error", wav.error()}});
    // The words reach the service before the take does.
    Json service = nullptr;
    if (const auto origin = loopback_origin(options.service_origin); origin && hand_words(*origin, words, *wav))
        service = *origin;
    if (keys.empty()) {
        auto seconds = play(*mic, *wav);
        if (!seconds) return reply(res, seconds.error().first, {{"error", seconds.error().second}});
        return reply(res, 200, {{"ok", true}, {"seconds", *seconds}, {"service", service}});
    }
    const auto let_go = [&] {
        for (auto it = keys.rbegin(); it != keys.rend(); ++it) (void)desktop->key(*it, false);
    };
    for (const auto vk : keys) {
        if (auto down = desktop->key(vk, true); !down) {
            let_go();
            return reply(res, 409, {{"error", down.error()}});
        }
    }
    const auto speakers = sim_speakers();
    const std::size_t cues_before = speakers ? speakers->streams_built() : 0;
    if (!wait_until([&] { return mic->streams_playing() > 0; }, kOpenWait)) {
        let_go();
        return reply(res, 409,
                     {{"error",
                       "velto did not open the microphone within 5 s of the keys going down "
                       "(is somebody signed in, and are these keys the dictation shortcut?)"}});
    }
    // A person speaks once the start cue told them the take listens (with cue tones off, once the
    // take has had time to start), and a moment after it: the take's silence check counts only the
    // sound from a moment after its start, so words that began with the keys would be heard as
    // silence when they are short.
    (void)wait_until([&] { return speakers && speakers->streams_built() > cues_before; }, kCueWait);
    std::this_thread::sleep_for(kAnswerAfterCue);
    auto seconds = play(*mic, *wav);
    if (!seconds) {
        let_go();
        return reply(res, seconds.error().first, {{"error", seconds.error().second}});
    }
    const bool played = wait_until([&] { return mic->unsaid() == 0; },
                                   std::chrono::milliseconds(static_cast<int>(*seconds * 1000)) + kPlayWaitBeyond);
    if (played) std::this_thread::sleep_for(kPauseAfterWords);
    let_go();
    if (!played) return reply(res, 504, {{"error", "the microphone stopped playing before the words ended"}});
    reply(res, 200, {{"ok", true}, {"seconds", *seconds}, {"service", service}});
}

}  // namespace

void add_desktop_routes(httplib::Server& server, RouteCheck allowed, DesktopRouteOptions options) {
    // curl asks before it sends a large body ("Expect: 100-continue"): a WAV over the limit is
    // refused then, so the answer is read whole instead of being cut off with the upload.
    server.set_expect_100_continue_handler([](const httplib::Request& req, httplib::Response& res) {
        const bool speakers = req.path == "/shell/speakers/wav";
        if ((req.path != "/shell/microphone/wav" && !speakers) || !req.has_header("Content-Length") ||
            std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) <= kWavLimit)
            return 100;
        reply(res, 413, Json{{"error", too_large_text(speakers ? "speakers" : "microphone")}});
        return 413;
    });
    server.Get("/shell/desktop", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        auto* desktop = shown_desktop();
        if (!desktop) return reply(res, 404, kNoDesktop);
        reply(res, 200, desktop_json(desktop->view()));
    });
    server.Post("/shell/desktop/key", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        auto key = parse_json(req.body);
        auto* desktop = shown_desktop();
        if (!desktop) return reply(res, 404, kNoDesktop);
        if (!key.is_object() || !key.contains("vk") || !key["vk"].is_number_unsigned() || key["vk"] > 0xFF ||
            !key.contains("down") || !key["down"].is_boolean())
            return reply(res, 400, Json{{"error", "expected {\"vk\": 0 to 255, \"down\": true or false}"}});
        if (auto done = desktop->key(key["vk"].get<std::uint16_t>(), key["down"].get<bool>()); !done)
            return reply(res, 409, Json{{"error", done.error()}});
        reply(res, 200, Json{{"ok", true}});
    });
    server.Post(R"(/shell/desktop/(type|select|front|password))",
                [allowed](const httplib::Request& req, httplib::Response& res) {
                    if (!allowed(req, res)) return;
                    auto* desktop = shown_desktop();
                    if (!desktop) return reply(res, 404, kNoDesktop);
                    const auto body = parse_json(req.body);
                    const std::string action = req.matches[1];
                    const auto number = [&](const char* name) {
                        return body.is_object() && body.contains(name) && body[name].is_number_unsigned();
                    };
                    std::expected<void, std::string> done;
                    if (action == "type") {
                        if (!body.is_object() || !body.contains("text") || !body["text"].is_string())
                            return reply(res, 400, Json{{"error", "expected {\"text\": text}"}});
                        done = desktop->type(body["text"].get<std::string>());
                    } else if (action == "select") {
                        if (!number("start") || !number("end"))
                            return reply(res, 400, Json{{"error", "expected {\"start\": byte, \"end\": byte}"}});
                        done = desktop->select(body["start"].get<std::size_t>(), body["end"].get<std::size_t>());
                    } else if (action == "password") {
                        if (!body.is_object() || !body.contains("password") || !body["password"].is_boolean())
                            return reply(res, 400, Json{{"error", "expected {\"password\": true or false}"}});
                        done = desktop->set_password(body["password"].get<bool>());
                    } else {
                        if (!number("window") || !desktop->bring_to_front(body["window"].get<WindowId>()))
                            return reply(res, 400, Json{{"error", "expected {\"window\": an application's window}"}});
                    }
                    if (!done) return reply(res, 409, Json{{"error", done.error()}});
                    reply(res, 200, desktop_json(desktop->view()));
                });
    server.Post("/shell/desktop/hot-key", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        const auto body = parse_json(req.body);
        const auto number = [&](const char* name, std::uint64_t most) {
            return body.is_object() && body.contains(name) && body[name].is_number_unsigned() && body[name] <= most;
        };
        if (!number("modifiers", 0xFFFF) || !number("vk", 0xFF) || !body.contains("held") || !body["held"].is_boolean())
            return reply(
                res, 400,
                Json{{"error", "expected {\"modifiers\": 0 to 65535, \"vk\": 0 to 255, \"held\": true or false}"}});
        const HotKeyCombo combo{body["modifiers"].get<std::uint32_t>(), body["vk"].get<std::uint16_t>()};
        std::lock_guard lk(other_keys_mutex());
        auto& held = other_programs_keys();
        const auto at = std::ranges::find_if(held, [&](const auto& k) { return k.first == combo; });
        if (!body["held"].get<bool>()) {
            if (at != held.end()) held.erase(at);
            return reply(res, 200, Json{{"ok", true}});
        }
        if (at != held.end()) return reply(res, 200, Json{{"ok", true}});
        auto key = register_hot_key(combo, [] {});
        if (!key) return reply(res, 409, Json{{"error", key.error()}});
        held.emplace_back(combo, std::move(*key));
        reply(res, 200, Json{{"ok", true}});
    });
    server.Post("/shell/desktop/lock", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        auto body = parse_json(req.body);
        auto* desktop = shown_desktop();
        if (!desktop) return reply(res, 404, kNoDesktop);
        if (!body.is_object() || !body.contains("locked") || !body["locked"].is_boolean())
            return reply(res, 400, Json{{"error", "expected {\"locked\": true or false}"}});
        if (auto done = desktop->set_locked(body["locked"].get<bool>()); !done)
            return reply(res, 409, Json{{"error", done.error()}});
        reply(res, 200, Json{{"ok", true}});
    });
    // The body is read here, as it comes, whatever its Content-Type says: the library would read a
    // form's body itself, and refuse one over 8 KiB.
    const auto wav_route = [allowed](std::string_view name,
                                     std::function<std::shared_ptr<sim::SimulatedDevice>()> find) {
        return [allowed, name = std::string(name), find](const httplib::Request& req, httplib::Response& res,
                                                         const httplib::ContentReader& content) {
            if (!allowed(req, res)) return;
            const auto too_large = [&res, &name] { reply(res, 413, Json{{"error", too_large_text(name)}}); };
            if (req.has_header("Content-Length") &&
                std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > kWavLimit)
                return too_large();
            auto device = find();
            if (!device) return reply(res, 404, Json{{"error", "no simulated " + name}});
            std::vector<std::uint8_t> bytes;
            bool over = false;
            const auto take = [&](const char* data, std::size_t length) {
                if (bytes.size() + length > kWavLimit) {
                    over = true;
                    return false;
                }
                bytes.insert(bytes.end(), data, data + length);
                return true;
            };
            if (req.is_multipart_form_data()) {
                // A form (curl -F): its first part is the WAV.
                int part = 0;
                content(
                    [&part](const httplib::MultipartFormData&) {
                        ++part;
                        return true;
                    },
                    [&](const char* data, std::size_t length) { return part != 1 || take(data, length); });
            } else {
                content(take);
            }
            if (over) return too_large();
            auto seconds = play(*device, bytes);
            if (!seconds) return reply(res, seconds.error().first, Json{{"error", seconds.error().second}});
            reply(res, 200, Json{{"ok", true}, {"seconds", *seconds}});
        };
    };
    server.Post("/shell/microphone/wav", wav_route("microphone", sim_microphone));
    server.Post("/shell/speakers/wav", wav_route("speakers", sim_speakers));
    // Unplugging and plugging back the simulated microphone or speakers.
    server.Post(R"(/shell/(microphone|speakers)/(unplug|replug))",
                [allowed](const httplib::Request& req, httplib::Response& res) {
                    if (!allowed(req, res)) return;
                    const auto which =
                        req.matches[1] == "microphone" ? sim::DesktopDevice::Microphone : sim::DesktopDevice::Speakers;
                    const bool changed = req.matches[2] == "unplug" ? sim::unplug_desktop_device(which)
                                                                    : sim::replug_desktop_device(which);
                    reply(res, 200, Json{{"ok", true}, {"changed", changed}});
                });
    // A switch of the simulated PC: {"<field>": true or false}, handed to `set`.
    const auto switch_route = [allowed](std::string field, std::function<void(bool)> set) {
        return [allowed, field = std::move(field), set = std::move(set)](const httplib::Request& req,
                                                                         httplib::Response& res) {
            if (!allowed(req, res)) return;
            const auto body = parse_json(req.body);
            if (!body.is_object() || !body.contains(field) || !body[field].is_boolean())
                return reply(res, 400, Json{{"error", "expected {\"" + field + "\": true or false}"}});
            set(body[field].get<bool>());
            reply(res, 200, Json{{"ok", true}});
        };
    };
    // The desktop's microphone privacy switch.
    server.Post("/shell/desktop/microphone-privacy",
                switch_route("allowed", [](bool on) { sim::microphone_allowed().store(on); }));
    // The programs the simulated desktop lists as using the microphone.
    server.Get("/shell/desktop/microphone-users", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        reply(res, 200, microphone_users_json());
    });
    server.Post("/shell/desktop/microphone-users", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        microphone_users_route(req, res);
    });
    // The simulated PC: another user switched to (the session disconnected) and back, a sleep of
    // some seconds the process's clock did not see, and the free space of its disk (null: the real
    // disk's).
    server.Post("/shell/desktop/session",
                switch_route("connected", [](bool connected) { sim::session_disconnected().store(!connected); }));
    server.Post("/shell/desktop/sleep", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        const auto body = parse_json(req.body);
        if (!body.is_object() || !body.contains("seconds") || !body["seconds"].is_number_unsigned() ||
            body["seconds"].get<std::uint64_t>() > kLongestSleep)
            return reply(res, 400, Json{{"error", "expected {\"seconds\": 0 to 604800}"}});
        sim::slept_ms().fetch_add(body["seconds"].get<std::uint64_t>() * 1000);
        reply(res, 200, Json{{"ok", true}});
    });
    server.Post("/shell/desktop/disk", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        const auto body = parse_json(req.body);
        if (!body.is_object() || !body.contains("freeBytes") ||
            !(body["freeBytes"].is_null() ||
              (body["freeBytes"].is_number_unsigned() && body["freeBytes"].get<std::uint64_t>() <= kMostFreeBytes)))
            return reply(res, 400, Json{{"error", "expected {\"freeBytes\": bytes or null}"}});
        sim::free_bytes_override().store(
            body["freeBytes"].is_null() ? -1 : static_cast<std::int64_t>(body["freeBytes"].get<std::uint64_t>()));
        reply(res, 200, Json{{"ok", true}});
    });
    // Whether the PC shows velto's notices ({"refused": the reason, or null to show them again}), as
    // a PC whose notifications are switched off refuses them, and whether it can be kept awake
    // ({"refused": true or false}; Linux only: on Windows the power request is Windows' own).
    server.Post("/shell/desktop/notifications", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        const auto body = parse_json(req.body);
        if (!body.is_object() || !body.contains("refused") ||
            !(body["refused"].is_null() ||
              (body["refused"].is_string() && !body["refused"].get<std::string>().empty())))
            return reply(res, 400, Json{{"error", "expected {\"refused\": a reason or null}"}});
        platform::detail::refuse_toasts(
            body["refused"].is_null() ? std::nullopt : std::optional<std::string>(body["refused"].get<std::string>()));
        reply(res, 200, Json{{"ok", true}});
    });
    server.Post("/shell/desktop/keep-awake",
                switch_route("refused", [](bool refused) { sim::keep_awake_refused().store(refused); }));
    // The simulated PC's internet connection: metered or not, and the name of its connection
    // profile (null: no connection). A field left out keeps its value.
    server.Post("/shell/desktop/network", [allowed](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        const auto body = parse_json(req.body);
        const bool good = body.is_object() && (body.contains("metered") || body.contains("name")) &&
                          (!body.contains("metered") || body["metered"].is_boolean()) &&
                          (!body.contains("name") || body["name"].is_null() ||
                           (body["name"].is_string() && body["name"].get_ref<const std::string&>().size() <= 256));
        if (!good)
            return reply(res, 400,
                         Json{{"error",
                               "expected {\"metered\": true or false, \"name\": a name of at most 256 "
                               "bytes or null}, either or both"}});
        auto network = sim::network();
        if (body.contains("metered")) network.metered = body["metered"].get<bool>();
        if (body.contains("name"))
            network.name = body["name"].is_null() ? std::nullopt : std::optional(body["name"].get<std::string>());
        sim::set_network(network);
        reply(res, 200,
              Json{{"ok", true},
                   {"metered", network.metered},
                   {"name", network.name ? Json(*network.name) : Json(nullptr)}});
    });
    server.Post("/shell/say", [allowed, options](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        say_route(req, res, options);
    });
}

}  // namespace velto::platform::dev_shell
