#include "platform/windows/runtime_notice_window.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>

#include "platform/windows/wide_text.h"

namespace velto::platform {

namespace {

constexpr int kTextId = 101;
constexpr int kLinkId = 102;
constexpr int kCopyId = 103;
constexpr int kCloseId = IDCANCEL;

// The fonts of the window, made once for the run at the system's message font.
HFONT message_font(bool underlined) {
    static HFONT plain = nullptr;
    static HFONT link = nullptr;
    if (!plain) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        LOGFONTW face{};
        if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0))
            face = metrics.lfMessageFont;
        else
            GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof face, &face);
        plain = CreateFontIndirectW(&face);
        face.lfUnderline = TRUE;
        link = CreateFontIndirectW(&face);
    }
    return underlined ? link : plain;
}

void open_address(HWND link) {
    wchar_t address[1024] = {};
    GetWindowTextW(link, address, 1024);
    // Only web addresses: the link never starts a program.
    const std::wstring text(address);
    if (text.starts_with(L"https://") || text.starts_with(L"http://"))
        ShellExecuteW(nullptr, L"open", text.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void copy_address(HWND owner, HWND link) {
    wchar_t address[1024] = {};
    const int n = GetWindowTextW(link, address, 1024);
    if (n <= 0 || !OpenClipboard(owner)) return;
    EmptyClipboard();
    const std::size_t bytes = (static_cast<std::size_t>(n) + 1) * sizeof(wchar_t);
    if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
        if (void* at = GlobalLock(memory)) {
            std::memcpy(at, address, bytes);
            GlobalUnlock(memory);
            if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
        } else {
            GlobalFree(memory);
        }
    }
    CloseClipboard();
}

// The link: the address in the link colour, underlined, a hand over it; a click, Enter or Space
// opens it in the browser.
LRESULT CALLBACK link_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(hwnd, &paint);
            RECT client{};
            GetClientRect(hwnd, &client);
            FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
            wchar_t text[1024] = {};
            GetWindowTextW(hwnd, text, 1024);
            HGDIOBJ old = SelectObject(dc, message_font(true));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, GetSysColor(COLOR_HOTLIGHT));
            DrawTextW(dc, text, -1, &client, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
            if (GetFocus() == hwnd) DrawFocusRect(dc, &client);
            SelectObject(dc, old);
            EndPaint(hwnd, &paint);
            return 0;
        }
        case WM_SETCURSOR: SetCursor(LoadCursorW(nullptr, IDC_HAND)); return TRUE;
        case WM_LBUTTONDOWN: SetFocus(hwnd); return 0;
        case WM_LBUTTONUP: open_address(hwnd); return 0;
        case WM_KEYDOWN:
            if (w == VK_RETURN || w == VK_SPACE) open_address(hwnd);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: InvalidateRect(hwnd, nullptr, TRUE); return 0;
        case WM_GETDLGCODE: {
            // Enter opens the link; Tab and Escape stay the window's.
            const auto* asked = reinterpret_cast<const MSG*>(l);
            return asked && asked->message == WM_KEYDOWN && asked->wParam == VK_RETURN ? DLGC_WANTMESSAGE : 0;
        }
        default: return DefWindowProcW(hwnd, message, w, l);
    }
}

LRESULT CALLBACK notice_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_COMMAND:
            if (LOWORD(w) == kCopyId) copy_address(hwnd, GetDlgItem(hwnd, kLinkId));
            if (LOWORD(w) == kCloseId || LOWORD(w) == IDOK) ShowWindow(hwnd, SW_HIDE);
            return 0;
        case WM_CLOSE: ShowWindow(hwnd, SW_HIDE); return 0;
        case WM_CTLCOLORSTATIC: {
            HDC dc = reinterpret_cast<HDC>(w);
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        default: return DefWindowProcW(hwnd, message, w, l);
    }
}

