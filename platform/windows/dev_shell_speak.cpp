#include "platform/dev_shell/speak.h"

namespace velto::platform::dev_shell {

// Windows has no espeak-ng to start: the dev shell under velto.exe takes WAV files only.
std::expected<std::vector<std::uint8_t>, std::string> speak(const std::string& speaker, const std::string&,
                                                            std::chrono::milliseconds) {
    return std::unexpected(speaker + " cannot speak on Windows here: send a WAV file to /shell/microphone/wav instead");
}

}  // namespace velto::platform::dev_shell
