/*
 * Registers the HTTP routes that drive the simulated recorders and the simulated Bluetooth state.
 * Each handler first asks the allowed callback, then checks the shape of its input, calls the
 * shared simulation and turns the outcome into a JSON answer. Input of the wrong shape is a 400
 * here, while the simulation judges the values and reports refusals as text. The opening words of
 * that text select the status, so the wording of those errors and the prefixes compared here must
 * change together.
 */
#include "platform/dev_shell/recorder_routes.h"

#include <cctype>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/json_object.h"
#include "platform/sim/recorder.h"

namespace velto::platform::dev_shell {
namespace {

using Json = nlohmann::ordered_json;

// The strings in the body must be valid UTF-8, since dump throws on any other bytes.
void answer(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

Json recorder_json(const sim::SimRecorderView& r) {
    Json files = Json::array();
    for (const auto& f : r.files)
        files.push_back(Json{{"dir", f.dir}, {"name", f.name}, {"size", f.size}, {"seconds", f.seconds}});
    // The key "take" is present even when there is none, with null as its value, so a reader can
    // tell "no take" from a name.
    return Json{{"id", r.id},
                {"name", r.name},
                {"advertised", r.advertised},
                {"hasOwner", r.has_owner},
                {"nearby", r.nearby},
                {"linked", r.linked},
                {"bonded", r.bonded},
                {"battery", r.battery},
                {"clock", r.clock},
                {"take", r.take ? Json(*r.take) : Json(nullptr)},
                {"firmware", r.firmware},
                {"files", files},
                {"faults", sim::faults_json(r.faults)}};
}

// A missing recorder is a 404, anything else a 409.
void reply_view(httplib::Response& res, const std::expected<sim::SimRecorderView, std::string>& view, int ok = 200) {
    if (view) return answer(res, ok, recorder_json(*view));
    // Only the prefix is compared: an error that begins differently, even for an unknown ID, would
    // come out as 409.
    const int status = view.error().starts_with("no recorder") ? 404 : 409;
    answer(res, status, Json{{"error", view.error()}});
}

// The ID in the path, in upper case as the recorders keep it.
std::string id_of(const httplib::Request& req) {
    // The route patterns capture exactly twelve hex digits as group 1, so this may only be called
    // from a route with that group. The cast to unsigned char below matters because toupper is
    // undefined for negative values.
    std::string id = req.matches[1];
    for (auto& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return id;
}

// Reads an optional boolean. An absent key succeeds and leaves out as it was, so the caller's
// default stands; false means the key is there with another type, and {"split": null} is refused
// that way.
bool flag(const Json& body, const char* key, bool& out) {
    if (!body.contains(key)) return true;
    if (!body[key].is_boolean()) return false;
    out = body[key].get<bool>();
    return true;
}

}  // namespace

// The handlers outlive this call, so they capture allowed and the recorders lambda by value. When
// allowed gives false the handler returns without touching the response, so the refusal must have
// been written by allowed itself.
void add_recorder_routes(httplib::Server& server,
                         std::function<bool(const httplib::Request&, httplib::Response&)> allowed) {
    // Asks for the shared simulation at each use, so no handler holds on to it between requests.
    const auto recorders = [] { return sim::SimRecorders::shared(); };
    server.Get("/shell/recorders", [=](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        Json list = Json::array();
        for (const auto& r : recorders()->list()) list.push_back(recorder_json(r));
        answer(res, 200, Json{{"recorders", list}, {"bluetooth", sim::bluetooth_json(recorders()->bluetooth())}});
    });
    server.Post("/shell/recorders", [=](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        // Both fields are optional, so an empty body counts as {} and adds a recorder with neither
        // given.
        const auto body = req.body.empty() ? Json::object() : parse_json(req.body);
        // Types are checked before any get, which throws on a mismatch. The limit counts bytes,
        // not characters: a name of 33 two-byte letters has 66 and is refused.
        if (!body.is_object() ||
            (body.contains("name") && (!body["name"].is_string() || body["name"].get<std::string>().size() > 64)) ||
            (body.contains("owned") && !body["owned"].is_boolean()))
            return answer(res, 400,
                          Json{{"error", "expected {\"name\": up to 64 bytes, \"owned\": bool (both optional)}"}});
        std::optional<std::string> name;
        if (body.contains("name")) name = body["name"].get<std::string>();
        // 201 is used only on success; a refusal still becomes 404 or 409 in reply_view.
        reply_view(res, recorders()->add(name, body.value("owned", false)), 201);
    });
    server.Post(R"(/shell/recorders/([0-9A-Fa-f]{12})/nearby)",
                [=](const httplib::Request& req, httplib::Response& res) {
                    if (!allowed(req, res)) return;
                    const auto body = parse_json(req.body);
                    // The order of these tests matters: body is const, and indexing a const JSON
                    // object with an absent key is undefined, so contains has to come first.
                    if (!body.is_object() || !body.contains("nearby") || !body["nearby"].is_boolean())
                        return answer(res, 400, Json{{"error", "expected {\"nearby\": bool}"}});
                    reply_view(res, recorders()->set_nearby(id_of(req), body["nearby"].get<bool>()));
                });
    server.Post(R"(/shell/recorders/([0-9A-Fa-f]{12})/button)",
                [=](const httplib::Request& req, httplib::Response& res) {
                    if (!allowed(req, res)) return;
                    const auto body = parse_json(req.body);
                    // Past this check the press is one of the two words, so the simulation is
                    // never handed another.
                    if (!body.is_object() || !body.contains("press") || !body["press"].is_string() ||
                        (body["press"] != "short" && body["press"] != "hold"))
                        return answer(res, 400, Json{{"error", "expected {\"press\": \"short\" or \"hold\"}"}});
                    reply_view(res, recorders()->press(id_of(req), body["press"].get<std::string>()));
                });
    server.Post(R"(/shell/recorders/([0-9A-Fa-f]{12})/erase)",
                [=](const httplib::Request& req, httplib::Response& res) {
                    if (!allowed(req, res)) return;
                    // No body is read, as the ID in the path is all this needs.
                    reply_view(res, recorders()->erase_elsewhere(id_of(req)));
                });
    server.Post(
        R"(/shell/recorders/([0-9A-Fa-f]{12})/faults)", [=](const httplib::Request& req, httplib::Response& res) {
            if (!allowed(req, res)) return;
            const auto body = parse_json(req.body);
            const Json expected =
                Json{{"error",
                      "expected {\"refuseKey\": \"\", \"ERR\" or \"WAIT\", \"silent\": [words], \"split\", \"merge\", "
                      "\"noise\", \"smallMtu\", \"stall\", \"burst\": bool, \"dropAfter\": bytes or null, "
                      "\"pace\": bytes a second or null}"}};
            if (!body.is_object()) return answer(res, 400, expected);
            // Starts from the defaults at each request and is handed over whole: a key left out of
            // the body carries its default, not the value the recorder has now.
            sim::RecorderFaults f;
            if (body.contains("refuseKey")) {
                if (!body["refuseKey"].is_string()) return answer(res, 400, expected);
                // Only the type is checked here. An unsuitable value comes back from set_faults as
                // an error starting with "refuseKey", which is answered below.
                f.refuse_key = body["refuseKey"].get<std::string>();
            }
            if (body.contains("silent")) {
                if (!body["silent"].is_array() || body["silent"].size() > 32) return answer(res, 400, expected);
                for (const auto& w : body["silent"]) {
                    if (!w.is_string() || w.get<std::string>().size() > 16) return answer(res, 400, expected);
                    f.silent.push_back(w.get<std::string>());
                }
            }
            // Stops at the first key of a wrong type. Flags already written to f don't matter
            // then, as f is dropped with the 400.
            if (!flag(body, "split", f.split) || !flag(body, "merge", f.merge) || !flag(body, "noise", f.noise) ||
                !flag(body, "smallMtu", f.small_mtu) || !flag(body, "stall", f.stall) || !flag(body, "burst", f.burst))
                return answer(res, 400, expected);
            // Null means the same as leaving the key out. The parser marks only whole numbers
            // without a minus sign as unsigned, so -1 and 1.5 are refused, while 0 is accepted.
            if (body.contains("dropAfter") && !body["dropAfter"].is_null()) {
                if (!body["dropAfter"].is_number_unsigned()) return answer(res, 400, expected);
                f.drop_after = body["dropAfter"].get<std::uint64_t>();
            }
            if (body.contains("pace") && !body["pace"].is_null()) {
                // The upper bound keeps the 32-bit read below from wrapping: 4294967296 would turn
                // into 0, the very value refused here.
                if (!body["pace"].is_number_unsigned() || body["pace"].get<std::uint64_t>() == 0 ||
                    body["pace"].get<std::uint64_t>() > 0xFFFFFFFFu)
                    return answer(res, 400, expected);
                f.pace = body["pace"].get<std::uint32_t>();
            }
            const auto view = recorders()->set_faults(id_of(req), std::move(f));
            // Must come before reply_view, which would answer this error with 409 instead of 400.
            if (!view && view.error().starts_with("refuseKey")) return answer(res, 400, Json{{"error", view.error()}});
            reply_view(res, view);
        });
    // The body is read here, as it comes, whatever its Content-Type says.
    // A recording made from the WAV body for the recorder's owner (409 without one); with
    // take=next the WAV is kept for the next button take instead.
    server.Post(R"(/shell/recorders/([0-9A-Fa-f]{12})/recordings)",
                [=](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& content) {
                    // Nothing of the body has been read yet, so a refused request never gets its
                    // WAV collected in memory.
                    if (!allowed(req, res)) return;
                    std::string wav;
                    bool over = false;
                    content([&](const char* data, std::size_t length) {
                        // Tested before appending, so wav never grows past the limit; a body of
                        // exactly the limit passes. Returning false stops the reading.
                        if (wav.size() + length > kRecorderFileLimit) {
                            over = true;
                            return false;
                        }
                        wav.append(data, length);
                        return true;
                    });
                    // Comes before any use of wav, which holds only the beginning of the body in
                    // this case.
                    if (over)
                        return answer(res, 413,
                                      Json{{"error", fmt::format("a WAV file takes at most {} MiB",
                                                                 kRecorderFileLimit / (1024 * 1024))}});
                    if (req.has_param("take")) {
                        if (req.get_param_value("take") != "next")
                            return answer(res, 400, Json{{"error", "take is \"next\""}});
                        // Answers 200 rather than 201, as no recording exists yet.
                        return reply_view(res, recorders()->queue_take(id_of(req), wav));
                    }
                    // Keeps an absent parameter (nullopt) apart from one given empty, as in
                    // "?dir=".
                    const auto param = [&](const char* key) -> std::optional<std::string> {
                        if (!req.has_param(key)) return std::nullopt;
                        return req.get_param_value(key);
                    };
                    auto view = recorders()->add_recording(id_of(req), param("dir"), param("name"), wav);
                    if (view) return answer(res, 201, recorder_json(*view));
                    const auto& refusal = view.error();
                    // The tests run from general to specific and a later one overwrites the
                    // status. The owner flag comes last so that it wins over the text: a refusal
                    // with no_owner set that also mentions "WAV" is a 409, not a 400.
                    int status = 409;
                    if (refusal.text.starts_with("no recorder")) status = 404;
                    if (refusal.text.starts_with("a folder or file name") ||
                        refusal.text.find("WAV") != std::string::npos || refusal.text.find("wav") != std::string::npos)
                        status = 400;
                    if (refusal.no_owner) status = 409;
                    answer(res, status, Json{{"error", refusal.text}});
                });
    server.Post(R"(/shell/recorders/([0-9A-Fa-f]{12})/files)", [=](const httplib::Request& req, httplib::Response& res,
                                                                   const httplib::ContentReader& content) {
        if (!allowed(req, res)) return;
        const auto too_large = [&res] {
            answer(res, 413,
                   Json{{"error",
                         fmt::format("a recorder file takes at most {} MiB", kRecorderFileLimit / (1024 * 1024))}});
        };
        // Turns away a declared oversize before reading a byte. The header may be absent, as with
        // a chunked body, so the count kept while reading is still needed.
        if (req.has_header("Content-Length") &&
            std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > kRecorderFileLimit)
            return too_large();
        const auto dir = req.get_param_value("dir");
        const auto name = req.get_param_value("name");
        const auto seconds_text = req.has_param("seconds") ? req.get_param_value("seconds") : "0";
        char* end = nullptr;
        const auto seconds = std::strtoull(seconds_text.c_str(), &end, 10);
        // An absent parameter became "0" above, but "seconds=" is empty and refused. The end
        // pointer must have reached the terminator: "90" passes, "90s" does not. Digits too large
        // for strtoull give its maximum, which fails the range test, so the cast to 32 bits below
        // loses nothing.
        if (seconds_text.empty() || *end != '\0' || seconds > UINT32_MAX)
            return answer(res, 400, Json{{"error", "seconds is a whole number up to 4294967295"}});
        std::string bytes;
        bool over = false;
        content([&](const char* data, std::size_t length) {
            if (bytes.size() + length > kRecorderFileLimit) {
                over = true;
                return false;
            }
            bytes.append(data, length);
            return true;
        });
        if (over) return too_large();
        auto view = recorders()->put_file(id_of(req), dir, name, static_cast<std::uint32_t>(seconds), bytes);
        // A bad name is the caller's mistake and gets 400; left to reply_view it would be a 409.
        if (!view && view.error().starts_with("a folder or file name"))
            return answer(res, 400, Json{{"error", view.error()}});
        reply_view(res, view);
    });
    server.Get("/shell/bluetooth", [=](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        answer(res, 200, sim::bluetooth_json(recorders()->bluetooth()));
    });
    server.Post("/shell/bluetooth", [=](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        const auto body = parse_json(req.body);
        const Json expected =
            Json{{"error",
                  "expected {\"radio\": \"on\", \"off\" or \"missing\", \"access\": \"allowed\", \"denied\" or "
                  "\"unspecified\"}, either or both"}};
        // Only the types are checked; which words are valid is decided by set_bluetooth.
        if (!body.is_object() || (body.contains("radio") && !body["radio"].is_string()) ||
            (body.contains("access") && !body["access"].is_string()))
            return answer(res, 400, expected);
        // An empty optional tells the simulation that the field was not given: {"radio": "off"}
        // passes no access at all, and {} passes neither.
        std::optional<std::string> radio, access;
        if (body.contains("radio")) radio = body["radio"].get<std::string>();
        if (body.contains("access")) access = body["access"].get<std::string>();
        auto b = recorders()->set_bluetooth(radio, access);
        // An error that opens with a field's name is about the value sent and gives 400; any other
        // is a conflict, 409.
        if (!b)
            return answer(res, b.error().starts_with("radio") || b.error().starts_with("access") ? 400 : 409,
                          Json{{"error", b.error()}});
        answer(res, 200, sim::bluetooth_json(*b));
    });
    server.Get("/shell/bluetooth/pairings", [=](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        answer(res, 200, Json{{"pairings", recorders()->bluetooth().pairings}});
    });
    server.Post("/shell/bluetooth/pairings", [=](const httplib::Request& req, httplib::Response& res) {
        if (!allowed(req, res)) return;
        const auto body = parse_json(req.body);
        if (!body.is_object() || !body.contains("remove") || !body["remove"].is_string())
            return answer(res, 400, Json{{"error", "expected {\"remove\": a recorder ID}"}});
        auto b = recorders()->remove_pairing(body["remove"].get<std::string>());
        // Whatever the reason for the refusal, the answer is 404, unlike the prefix test in
        // reply_view.
        if (!b) return answer(res, 404, Json{{"error", b.error()}});
        // The list comes from the state that the removal returned, so no second call is needed to
        // show what is left.
        answer(res, 200, Json{{"pairings", b->pairings}});
    });
}

}  // namespace velto::platform::dev_shell
