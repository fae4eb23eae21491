#pragma once
// The cookie jar of the dev shell's web windows: one file, cookies.json, in the browser data folder
// the window was built with, shared by every web window of that folder as a browser profile is.
// Every change rewrites the file under a temporary name and renames it, so clearing the profile or
// removing its folder acts on real bytes. A jar without a folder keeps its cookies in memory.
// Not locked: the shell calls it on the main thread or under its own lock.
#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/app_shell.h"

namespace velto::platform::dev_shell {

inline constexpr std::string_view kCookieFile = "cookies.json";

class CookieJar {
public:
    explicit CookieJar(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Replaces a cookie of the same name, domain and path; an expired one removes it.
    std::expected<void, std::string> set(const WebCookie& cookie, std::int64_t now);
    std::vector<WebCookie> for_url(std::string_view url, std::int64_t now) const;
    std::vector<WebCookie> all() const;
    std::expected<void, std::string> clear();

private:
    std::vector<WebCookie> load() const;
    std::expected<void, std::string> save(const std::vector<WebCookie>& cookies);

    std::filesystem::path folder_;
    std::vector<WebCookie> memory_;
};

Json cookie_json(const WebCookie& cookie);

}  // namespace velto::platform::dev_shell
