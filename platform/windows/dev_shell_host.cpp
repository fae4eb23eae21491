#include "platform/dev_shell/host.h"

#include <windows.h>

#include "platform/file.h"
#include "platform/windows/wide_text.h"

namespace velto::platform::dev_shell {

std::expected<InnerAddress, std::string> bind_inner(httplib::Server& server) {
    server.set_keep_alive_max_count(1);
    const int port = server.bind_to_any_port("127.0.0.1");
    if (port <= 0 || port > 0xFFFF)
        return std::unexpected(std::string("The dev shell could not listen on a port of 127.0.0.1."));
    return InnerAddress(static_cast<std::uint16_t>(port));
}

void release_inner(const InnerAddress&) {}

// The folder (named after the single instance, in the user's temporary folder) is the user's own by
// its access rights; the file takes them over. Written through the door: a temporary made new under
// a random name, flushed and renamed over the file. The named pipe needs no folder: it is made here.
void write_private_file(const std::filesystem::path& path, std::string_view text) {
    (void)create_folders(path.parent_path());
    (void)write_replacing(path, text);
}

std::string working_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (n == 0) return {};
        if (n < buffer.size()) return to_utf8(std::wstring_view(buffer.data(), n));
        buffer.resize(n);
    }
}

// Windows says itself whether the session ends (session_ending in process_control.h): Ctrl+C at
// the console is a quit and nothing more.
void note_stop_signal() {}

}  // namespace velto::platform::dev_shell
