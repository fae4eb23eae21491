#include "platform/dev_shell/cookie_jar.h"

#include <algorithm>
#include <sstream>

#include "platform/file.h"
#include "platform/json_object.h"
#include "platform/tree_removal.h"

namespace velto::platform::dev_shell {
namespace {
constexpr std::uint64_t kMaxCookieJarBytes = 8u << 20;

// Frees the jar's name of anything that is not a jar of velto's (bytes that are no list of cookies,
// a link, a FIFO or device, a folder, a file past the limit): it is set aside beside it with its
// bytes, never written over or removed. An error when the name holds what cannot be judged now or
// set aside.
std::error_code free_of_strangers(const std::filesystem::path& file) {
    const auto text = read_whole(file, kMaxCookieJarBytes);
    if (text && parse_json(*text).is_array()) return {};
    if (!text) {
        const auto ec = text.error();
        if (ec == std::errc::no_such_file_or_directory) return {};
        if (ec != std::errc::too_many_symbolic_link_levels && ec != std::errc::invalid_argument &&
            ec != std::errc::is_a_directory && ec != std::errc::file_too_large)
            return ec;
    }
    const auto aside = set_aside(file);
    return aside ? std::error_code() : aside.error();
}
}  // namespace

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
    if (auto failed = free_of_strangers(folder_ / kCookieFile))
        return std::unexpected("the cookie jar's name holds a file that is not velto's, left as it is: " +
                               failed.message());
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
    if (auto failed = free_of_strangers(folder_ / kCookieFile))
        return std::unexpected("the cookie jar's name holds a file that is not velto's, left as it is: " +
                               failed.message());
    const std::error_code ec = remove_entry(folder_ / kCookieFile);
    if (ec && ec != std::errc::no_such_file_or_directory)
        return std::unexpected("the cookie jar could not be removed: " + ec.message());
    return {};
}

}  // namespace velto::platform::dev_shell
