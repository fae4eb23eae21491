#include "platform/known_folders.h"
#include "platform/file.h"

#include <fmt/format.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velto::platform {
namespace {

std::optional<std::string> non_empty(const Environment& env, std::string_view name) {
    auto v = env.get(name);
    if (v && !v->empty()) return v;
    return std::nullopt;
}

std::optional<std::filesystem::path> home_dir(const Environment& env) {
    if (auto h = non_empty(env, "HOME")) return std::filesystem::path(*h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return std::filesystem::path(pw->pw_dir);
    return std::nullopt;
}

}  // namespace

std::expected<std::filesystem::path, std::string> local_app_data(const Environment& env) {
    if (auto v = non_empty(env, "LOCALAPPDATA")) return std::filesystem::path(*v);
    if (auto v = non_empty(env, "XDG_DATA_HOME")) return std::filesystem::path(*v);
    if (auto home = home_dir(env)) return *home / ".local" / "share";
    return std::unexpected(std::string("The local application data folder could not be found."));
}

std::expected<std::filesystem::path, std::string> downloads_folder(const Environment& env) {
    if (auto v = non_empty(env, "XDG_DOWNLOAD_DIR")) return std::filesystem::path(*v);
    if (auto home = home_dir(env)) return *home / "Downloads";
    return std::unexpected(std::string("The Downloads folder could not be found."));
}

std::expected<std::filesystem::path, std::string> runtime_dir(const Environment& env) {
    if (auto v = non_empty(env, "XDG_RUNTIME_DIR")) return std::filesystem::path(*v);
    std::filesystem::path dir = fmt::format("/tmp/velto-run-{}", getuid());
    // Made through the door for this user alone (0700); a folder there already is taken only when it
    // is this user's own and private, which the look below decides.
    if (const auto ec = create_private_folder(dir);
        ec && ec != std::errc::operation_not_permitted && ec != std::errc::too_many_symbolic_link_levels)
        return std::unexpected(fmt::format("The runtime folder {} could not be made.", dir.string()));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return std::unexpected(
            fmt::format("The runtime folder {} is not a private folder of this user.", dir.string()));
    return dir;
}

std::expected<std::filesystem::path, std::string> resource_folder() {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected(fmt::format("The program's folder could not be found: {}.", ec.message()));
    return program.parent_path();
}

}  // namespace velto::platform
