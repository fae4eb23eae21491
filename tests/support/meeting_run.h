#pragma once
// An end-to-end meeting test on the ground of SignedInRun: velto started and stopped with Ann
// signed in, meetings recorded from the tray, velto killed, and a look at her recordings folder;
// what the home window heard and was told, and the start reports the service received.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/sealed_audio/sealed_audio.h"
#include "tests/support/signed_in_run.h"

namespace velto::test {

class MeetingRun : public SignedInRun {
protected:
    // Ann's meetings are recorded from the microphone only, with her transcription languages.
    explicit MeetingRun(const std::string& languages_json = R"(["en"])");

    // Ann's folder of recordings.
    std::filesystem::path folder() const;
    // The recordings of her folder whose file name ends so (the names without it).
    std::vector<std::string> ending(std::string_view suffix) const;
    // The scan of one of her files (an empty scan when it does not scan).
    core::sealed_audio::SealedAudioScan scan(const std::string& name) const;

    // Starts velto and signs Ann in (a fatal failure when that does not come).
    void start();
    // Records from the tray until the partial file holds that many records; the recording's id
    // (empty when it did not come within 40 s).
    std::string record(std::uint64_t records);
    // Kills velto (SIGKILL) and waits for it.
    void kill_velto();

    // The file of the meeting that records now, and its size (0 while there is none).
    std::optional<std::filesystem::path> partial_file() const;
    std::uint64_t partial_bytes() const;
    // A notification whose text holds the part was shown.
    static bool told(DevShellClient& shell, std::string_view part);
    // The home window heard the event.
    static bool heard(DevShellClient& shell, std::string_view event);
    // The failure text of a command invoked from the home window (empty when it answered).
    static std::string failure_of(DevShellClient& shell, const std::string& name,
                                  const nlohmann::json& args = nlohmann::json::object());
    // The bodies of the meeting-start reports the service received, oldest first.
    std::vector<std::string> start_reports() const;

    std::unique_ptr<ChildProcess> velto;
    std::unique_ptr<DevShellClient> shell;
    // The velto that start() runs.
    std::string program = velto_binary();
};

}  // namespace velto::test