bool register_classes() {
    static bool done = false;
    if (done) return true;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW notice{};
    notice.cbSize = sizeof notice;
    notice.lpfnWndProc = notice_proc;
    notice.hInstance = instance;
    notice.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    notice.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    notice.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    notice.lpszClassName = kNoticeWindowClass;
    WNDCLASSEXW link{};
    link.cbSize = sizeof link;
    link.lpfnWndProc = link_proc;
    link.hInstance = instance;
    link.lpszClassName = kNoticeLinkClass;
    for (const auto* cls : {&notice, &link})
        if (!RegisterClassExW(cls) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
    done = true;
    return true;
}

// Lays the window out for its text at the scale of the screen: the sentences wrapped to the width,
// the link below them, the buttons at the bottom right; the window centred in the work area.
void lay_out(HWND window) {
    const UINT dpi = GetDpiForWindow(window);
    const auto px = [dpi](int dip) { return MulDiv(dip, dpi ? static_cast<int>(dpi) : 96, 96); };
    const int margin = px(20), width = px(460), button_w = px(112), button_h = px(28), gap = px(10);
    HWND text = GetDlgItem(window, kTextId);
    wchar_t body[2048] = {};
    GetWindowTextW(text, body, 2048);
    RECT measure{0, 0, width - 2 * margin, 0};
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, message_font(false));
    DrawTextW(dc, body, -1, &measure, DT_CALCRECT | DT_WORDBREAK);
    // Each button as wide as its caption needs in the person's language, at least the usual width.
    int caption_w[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        wchar_t caption[256] = {};
        GetWindowTextW(GetDlgItem(window, i == 0 ? kCopyId : kCloseId), caption, 256);
        RECT r{0, 0, 0, 0};
        DrawTextW(dc, caption, -1, &r, DT_CALCRECT | DT_SINGLELINE);
        caption_w[i] = r.right - r.left;
    }
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    const int text_h = measure.bottom - measure.top;
    const int link_h = metrics.tmHeight + px(6);
    int y = margin;
    MoveWindow(text, margin, y, width - 2 * margin, text_h, TRUE);
    y += text_h + gap;
    MoveWindow(GetDlgItem(window, kLinkId), margin, y, width - 2 * margin, link_h, TRUE);
    y += link_h + px(16);
    const int copy_w = std::max(button_w, caption_w[0] + px(24)), close_w = std::max(button_w, caption_w[1] + px(24));
    MoveWindow(GetDlgItem(window, kCloseId), width - margin - close_w, y, close_w, button_h, TRUE);
    MoveWindow(GetDlgItem(window, kCopyId), width - margin - close_w - gap - copy_w, y, copy_w, button_h, TRUE);
    const int client_h = y + button_h + margin;
    RECT frame{0, 0, width, client_h};
    AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi);
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    SetWindowPos(window, nullptr, area.left + std::max<LONG>(0, (area.right - area.left - w) / 2),
                 area.top + std::max<LONG>(0, (area.bottom - area.top - h) / 2), w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

bool RuntimeNoticeWindow::show(const std::string& text, const std::string& address, bool activate,
                               const Buttons& buttons) {
    if (!register_classes()) return false;
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!window_) {
        window_ = CreateWindowExW(WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT, kNoticeWindowClass, L"velto",
                                  WS_CAPTION | WS_SYSMENU | WS_POPUP | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT,
                                  480, 240, nullptr, nullptr, instance, nullptr);
        if (!window_) return false;
        const auto child = [&](const wchar_t* cls, const wchar_t* caption, DWORD style, int id) {
            HWND made = CreateWindowExW(0, cls, caption, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, window_,
                                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
            if (made) SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(message_font(false)), TRUE);
            return made;
        };
        child(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kTextId);
        child(kNoticeLinkClass, L"", WS_TABSTOP, kLinkId);
        child(L"BUTTON", L"", WS_TABSTOP | BS_PUSHBUTTON, kCopyId);
        child(L"BUTTON", L"", WS_TABSTOP | BS_DEFPUSHBUTTON, kCloseId);
    }
    SetWindowTextW(GetDlgItem(window_, kTextId), to_wide(text).c_str());
    SetWindowTextW(GetDlgItem(window_, kLinkId), to_wide(address).c_str());
    SetWindowTextW(GetDlgItem(window_, kCopyId), to_wide(buttons.copy_address).c_str());
    SetWindowTextW(GetDlgItem(window_, kCloseId), to_wide(buttons.close).c_str());
    lay_out(window_);
    if (!activate) {
        ShowWindow(window_, SW_SHOWNOACTIVATE);
        return true;
    }
    ShowWindow(window_, IsIconic(window_) ? SW_RESTORE : SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(GetDlgItem(window_, kCloseId));
    return true;
}

void RuntimeNoticeWindow::close() {
    if (window_) DestroyWindow(window_);
    window_ = nullptr;
}

}  // namespace velto::platform
