#include "platform/windows/runtime_notice_window.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/windows/app_icon.h"
#include "platform/windows/native_window.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {

namespace {

constexpr int kTextId = 101;
constexpr int kLinkId = 102;
constexpr int kCopyId = 103;
constexpr int kCloseId = IDCANCEL;
// The window's property that holds the dots per inch it was last laid out at.
constexpr const wchar_t* kLaidOutDpi = L"VeltoNoticeDpi";

UINT laid_out_dpi(HWND window) {
    const auto dpi = static_cast<UINT>(reinterpret_cast<UINT_PTR>(GetPropW(window, kLaidOutDpi)));
    return dpi ? dpi : window_dpi(window);
}

// The fonts of the window: the system's message font at the dots per inch of the window's monitor,
// made once for each that the run meets (a few at most) and kept for the run.
HFONT message_font(bool underlined, UINT dpi) {
    struct Fonts {
        UINT dpi;
        HFONT plain, link;
    };
    static std::vector<Fonts> made;
    auto it = std::find_if(made.begin(), made.end(), [dpi](const Fonts& f) { return f.dpi == dpi; });
    if (it == made.end()) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        LOGFONTW face{};
        if (SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
            face = metrics.lfMessageFont;
        } else {
            GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof face, &face);
            face.lfHeight = MulDiv(face.lfHeight, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
        }
        HFONT plain = CreateFontIndirectW(&face);
        face.lfUnderline = TRUE;
        made.push_back({dpi, plain, CreateFontIndirectW(&face)});
        it = made.end() - 1;
    }
    return underlined ? it->link : it->plain;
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
            HGDIOBJ old = SelectObject(dc, message_font(true, laid_out_dpi(GetParent(hwnd))));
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

void lay_out(HWND window, UINT dpi, bool centre);

LRESULT CALLBACK notice_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        // On a monitor of other dots per inch: where the system suggests, laid out anew there.
        case WM_DPICHANGED:
            take_suggested_rect(hwnd, l);
            lay_out(hwnd, LOWORD(w), false);
            return 0;
        case WM_DESTROY: RemovePropW(hwnd, kLaidOutDpi); return 0;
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
    // The buttons are common controls 6's themed ones (velto.exe's manifest names that version): its
    // library is loaded and its standard classes registered before the first button is made.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW notice{};
    notice.cbSize = sizeof notice;
    notice.lpfnWndProc = notice_proc;
    notice.hInstance = instance;
    notice.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    notice.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    notice.hIcon = app_icon();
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

// Lays the window out for its text at these dots per inch (its monitor's): the sentences wrapped to
// the width, the link below them, the buttons at the bottom right, every text in the message font
// of that size; the window centred in the work area, or left where it is.
void lay_out(HWND window, UINT dpi, bool centre) {
    SetPropW(window, kLaidOutDpi, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(dpi)));
    for (const int id : {kTextId, kLinkId, kCopyId, kCloseId})
        SendMessageW(GetDlgItem(window, id), WM_SETFONT, reinterpret_cast<WPARAM>(message_font(false, dpi)), FALSE);
    const auto px = [dpi](int dip) { return MulDiv(dip, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); };
    const int margin = px(20), width = px(460), button_w = px(112), button_h = px(28), gap = px(10);
    HWND text = GetDlgItem(window, kTextId);
    wchar_t body[2048] = {};
    GetWindowTextW(text, body, 2048);
    RECT measure{0, 0, width - 2 * margin, 0};
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, message_font(false, dpi));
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
    // A notice without an address has neither the link nor the button that copies it.
    // (its own style: the window itself may not show yet)
    const bool with_link = (GetWindowLongW(GetDlgItem(window, kLinkId), GWL_STYLE) & WS_VISIBLE) != 0;
    int y = margin;
    MoveWindow(text, margin, y, width - 2 * margin, text_h, TRUE);
    y += text_h + gap;
    if (with_link) {
        MoveWindow(GetDlgItem(window, kLinkId), margin, y, width - 2 * margin, link_h, TRUE);
        y += link_h + px(16);
    } else {
        y += px(16) - gap;
    }
    const int copy_w = std::max(button_w, caption_w[0] + px(24)), close_w = std::max(button_w, caption_w[1] + px(24));
    MoveWindow(GetDlgItem(window, kCloseId), width - margin - close_w, y, close_w, button_h, TRUE);
    MoveWindow(GetDlgItem(window, kCopyId), width - margin - close_w - gap - copy_w, y, copy_w, button_h, TRUE);
    const int client_h = y + button_h + margin;
    const SIZE frame = outer_size_for(window, width, client_h, dpi);
    const int w = frame.cx, h = frame.cy;
    if (!centre) {
        SetWindowPos(window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        InvalidateRect(window, nullptr, TRUE);
        return;
    }
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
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
            CreateWindowExW(0, cls, caption, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, window_,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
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
    const int link_shown = address.empty() ? SW_HIDE : SW_SHOWNA;
    ShowWindow(GetDlgItem(window_, kLinkId), link_shown);
    ShowWindow(GetDlgItem(window_, kCopyId), link_shown);
    lay_out(window_, window_dpi(window_), true);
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
