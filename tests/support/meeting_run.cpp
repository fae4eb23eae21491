/*
 * Drives meetings through a running velto and judges them from outside: by the files in the
 * recordings folder, by what the dev shell answers and by the requests the scripted service kept.
 * The constructor scripts the service's replies and writes the settings, so both are in place
 * before start() launches the process. record() and kill_velto() use the process and client that
 * start() creates, so it has to come first. The folder lookups need no running velto and also work
 * after a kill.
 */
#include "tests/support/meeting_run.h"

#include <nlohmann/json.hpp>

#include "core/meeting/pending_meeting.h"

namespace velto::test {

namespace fs = std::filesystem;

MeetingRun::MeetingRun(const std::string& languages_json) : SignedInRun("unused") {
    service.on("GET", "/v1/me/permissions", ScriptedResponse::json(200, R"({"permissions":["notes.create"]})"));
    // The languages go in as raw JSON text, so the argument must be a complete value: ["en"] gives
    // {"transcriptionLanguages":["en"]}.
    service.on("GET", "/v1/me/preferences",
               ScriptedResponse::json(200, R"({"transcriptionLanguages":)" + languages_json + "}"));
    settings(nlohmann::json{{"speechMode", "server"}, {"language", "en"}, {"meetingMicOnly", true}});
}

fs::path MeetingRun::folder() const { return data() / "meetings-pending" / core::meeting::owner_folder_name(kAnn); }

std::vector<std::string> MeetingRun::ending(std::string_view suffix) const {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code a folder that does not exist yet gives an empty range instead of an
    // exception, so the answer is then an empty list.
    for (const auto& e : fs::directory_iterator(folder(), ec)) {
        const auto name = e.path().filename().string();
        // For the suffix ".partial.velto-audio" the file "abc.partial.velto-audio" gives "abc".
        // The order is that of the directory, which is unspecified.
        if (name.ends_with(suffix)) out.push_back(name.substr(0, name.size() - suffix.size()));
    }
    return out;
}

core::sealed_audio::SealedAudioScan MeetingRun::scan(const std::string& name) const {
    auto s = core::sealed_audio::scan_path(folder() / name);
    return s ? *s : core::sealed_audio::SealedAudioScan{};
}

void MeetingRun::start() {
    velto = std::make_unique<ChildProcess>(program, std::vector<std::string>{}, home.env);
    shell = std::make_unique<DevShellClient>(*velto);
    ready(*shell, program);
}

std::string MeetingRun::record(std::uint64_t records) {
    // A refused click returns the empty id at once, without the wait below.
    if (shell->click_tray("meeting-start") != 200) return {};
    std::string id;
    const bool came = eventually(
        [&] {
            const auto ids = ending(".partial.velto-audio");
            if (ids.empty()) return false;
            // Taken anew on each try, so the returned id belongs to the file whose records were
            // just counted.
            id = ids.front();
            return scan(id + ".partial.velto-audio").records >= records;
        },
        std::chrono::seconds(40));
    return came ? id : std::string();
}

void MeetingRun::kill_velto() {
    ASSERT_TRUE(velto->kill_now());
    // 128 plus the signal number stands for an end by a signal; SIGKILL is 9, so 137 is expected
    // and a normal exit fails the check.
    EXPECT_EQ(velto->wait(), 128 + 9);
    // The client was built on the process object, so it goes first.
    shell.reset();
    velto.reset();
}

std::optional<fs::path> MeetingRun::partial_file() const {
    const auto ids = ending(".partial.velto-audio");
    if (ids.empty()) return std::nullopt;
    return folder() / (ids.front() + ".partial.velto-audio");
}

std::uint64_t MeetingRun::partial_bytes() const {
    std::error_code ec;
    const auto file = partial_file();
    if (!file) return 0;
    const auto size = fs::file_size(*file, ec);
    // The file can be renamed or removed between the lookup and this call; that counts as 0 bytes
    // too.
    return ec ? 0 : size;
}

bool MeetingRun::told(DevShellClient& shell, std::string_view part) {
    const auto opened = shell.control("GET", "/shell/opened").body;
    for (const auto& n : opened["notifications"])
        if (n.value("body", "").find(part) != std::string::npos) return true;
    return false;
}

bool MeetingRun::heard(DevShellClient& shell, std::string_view event) {
    for (const auto& e : shell.window_route("home", "GET", "events").body)
        if (e.value("event", "") == event) return true;
    return false;
}

std::string MeetingRun::failure_of(DevShellClient& shell, const std::string& name, const nlohmann::json& args) {
    // A reply without an "error" field gives the empty text, which callers read as success.
    return shell.invoke("home", name, args).body.value("error", "");
}

std::vector<std::string> MeetingRun::start_reports() const {
    std::vector<std::string> out;
    for (const auto& r : service.requests_to("POST", "/v1/me/recording-notice/start")) out.push_back(r.body);
    return out;
}

}  // namespace velto::test
