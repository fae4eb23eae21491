#include "app/ui/web_downloads.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <vector>

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "app/state/app_state.h"
#include "app/ui/indicator.h"
#include "app/ui/ui_words.h"
#include "app/ui/web_rules.h"
#include "app/ui/web_window.h"
#include "core/base/ascii.h"
#include "core/base/log.h"
#include "core/base/utf8.h"
#include "platform/file.h"
#include "platform/known_folders.h"

namespace velto::app::ui {
namespace {

using core::base::log_warn;

constexpr std::string_view kNoNameStem = "download";

struct Records {
    std::mutex renamed_mu;
    std::vector<std::filesystem::path> renamed;
    std::mutex blobs_mu;
    std::deque<std::string> blobs;
};

Records& records() {
    static auto* r = new Records();
    return *r;
}

// Takes the first entry equal to the item out of the list, under its lock; whether there was one.
template <class List, class Item>
bool take_first(std::mutex& mu, List& list, const Item& item) {
    std::lock_guard lk(mu);
    const auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end()) return false;
    list.erase(it);
    return true;
}

// The file name as the bytes of its text (UTF-8, the wide name converted on Windows).
std::string name_of(const std::filesystem::path& path) {
    const auto name = path.filename().u8string();
    return std::string(name.begin(), name.end());
}

std::filesystem::path path_of_name(std::string_view name) {
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// The last part of the asked path, with either slash separating parts.
std::string asked_name(const std::filesystem::path& path) {
    const auto whole = path.u8string();
    const std::string text(whole.begin(), whole.end());
    const auto slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// A character no file name keeps: controls, the characters Windows forbids in names, and the marks
// that turn the direction of text (a name that shows "exe.pdf" may be "fdp.exe").
bool unfit_in_name(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return true;
    if (c < 0x80) return std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos;
    return c == 0x061c || c == 0x200e || c == 0x200f || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// The length of the UTF-8 sequence that starts with this (valid) lead byte.
std::size_t sequence_length(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4; }

// The longest start of valid UTF-8 text of at most `bytes` bytes.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) --end;
    return text.substr(0, end);
}

// The names Windows keeps for devices, with or without an extension: the part before the first dot,
// with the spaces and dots at its end left off as Windows leaves them off, compared without case;
// COM and LPT take a digit or a superscript one, two or three ("COM\u00B9").
bool device_name(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.remove_suffix(1);
    const auto lower = core::base::ascii_lower(stem);
    for (const std::string_view device : {"con", "prn", "aux", "nul", "conin$", "conout$"})
        if (lower == device) return true;
    if (!lower.starts_with("com") && !lower.starts_with("lpt")) return false;
    const std::string_view number = std::string_view(lower).substr(3);
    if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
    return number == "\u00B9" || number == "\u00B2" || number == "\u00B3";
}

// Splits a name at the dot of its extension: a dot at the start is not one, and neither is a dot
// more than kLongestExtension bytes from the end.
std::pair<std::string_view, std::string_view> stem_and_extension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.size() - dot > kLongestExtension) return {name, {}};
    return {name.substr(0, dot), name.substr(dot)};
}

// The stem cut so that stem, suffix and extension fit in kLongestFileName bytes. A stem that ends
// in a dot part too long to be an extension keeps that part whole or loses it whole: a cut inside
// it would leave a shorter part that reads as another extension ("a.verylongextension1" as "a.very").
std::string fitted(std::string_view stem, std::string_view suffix, std::string_view extension) {
    const std::size_t room = kLongestFileName - std::min(kLongestFileName, suffix.size() + extension.size());
    std::string_view kept = cut_utf8(stem, room);
    if (kept.size() < stem.size() && extension.empty()) {
        const auto dot = stem.rfind('.');
        if (dot != std::string_view::npos && dot > 0 && dot < kept.size()) kept = stem.substr(0, dot);
    }
    std::string out(kept);
    out += suffix;
    out += extension;
    return out;
}

// Whether nothing (not even a link to nothing) has the path; an error counts as something.
bool is_free(const std::filesystem::path& path) {
    std::error_code error;
    const auto status = std::filesystem::symlink_status(path, error);
    return status.type() == std::filesystem::file_type::not_found;
}

// The media types of attachments and the extensions they are saved with.
constexpr std::pair<std::string_view, std::string_view> kAttachmentTypes[] = {
    {"application/pdf", ".pdf"},
    {"image/png", ".png"},
    {"image/jpeg", ".jpg"},
    {"image/gif", ".gif"},
    {"image/webp", ".webp"},
    {"text/plain", ".txt"},
    {"text/csv", ".csv"},
    {"application/msword", ".doc"},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
    {"application/vnd.ms-excel", ".xls"},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"},
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
    {"application/zip", ".zip"},
    {"audio/mpeg", ".mp3"},
    {"audio/wav", ".wav"},
    {"audio/mp4", ".m4a"},
    {"video/mp4", ".mp4"},
};

std::string notice_language(platform::App& app) {
    auto state = app.state().try_get<state::AppState>();
    return state ? text_language(*state) : std::string("en");
}

}  // namespace

