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

// The file name as the bytes of its text (UTF-8 here, the wide name converted on Windows).
std::string name_of(const std::filesystem::path& path) { return path.filename().string(); }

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

std::filesystem::path free_download_path(const std::filesystem::path& path) {
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return path;
    std::string stem(kNoNameStem);
    std::string extension;
    if (path.has_filename()) {
        const std::string name = name_of(path);
        const auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0) {
            stem = name;
        } else {
            stem = name.substr(0, dot);
            extension = name.substr(dot);
        }
    }
    const auto folder = path.parent_path();
    for (std::uint64_t n = 2;; ++n) {
        auto candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
        if (!std::filesystem::exists(candidate, error)) return candidate;
    }
}

bool is_attachment_name(const std::filesystem::path& path) {
    const std::string name = name_of(path);
    return core::base::is_valid_utf8(name) && name.starts_with(kAttachmentPrefix);
}

bool is_openable_attachment(const std::filesystem::path& path) {
    if (!path.has_filename()) return false;
    const std::string name = name_of(path);
    if (name.empty() || name == "..") return false;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    if (!core::base::is_valid_utf8(name) || !name.starts_with(kAttachmentPrefix)) return false;
    const auto extension = core::base::ascii_lower(std::string_view(name).substr(dot + 1));
    for (const std::string_view openable : {"pdf", "png", "jpg", "gif", "jpeg", "webp"})
        if (extension == openable) return true;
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

bool on_web_download_requested(platform::App& app, const std::string& url, std::filesystem::path& path) {
    auto state = app.state().try_get<state::AppState>();
    const auto address = boost::urls::parse_uri(url);
    const bool allowed = state && address && is_app_origin(*address, web_base(*state), api_base(*state));
    if (!allowed) {
        std::string host = address && !address->encoded_host().empty() ? std::string(address->encoded_host()) : "?";
        log_warn(kUiTarget, "download refused from {}", host);
        open_in_browser(app, url);
        return false;
    }
    note_download(url);
    const auto final_path = free_download_path(path);
    if (final_path != path && !is_attachment_name(final_path)) {
        auto& r = records();
        std::lock_guard lk(r.renamed_mu);
        r.renamed.push_back(final_path);
    }
    path = final_path;
    return true;
}

void on_web_download_finished(platform::App& app, const std::string& url, const std::filesystem::path& path, bool ok) {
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
        if (take_first(records().blobs_mu, records().blobs, url) && is_openable_attachment(path)) {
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

}  // namespace velto::app::ui
