#pragma once
// Downloads of the web windows: which may start (only from the web application's, the API's or the
// local origin; others go to the browser), where they go (the Downloads folder, whatever path the
// page asked for, under a cleaned name), the free name a download gets beside a file of the same
// name ("report (2).pdf"), and what happens at the end: an attachment the window itself saved from
// a blob of its page opens in its program when it is a document or an image, everything else is
// shown in its folder, and a download saved under another name says so.
//
// Records: the downloads under way (in web_window.h), the renamed downloads and the attachment
// blobs each have their own lock, held only to change the list and never together with another.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/app_shell.h"

namespace velto::app::ui {

inline constexpr std::string_view kAttachmentPrefix = "velto-attachment-";
inline constexpr std::size_t kMaxAttachmentBlobs = 32;

inline constexpr std::size_t kLongestFileName = 255;  // bytes, as file systems count them
inline constexpr std::size_t kLongestExtension = 16;  // bytes with the dot; a longer one is part of the stem
inline constexpr std::uint64_t kMostNumberedNames = 10'000;

// The name a download is saved under, from the name the page or the server gave it: valid UTF-8
// (bad bytes as U+FFFD), every control, every character Windows forbids in names (< > : " / \ | ? *)
// and every mark that turns the direction of text replaced by "_", dots and spaces at the end and
// spaces at the start dropped, a device name of Windows (CON, NUL, COM1, ...) led by "_", and the
// stem cut on a character boundary so that the whole name, extension kept, takes at most 255 bytes.
// Empty or only dots and spaces: "download". Never a path: the result has no separator.
std::string clean_download_name(std::string_view asked);
// The path itself when nothing is there (not even a link to nothing), else the first of
// "stem (2).ext", "stem (3).ext", ... in its folder that is free, the stem cut to keep the name
// within 255 bytes; empty when none up to kMostNumberedNames is free.
std::filesystem::path free_download_path(const std::filesystem::path& path);
// Where a download the page asked to save at `asked` goes: the last part of `asked` (either slash
// separates parts), cleaned, at a free name in `downloads` (made when it is not there); none when no
// name is free.
std::optional<std::filesystem::path> download_destination(const std::filesystem::path& downloads,
                                                          const std::filesystem::path& asked);
// A file name of valid text that starts with the attachment prefix.
bool is_attachment_name(const std::filesystem::path& path);
// An attachment name whose extension is one velto opens itself: pdf, png, jpg, jpeg, gif or webp.
bool is_viewable_attachment(const std::filesystem::path& path);

// The page script that fetches the blob and saves it under the attachment prefix, `now_ms` and an
// extension from its media type; a failure only warns in the page's console.
std::string attachment_script(std::string_view blob_address, std::uint64_t now_ms);
// The window ran the attachment script for this blob (the last 32 are kept).
void note_attachment_blob(std::string_view blob_address);

// The download handler of the web windows, one form for each event of a download. Requested: the
// download from `url` may start into `path`, which it changes to the final path; false refuses it.
bool on_web_download(platform::App& app, const std::string& url, std::filesystem::path& path);
// Finished: `path` is empty when the download has no final path.
void on_web_download(platform::App& app, const std::string& url, const std::filesystem::path& path, bool ok);
// Gives a web window's handlers both halves of `on_web_download` (the velto window and the local ones).
void set_download_handlers(platform::WebWindowHandlers& handlers);

namespace detail {
void reset_web_downloads();
}  // namespace detail

}  // namespace velto::app::ui
