#pragma once
// The ground of an end-to-end test of a meeting with the real velto: Ann signed in (as in
// SignedInRun) with a service that lets her add notes ("notes.create"), keeps German and English as
// her transcription languages, answers that no workspace wants the recording notice, takes the
// start reports, and answers every new upload with 503, so that her recordings stay on disk in her
// folder. Also where those recordings lie and what the tests look at in them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/signed_in_run.h"

namespace velto::test {

class MeetingRun : public SignedInRun {
protected:
    MeetingRun();

    // Ann's recordings folder below "meetings-pending".
    std::filesystem::path folder() const;
    // The ids in Ann's folder whose file names end so (".partial.velto-audio", ".recording.lock").
    std::vector<std::string> ending(std::string_view suffix) const;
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
    // The start reports the service received, oldest first (their bodies).
    std::vector<std::string> start_reports() const;
};

}  // namespace velto::test
