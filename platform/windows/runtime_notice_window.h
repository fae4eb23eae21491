#pragma once
// The small window that tells the person why velto's windows cannot show their pages and what to
// do: the notice's sentences, the download page of the WebView2 runtime as a link that opens it in
// the browser, a button that copies the address and one that closes the window. One at a time: shown
// again, it comes to the front with the latest text. Main thread only.
#include <windows.h>

#include <string>

namespace velto::platform {

// The window's class name (tests find it by it) and its link's.
inline constexpr const wchar_t* kNoticeWindowClass = L"VeltoNoticeWindow";
inline constexpr const wchar_t* kNoticeLinkClass = L"VeltoNoticeLink";

class RuntimeNoticeWindow {
public:
    RuntimeNoticeWindow() = default;
    RuntimeNoticeWindow(const RuntimeNoticeWindow&) = delete;
    RuntimeNoticeWindow& operator=(const RuntimeNoticeWindow&) = delete;
    ~RuntimeNoticeWindow() { close(); }

    // False when the window could not be made. `activate`: brought to the front with the focus
    // (the person asked for a window); else shown behind the window in front.
    // `buttons`: the captions of the copy and close buttons, in the person's language. An empty
    // `address` shows neither the link nor the copy button (a notice that needs no download).
    struct Buttons {
        std::string copy_address;
        std::string close;
    };
    bool show(const std::string& text, const std::string& address, bool activate, const Buttons& buttons);
    void close();
    HWND window() const { return window_; }

private:
    HWND window_ = nullptr;
};

}  // namespace velto::platform
