#include "platform/dev_shell/host.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/file.h"
#include "platform/linux/session_end.h"
#include "platform/tree_removal.h"

namespace velto::platform::dev_shell {

std::expected<std::filesystem::path, std::string> private_socket_folder() {
    // The session's runtime folder is where a user's sockets belong (and it goes with the session);
    // the temporary folder when there is none.
    std::error_code ec;
    std::filesystem::path base;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime && *runtime && std::filesystem::is_directory(runtime, ec))
        base = runtime;
    else
        base = std::filesystem::temp_directory_path(ec);
    if (ec || base.empty()) base = "/tmp";
    std::filesystem::path parent = base;
    // A Unix socket's path must fit sockaddr_un, with room for the socket's own name.
    if ((base / "velto-shell-XXXXXX").string().size() + 16 >= sizeof(sockaddr_un{}.sun_path)) parent = "/tmp";
    auto folder = create_new_folder(parent, "velto-shell-");
    if (!folder)
        return std::unexpected(
            fmt::format("The dev shell could not make a folder in {}: {}.", parent.string(), folder.error().message()));
    return *folder;
}

std::expected<InnerAddress, std::string> bind_inner(httplib::Server& server) {
    auto folder = private_socket_folder();
    if (!folder) return std::unexpected(folder.error());
    const auto socket_path = *folder / "shell.sock";
    server.set_address_family(AF_UNIX);
    server.set_keep_alive_max_count(1);
    if (!server.bind_to_port(socket_path.string(), 80)) {
        (void)remove_tree_entries(*folder);
        return std::unexpected(std::string("The dev shell could not listen on its private socket."));
    }
    return InnerAddress(socket_path);
}

void release_inner(const InnerAddress& inner) {
    const auto* socket_path = std::get_if<std::filesystem::path>(&inner);
    if (!socket_path || socket_path->empty()) return;
    (void)remove_tree_entries(socket_path->parent_path());
}

void write_private_file(const std::filesystem::path& path, std::string_view text) {
    // A temporary made new (never a name another could have put a link or a second name at).
    (void)write_replacing(path, text, 0600);
}

std::string working_folder() {
    char cwd[4096] = {};
    return getcwd(cwd, sizeof cwd) ? cwd : "";
}

void note_stop_signal() { note_session_ending(); }

}  // namespace velto::platform::dev_shell
