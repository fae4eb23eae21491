#include "platform/dev_shell/cookie_jar.h"

#include <algorithm>
#include <sstream>

#include "platform/file.h"
#include "platform/json_object.h"
#include "platform/tree_removal.h"

namespace velto::platform::dev_shell {
namespace {
constexpr std::uint64_t kMaxCookieJarBytes = 8u << 20;
}

Json cookie_json(const WebCookie& c) {
    return Json{{"name", c.name},          {"value", c.value},
                {"domain", c.domain},      {"path", c.path},
                {"httpOnly", c.http_only}, {"secure", c.secure},
                {"sameSite", c.same_site}, {"expires", c.expires ? Json(*c.expires) : Json(nullptr)}};
}

std::vector<WebCookie> CookieJar::load() const {
    if (folder_.empty()) return memory_;
    // A plain file of a sane size only: a FIFO, a device or a link there reads as no cookies.
    const auto text = read_whole(folder_ / kCookieFile, kMaxCookieJarBytes);
    if (!text) return {};
    const auto list = parse_json(*text);
    std::vector<WebCookie> out;
    if (!list.is_array()) return out;
    for (const auto& j : list) {
        if (!j.is_object()) continue;
        WebCookie c;
        c.name = j.value("name", "");
        c.value = j.value("value", "");
        c.domain = j.value("domain", "");
        c.path = j.value("path", "/");
        c.http_only = j.value("httpOnly", false);
        c.secure = j.value("secure", false);
        c.same_site = j.value("sameSite", "");
        if (j.contains("expires") && j["expires"].is_number_integer()) c.expires = j["expires"].get<std::int64_t>();
        if (!c.name.empty()) out.push_back(std::move(c));
    }
    return out;
}

std::expected<void, std::string> CookieJar::save(const std::vector<WebCookie>& cookies) {
    if (folder_.empty()) {
        memory_ = cookies;
        return {};
    }
    Json list = Json::array();
    for (const auto& c : cookies) list.push_back(cookie_json(c));
    std::error_code ec;
    ec = platform::create_folders(folder_);
    // The jar holds the web sessions: readable by this user alone, as velto's other stores are.
    if (auto failed = write_replacing(folder_ / kCookieFile, list.dump(), 0600); failed)
        return std::unexpected("the cookie jar could not be written: " + failed.message());
    return {};
}

std::expected<void, std::string> CookieJar::set(const WebCookie& cookie, std::int64_t now) {
    auto cookies = load();
    std::erase_if(cookies, [&](const WebCookie& c) {
        return (c.name == cookie.name && c.domain == cookie.domain && c.path == cookie.path) ||
               (c.expires && *c.expires <= now);
    });
    if (!cookie.expires || *cookie.expires > now) cookies.push_back(cookie);
    return save(cookies);
}

std::vector<WebCookie> CookieJar::for_url(std::string_view url, std::int64_t now) const {
    auto cookies = load();
    std::erase_if(cookies, [&](const WebCookie& c) { return !cookie_matches(c, url, now); });
    return cookies;
}

std::vector<WebCookie> CookieJar::all() const { return load(); }

std::expected<void, std::string> CookieJar::clear() {
    if (folder_.empty()) {
        memory_.clear();
        return {};
    }
    const std::error_code ec = remove_entry(folder_ / kCookieFile);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return std::unexpected("the cookie jar could not be removed: " + ec.message());
    return {};
}

}  // namespace velto::platform::dev_shell