std::string clean_download_name(std::string_view asked) {
    const std::string text = core::base::lossy_utf8(asked);
    std::string name;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t n = std::min(sequence_length(lead), text.size() - i);
        char32_t c = n == 1 ? lead : lead & (0x7f >> n);
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
        if (unfit_in_name(c))
            name += '_';
        else
            name.append(text, i, n);
        i += n;
    }
    // Spaces at the start of a name only hide it.
    const auto first = name.find_first_not_of(' ');
    name.erase(0, first == std::string::npos ? name.size() : first);
    // Fitted first and checked after: a cut can leave a name that ends in a space or a dot, which
    // Windows drops, or whose part before its first dot is then a device name ("NUL", 300 spaces and
    // "x.txt" cut to "NUL", spaces and ".txt").
    const auto fit = [](std::string_view whole) {
        // Windows drops dots and spaces at the end of a name.
        const auto without_end = [](std::string_view part) {
            while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.remove_suffix(1);
            return part;
        };
        const auto [stem, extension] = stem_and_extension(without_end(whole));
        return std::string(without_end(fitted(stem, {}, extension)));
    };
    name = fit(name);
    if (name.empty()) return std::string(kNoNameStem);
    // Marked at its start, the name is no device name however it is cut again.
    if (device_name(name)) name = fit("_" + name);
    return name;
}

std::filesystem::path free_download_path(const std::filesystem::path& path) {
    if (is_free(path)) return path;
    std::string name = path.has_filename() ? name_of(path) : std::string(kNoNameStem);
    const auto [stem, extension] = stem_and_extension(name);
    const auto folder = path.has_filename() ? path.parent_path() : path;
    for (std::uint64_t n = 2; n <= kMostNumberedNames; ++n) {
        auto candidate = folder / path_of_name(fitted(stem, " (" + std::to_string(n) + ")", extension));
        if (is_free(candidate)) return candidate;
    }
    return {};
}

std::optional<std::filesystem::path> download_destination(const std::filesystem::path& downloads,
                                                          const std::filesystem::path& asked) {
    std::error_code error;
    error = platform::create_folders(downloads);
    auto path = free_download_path(downloads / path_of_name(clean_download_name(asked_name(asked))));
    if (path.empty()) return std::nullopt;
    return path;
}

bool is_attachment_name(const std::filesystem::path& path) {
    const std::string name = name_of(path);
    return core::base::is_valid_utf8(name) && name.starts_with(kAttachmentPrefix);
}

bool is_viewable_attachment(const std::filesystem::path& path) {
    if (!path.has_filename()) return false;
    const std::string name = name_of(path);
    if (name.empty() || name == "..") return false;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    if (!core::base::is_valid_utf8(name) || !name.starts_with(kAttachmentPrefix)) return false;
    const auto extension = core::base::ascii_lower(std::string_view(name).substr(dot + 1));
    for (const std::string_view viewable : {"pdf", "png", "jpg", "gif", "jpeg", "webp"})
        if (extension == viewable) return true;
    return false;
}

