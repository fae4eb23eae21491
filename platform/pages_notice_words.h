#pragma once
// The words of the notice a person reads when velto's windows cannot show their pages (the web
// runtime is missing, too old, not started, or stopped working, or one window gave up its page), in
// the interface language. The
// application gives them; a text left empty keeps the shell's own English one. Marks the shell
// fills: {version} and {minimum} (runtime versions), {folder} (the folder a setting names).
#include <string>
#include <string_view>

namespace velto::platform {

struct PagesNoticeWords {
    std::string missing;       // no runtime on this PC
    std::string too_old;       // only a runtime older than velto takes: {version}, {minimum}
    std::string folder_empty;  // the folder the setting names holds none: {folder}
    std::string not_started;   // one is installed but did not start: {version}
    std::string stopped;       // it stopped working after the start
    // One window could not show its page and was closed; opening it again brings it back.
    std::string window_given_up;
    std::string copy_address;  // the button that copies the runtime's download address
    std::string close;         // the button that closes the notice
};

// `text` with each mark `{name}` replaced by `value`; an empty value takes one space beside the
// mark with it, so that a sentence reads whole without it.
std::string fill_notice_mark(std::string text, std::string_view name, std::string_view value);

}  // namespace velto::platform