std::string attachment_script(std::string_view blob_address, std::uint64_t now_ms) {
    std::string address;
    try {
        address = nlohmann::json(std::string(blob_address)).dump();
    } catch (const nlohmann::json::exception&) {
        address = "\"\"";
    }
    std::string types;
    for (const auto& [type, extension] : kAttachmentTypes) {
        if (!types.empty()) types += ",";
        types += "[" + nlohmann::json(type).dump() + "," + nlohmann::json(extension).dump() + "]";
    }
    return "(async function(){try{var r=await fetch(" + address +
           ");if(!r.ok)throw new Error(\"status \"+r.status);var b=await r.blob();var t=(b.type||\"\").split(\";\")[0];"
           "var e=new Map([" +
           types + "]).get(t)||\"\";var a=document.createElement(\"a\");a.href=" + address +
           ";a.download=" + nlohmann::json(std::string(kAttachmentPrefix)).dump() + "+\"" + std::to_string(now_ms) +
           "\"+e;document.body.appendChild(a);a.click();a.remove();}catch(x){console.warn(\"velto: attachment not "
           "opened\",x);}})();";
}

void note_attachment_blob(std::string_view blob_address) {
    auto& r = records();
    std::lock_guard lk(r.blobs_mu);
    if (r.blobs.size() >= kMaxAttachmentBlobs) r.blobs.pop_front();
    r.blobs.emplace_back(blob_address);
}

bool on_web_download(platform::App& app, const std::string& url, std::filesystem::path& path) {
    auto state = app.state().try_get<state::AppState>();
    const auto address = boost::urls::parse_uri(url);
    const bool allowed = state && address && download_allowed(*address, web_base(*state), api_base(*state));
    if (!allowed) {
        std::string host = address && !address->encoded_host().empty() ? std::string(address->encoded_host()) : "?";
        log_warn(kUiTarget, "download refused from {}", host);
        open_in_browser(app, url);
        return false;
    }
    // Whatever the page asked for, the file goes into the Downloads folder under a clean, free name.
    auto folder = state->downloads_folder.empty()
                      ? platform::downloads_folder()
                      : std::expected<std::filesystem::path, std::string>(state->downloads_folder);
    const auto final_path = folder ? download_destination(*folder, path) : std::nullopt;
    if (!final_path) {
        log_warn(kUiTarget, "download refused: {}", folder ? "no free name in the Downloads folder" : folder.error());
        return false;
    }
    note_download(url);
    if (name_of(*final_path) != asked_name(path) && !is_attachment_name(*final_path)) {
        auto& r = records();
        std::lock_guard lk(r.renamed_mu);
        r.renamed.push_back(*final_path);
    }
    path = *final_path;
    return true;
}

void on_web_download(platform::App& app, const std::string& url, const std::filesystem::path& path, bool ok) {
    const bool ours = take_download(url);
    if (!ok) {
        if (ours)
            app.notify(std::string(kProductName), std::string(ui_words::text(notice_language(app), "download.failed")));
        return;
    }
    if (path.empty()) return;
    if (is_attachment_name(path)) {
        // Only what the window itself saved from its page's blob opens by itself; a file the server
        // merely named like an attachment is shown in its folder.
        if (take_first(records().blobs_mu, records().blobs, url) && is_viewable_attachment(path)) {
            const auto opened = app.open_file(path);
            if (opened) return;
            log_warn(kUiTarget, "attachment not opened: {}", opened.error());
        }
        (void)app.reveal_file(path);
        return;
    }
    if (take_first(records().renamed_mu, records().renamed, path)) {
        const std::string name = name_of(path);
        if (core::base::is_valid_utf8(name)) {
            std::string text(ui_words::text(notice_language(app), "download.savedAs"));
            constexpr std::string_view mark = "{name}";
            for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + name.size()))
                text.replace(at, mark.size(), name);
            app.notify(std::string(kProductName), std::move(text));
        }
    }
    (void)app.reveal_file(path);
}

namespace detail {
void reset_web_downloads() {
    auto& r = records();
    {
        std::lock_guard lk(r.renamed_mu);
        r.renamed.clear();
    }
    std::lock_guard lk(r.blobs_mu);
    r.blobs.clear();
}
}  // namespace detail

void set_download_handlers(platform::WebWindowHandlers& handlers) {
    handlers.download_requested = [](platform::App& app, const std::string& url, std::filesystem::path& path) {
        return on_web_download(app, url, path);
    };
    handlers.download_finished = [](platform::App& app, const std::string& url, const std::filesystem::path& path,
                                    bool ok) { on_web_download(app, url, path, ok); };
}

}  // namespace velto::app::ui
