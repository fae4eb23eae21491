#include "tests/platform/windows/child.h"

#include <windows.h>
#include <winver.h>

#include "platform/app_shell.h"
#include "platform/audio_host.h"
#include "platform/bluetooth.h"
#include "platform/crash_capture.h"
#include "platform/credential_store.h"
#include "platform/recorder_link.h"
#include "platform/sealer.h"
#include "platform/sim/recorder.h"
#include "platform/single_instance.h"
#include "platform/windows/command_line.h"
#include "platform/windows/runtime_notice_window.h"
#include "platform/windows/session_end_window.h"
#include "platform/windows/tray_icon.h"
#include "platform/windows/webview_shell.h"
#include "platform/windows/wide_text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace velto::platform::test {
namespace {

// A Ctrl+C that reaches the console's parent (wine hands it a SIGINT as one) goes to every process
// of its console, once, as Ctrl+C pressed in that console would; the parent itself stays.
std::atomic<bool> g_forwarded{false};
BOOL WINAPI forward_ctrl_c(DWORD event) {
    if (event == CTRL_C_EVENT && !g_forwarded.exchange(true)) GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    return TRUE;
}

}  // namespace

int run_child(const std::vector<std::string>& args) {
    const std::string& role = args[0];
    if (role == "sleep" && args.size() == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(args[1])));
        return 0;
    }
    // console-parent EXE ARGS...: starts EXE with ARGS as a program started from a console (its
    // standard streams are this program's) and ends with its exit code. The console is one of its
    // own: the one wine gives a program started from Linux carries no control events.
    if (role == "console-parent" && args.size() >= 2) {
        const HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE),
                     err = GetStdHandle(STD_ERROR_HANDLE);
        FreeConsole();
        if (!AllocConsole()) return 8;
        SetConsoleCtrlHandler(forward_ctrl_c, TRUE);
        auto line = windows_command_line(std::filesystem::path(args[1]).wstring(),
                                         std::vector<std::string>(args.begin() + 2, args.end()));
        if (!line) return 5;
        STARTUPINFOW start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = in;
        start.hStdOutput = out;
        start.hStdError = err;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, line->data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process))
            return 6;
        CloseHandle(process.hThread);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 7;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        return static_cast<int>(code);
    }
    // write-args FILE ARGS...: writes each further argument as its length, a colon and its bytes.
    if (role == "write-args" && args.size() >= 2) {
        std::ofstream out(args[1] + ".tmp", std::ios::binary);
        for (std::size_t i = 2; i < args.size(); ++i) out << args[i].size() << ':' << args[i];
        out.close();
        return MoveFileExW(std::filesystem::path(args[1] + ".tmp").c_str(), std::filesystem::path(args[1]).c_str(),
                           MOVEFILE_REPLACE_EXISTING)
                   ? 0
                   : 1;
    }
    // second-start FOLDER ARGS...: starts as a later copy; exit 0 when it handed over.
    if (role == "second-start" && args.size() >= 2) {
        SecondStart self{std::vector<std::string>(args.begin() + 2, args.end()), "C:\\work dir"};
        auto inst = SingleInstance::start(args[1], self, {});
        if (!inst) return 4;
        return (*inst)->role() == SingleInstance::Role::HandedOver ? 0 : 3;
    }
    // crash FILE: installs the crash capture, which writes what it was handed to FILE, and crashes.
    if (role == "crash" && args.size() == 2) {
        SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
        const std::filesystem::path file = args[1];
        install_crash_capture([file](const Crash& crash) {
            std::ofstream(file, std::ios::binary) << crash.type << '\n'
                                                  << crash.value << '\n'
                                                  << crash.frames.size() << '\n';
            // Ended here: wine would start its debugger for the crash and wait for it.
            TerminateProcess(GetCurrentProcess(), 3);
        });
        volatile int* nowhere = nullptr;
        *nowhere = 1;
        return 5;
    }
    // dev-shell IDENTIFIER: velto's dev shell as `velto.exe --dev-shell` runs it, with one window
    // "home" whose command "echo" answers its arguments and a tray whose "quit" ends the run.
    if (role == "dev-shell" && args.size() == 2) {
        Builder builder({"velto.exe", "--dev-shell"});
        builder.single_instance([](App&, std::vector<std::string>, std::string) {})
            .access_check([](const InvokeRequest&) { return true; })
            .invoke_handler([](App&, InvokeRequest call, Responder reply) {
                if (call.command != "echo") return false;
                reply(Json{{"window", call.window}, {"args", call.args}});
                return true;
            })
            .setup([](App& app) -> std::expected<void, std::string> {
                app.create_window({"home", "velto://localhost/", "velto", true});
                app.set_tray({"velto",
                              "velto",
                              {},
                              {MenuEntry::item("quit", "Quit velto")},
                              [](App& a, const std::string& item) {
                                  if (item == "quit") a.exit(0);
                              }});
                return {};
            });
        auto shell = builder.build({args[1], {}});
        if (!shell) return 5;
        return (*shell)->run([](App&, RunEvent&) {});
    }
    // read-credential TARGET: the credential store's item "USER.SERVICE" on standard output, then a line end.
    if (role == "read-credential" && args.size() == 2) {
        const auto dot = args[1].find('.');
        if (dot == std::string::npos) return 2;
        const std::string user = args[1].substr(0, dot);
        const std::string service = args[1].substr(dot + 1);
        const auto bytes = system_credential_store().read({user, service});
        if (!bytes) return 3;
        std::fwrite(bytes->data(), 1, bytes->size(), stdout);
        std::fputc('\n', stdout);
        return 0;
    }
    // write-credential TARGET HEX: the bytes (two hex digits each) kept as the item "USER.SERVICE";
    // delete-credential TARGET: the item gone (0 also when there was none).
    if ((role == "write-credential" && args.size() == 3) || (role == "delete-credential" && args.size() == 2)) {
        const auto dot = args[1].find('.');
        if (dot == std::string::npos) return 2;
        const std::string user = args[1].substr(0, dot);
        const std::string service = args[1].substr(dot + 1);
        const CredentialItem item{user, service};  // views of the two names above
        if (role == "delete-credential") return system_credential_store().remove(item) ? 0 : 3;
        std::string bytes;
        for (std::size_t i = 0; i + 1 < args[2].size(); i += 2)
            bytes += static_cast<char>(std::stoi(args[2].substr(i, 2), nullptr, 16));
        return system_credential_store().write(item, bytes) ? 0 : 3;
    }
    // tray-choose-last and tray-choose-first: as a person does with velto's notification-area icon,
    // its menu opened (a right click's message to the icon's window) and its last item chosen with
    // the keys given to the menu (Up wraps to it, Enter), or its first (Down, Enter);
    // tray-choose-above-last the item above the last one (Up, Up, Enter: a separator is passed);
    // tray-choose-nth N the Nth item (Down N times, separators passed, Enter); 0 once the keys are
    // sent, 4 when no velto window came within 60 s, 5 when no menu showed within 10 s.
    if (((role == "tray-choose-last" || role == "tray-choose-first" || role == "tray-choose-above-last") &&
         args.size() == 1) ||
        (role == "tray-choose-nth" && args.size() == 2)) {
        HWND shell = nullptr;
        for (int i = 0; i < 600 && !shell; ++i) {
            shell = FindWindowW(webview_shell::kShellWindowClass, nullptr);
            if (!shell) Sleep(100);
        }
        if (!shell) return 4;
        PostMessageW(shell, NotifyIcon::kMessage, 0, MAKELPARAM(WM_CONTEXTMENU, 1));
        HWND menu = nullptr;
        for (int i = 0; i < 100 && !menu; ++i) {
            const HWND shown = FindWindowW(L"#32768", nullptr);
            if (shown && IsWindowVisible(shown))
                menu = shown;
            else
                Sleep(100);
        }
        if (!menu) return 5;
        std::vector<WPARAM> keys{role == "tray-choose-first" ? WPARAM{VK_DOWN} : WPARAM{VK_UP}};
        if (role == "tray-choose-above-last") keys.push_back(VK_UP);
        if (role == "tray-choose-nth") keys.assign(static_cast<std::size_t>(std::max(std::stoi(args[1]), 1)), VK_DOWN);
        keys.push_back(VK_RETURN);
        for (const WPARAM key : keys) {
            PostMessageW(menu, WM_KEYDOWN, key, 0);
            Sleep(200);
        }
        return 0;
    }
    // hold-window-thread SECONDS: velto's window thread (the one of its shell window) suspended for
    // that long, then let go, as a busy system holds it; "held" once it runs again, 4 when no velto
    // window came within 60 s, 3 when the thread could not be suspended.
    if (role == "hold-window-thread" && args.size() == 2) {
        HWND shell = nullptr;
        for (int i = 0; i < 600 && !shell; ++i) {
            shell = FindWindowW(webview_shell::kShellWindowClass, nullptr);
            if (!shell) Sleep(100);
        }
        if (!shell) return 4;
        const DWORD id = GetWindowThreadProcessId(shell, nullptr);
        const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, id);
        if (!thread) return 3;
        if (SuspendThread(thread) == static_cast<DWORD>(-1)) {
            CloseHandle(thread);
            return 3;
        }
        Sleep(static_cast<DWORD>(std::stoi(args[1])) * 1000);
        ResumeThread(thread);
        CloseHandle(thread);
        std::printf("held\n");
        return 0;
    }
    // pe-resources EXE: the resources of the program file EXE as Windows reads them, on standard
    // output: "version A.B.C.D|PRODUCT VERSION|ORIGINAL FILE NAME|DESCRIPTION", "about [prerelease ]
    // [private ]flags|COMPANY|COPYRIGHT|PRIVATE BUILD" for the rest of it, "icons N" with one line
    // "WIDTHxHEIGHT BYTES png|other same|differs" per image of the application icon's group (its
    // bytes against the image's own resource), "icon 32 WIDTHxHEIGHT" for the image Windows picks at
    // 32 pixels and makes an icon of, then "manifest" and the manifest's text. 3 when the file cannot
    // be read as a program.
    if (role == "pe-resources" && args.size() == 2) {
        const std::wstring path = std::filesystem::path(args[1]).wstring();
        const HMODULE module =
            LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (!module) return 3;
        const auto resource = [module](LPCWSTR id, LPCWSTR type) -> std::string {
            const HRSRC found = FindResourceW(module, id, type);
            const HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
            const void* bytes = loaded ? LockResource(loaded) : nullptr;
            return bytes ? std::string(static_cast<const char*>(bytes), SizeofResource(module, found)) : std::string();
        };
        DWORD ignored = 0;
        std::string info(GetFileVersionInfoSizeW(path.c_str(), &ignored), '\0');
        std::string version = "version ", about = "about ";
        if (!info.empty() && GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data())) {
            VS_FIXEDFILEINFO* fixed = nullptr;
            UINT n = 0;
            const auto text = [&](const wchar_t* name) {
                wchar_t* value = nullptr;
                const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
                return VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &n) && value
                           ? to_utf8(value)
                           : std::string();
            };
            if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &n) && fixed) {
                version += std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                           std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                           std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                           std::to_string(LOWORD(fixed->dwFileVersionLS));
                const DWORD flags = fixed->dwFileFlags & fixed->dwFileFlagsMask;
                about += std::string(flags & VS_FF_PRERELEASE ? "prerelease " : "") +
                         (flags & VS_FF_PRIVATEBUILD ? "private " : "") + "flags";
            }
            for (const wchar_t* name : {L"ProductVersion", L"OriginalFilename", L"FileDescription"})
                version += "|" + text(name);
            for (const wchar_t* name : {L"CompanyName", L"LegalCopyright", L"PrivateBuild"}) about += "|" + text(name);
        }
        std::printf("%s\n%s\n", version.c_str(), about.c_str());
        std::string group = resource(MAKEINTRESOURCEW(1), RT_GROUP_ICON);
        const std::size_t count = group.size() >= 6 ? static_cast<unsigned char>(group[4]) : 0;
        std::printf("icons %zu\n", count);
        for (std::size_t i = 0; i < count && 6 + 14 * (i + 1) <= group.size(); ++i) {
            const auto* entry = reinterpret_cast<const unsigned char*>(group.data() + 6 + 14 * i);
            const int width = entry[0] ? entry[0] : 256, height = entry[1] ? entry[1] : 256;
            const DWORD bytes = entry[8] | entry[9] << 8 | entry[10] << 16 | static_cast<DWORD>(entry[11]) << 24;
            const WORD id = static_cast<WORD>(entry[12] | entry[13] << 8);
            const std::string image = resource(MAKEINTRESOURCEW(id), RT_ICON);
            std::printf("%dx%d %lu %s %s\n", width, height, static_cast<unsigned long>(bytes),
                        image.starts_with("\x89PNG") ? "png" : "other", image.size() == bytes ? "same" : "differs");
        }
        if (count > 0) {
            const int id = LookupIconIdFromDirectoryEx(reinterpret_cast<PBYTE>(group.data()), TRUE, 32, 32, 0);
            std::string image = resource(MAKEINTRESOURCEW(id), RT_ICON);
            const HICON icon =
                image.empty() ? nullptr
                              : CreateIconFromResourceEx(reinterpret_cast<PBYTE>(image.data()),
                                                         static_cast<DWORD>(image.size()), TRUE, 0x00030000, 32, 32, 0);
            ICONINFO parts{};
            BITMAP mask{};
            if (icon && GetIconInfo(icon, &parts) && GetObjectW(parts.hbmMask, sizeof mask, &mask))
                std::printf("icon 32 %ldx%ld\n", mask.bmWidth, parts.hbmColor ? mask.bmHeight : mask.bmHeight / 2);
            if (parts.hbmMask) DeleteObject(parts.hbmMask);
            if (parts.hbmColor) DeleteObject(parts.hbmColor);
            if (icon) DestroyIcon(icon);
        }
        std::printf("manifest\n%s\n", resource(MAKEINTRESOURCEW(1), RT_MANIFEST).c_str());
        std::fflush(stdout);
        FreeLibrary(module);
        return 0;
    }
    // load-library PATH: loads the library at PATH (a full path) and prints "loaded", or "refused N"
    // with Windows' error.
    if (role == "load-library" && args.size() == 2) {
        const HMODULE module = LoadLibraryW(std::filesystem::path(args[1]).wstring().c_str());
        if (module)
            std::printf("loaded\n");
        else
            std::printf("refused %lu\n", static_cast<unsigned long>(GetLastError()));
        std::fflush(stdout);
        return 0;
    }
    // dpi-awareness: how Windows scales velto's shell window (that of its process, which the manifest
    // sets): "awareness N v2 0|1", N of DPI_AWARENESS (2: per monitor), v2 1 for per-monitor v2. 4
    // when no window came within 60 s.
    if (role == "dpi-awareness" && args.size() == 1) {
        HWND window = nullptr;
        for (int i = 0; i < 600 && !window; ++i) {
            window = FindWindowW(webview_shell::kShellWindowClass, nullptr);
            if (!window) Sleep(100);
        }
        if (!window) return 4;
        const DPI_AWARENESS_CONTEXT context = GetWindowDpiAwarenessContext(window);
        std::printf("awareness %d v2 %d\n", static_cast<int>(GetAwarenessFromDpiAwarenessContext(context)),
                    AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ? 1 : 0);
        std::fflush(stdout);
        return 0;
    }
    // end-session logoff|shutdown: what Windows sends velto's windows when the person logs off or
    // Windows shuts down: WM_QUERYENDSESSION, then WM_ENDSESSION saying that the session ends, to its
    // hidden session window (the dev shell's) or else its shell window; "query ANSWER|end SENT" once
    // the second returned (Windows would end the process then). 4 when no window came within 60 s.
    if (role == "end-session" && args.size() == 2 && (args[1] == "logoff" || args[1] == "shutdown")) {
        HWND window = nullptr;
        for (int i = 0; i < 600 && !window; ++i) {
            window = FindWindowW(dev_shell::kSessionEndWindowClass, nullptr);
            if (!window) window = FindWindowW(webview_shell::kShellWindowClass, nullptr);
            if (!window) Sleep(100);
        }
        if (!window) return 4;
        const LPARAM why = args[1] == "logoff" ? ENDSESSION_LOGOFF : 0;
        DWORD_PTR answer = 0;
        SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, why, SMTO_NORMAL, 5000, &answer);
        DWORD_PTR ignored = 0;
        const bool sent = SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, why, SMTO_NORMAL, 30000, &ignored) != 0;
        std::printf("query %d|end %d\n", answer ? 1 : 0, sent ? 1 : 0);
        std::fflush(stdout);
        return 0;
    }
    // notice-window [click-link]: velto's notice window as a person sees it, once it shows (within
    // 60 s): its size, its sentences, its link's address and its two buttons' captions,
    // "WIDTHxHEIGHT|TEXT|ADDRESS|COPY|CLOSE" on standard output; with click-link its link is
    // clicked; then it is closed as its Close button does. 4 when none showed.
    if (role == "notice-window" && (args.size() == 1 || (args.size() == 2 && args[1] == "click-link"))) {
        HWND notice = nullptr;
        for (int i = 0; i < 600 && !notice; ++i) {
            const HWND found = FindWindowW(kNoticeWindowClass, nullptr);
            if (found && IsWindowVisible(found))
                notice = found;
            else
                Sleep(100);
        }
        if (!notice) return 4;
        RECT frame{};
        GetWindowRect(notice, &frame);
        wchar_t text[2048] = {};
        wchar_t address[1024] = {};
        GetWindowTextW(FindWindowExW(notice, nullptr, L"STATIC", nullptr), text, 2048);
        GetWindowTextW(FindWindowExW(notice, nullptr, kNoticeLinkClass, nullptr), address, 1024);
        wchar_t copy[256] = {};
        wchar_t close[256] = {};
        GetWindowTextW(GetDlgItem(notice, 103), copy, 256);
        GetWindowTextW(GetDlgItem(notice, IDCANCEL), close, 256);
        std::printf("%ldx%ld|%s|%s|%s|%s\n", frame.right - frame.left, frame.bottom - frame.top, to_utf8(text).c_str(),
                    to_utf8(address).c_str(), to_utf8(copy).c_str(), to_utf8(close).c_str());
        std::fflush(stdout);
        if (args.size() == 2) {
            HWND link = FindWindowExW(notice, nullptr, kNoticeLinkClass, nullptr);
            PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
            PostMessageW(link, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
        }
        PostMessageW(notice, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        for (int i = 0; i < 100 && IsWindowVisible(notice); ++i) Sleep(100);
        return IsWindowVisible(notice) ? 5 : 0;
    }
    // navigate-own-pages PIPE URI: through the WebView2 test double's pipe, every webview showing
    // velto's own pages is sent to URI as a link in its page would; one line "TITLE|ANSWER" each
    // (the title of the webview's window, the double's answer). end-browser PIPE: the runtime's
    // browser process ends under the first open webview (ProcessFailed of kind 0); its answer.
    // page-invoke PIPE PAGE COMMAND: the command invoked, with no arguments, as velto's page PAGE
    // (its address, https://velto.localhost/PAGE) would: from the open webview showing that page, else
    // from the first open webview claiming to show it; the double's answer.
    // 4 when the pipe never opened.
    if ((role == "navigate-own-pages" && args.size() == 3) || (role == "end-browser" && args.size() == 2) ||
        (role == "page-invoke" && args.size() == 4)) {
        HANDLE pipe = INVALID_HANDLE_VALUE;
        for (int i = 0; i < 200 && pipe == INVALID_HANDLE_VALUE; ++i) {
            pipe = CreateFileW(std::filesystem::path(args[1]).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr);
            if (pipe == INVALID_HANDLE_VALUE) Sleep(100);
        }
        if (pipe == INVALID_HANDLE_VALUE) return 4;
        const auto ask = [pipe](const Json& command) {
            const std::string text = command.dump() + "\n";
            DWORD n = 0;
            if (!WriteFile(pipe, text.data(), static_cast<DWORD>(text.size()), &n, nullptr)) return Json();
            std::string line;
            char c = 0;
            while (ReadFile(pipe, &c, 1, &n, nullptr) && n == 1 && c != '\n') line += c;
            return Json::parse(line, nullptr, false);
        };
        const Json listed = ask({{"do", "webviews"}});
        if (role == "page-invoke" && listed.contains("webviews")) {
            const std::string page = "https://velto.localhost/" + args[2];
            Json from;
            for (const auto& w : listed["webviews"])
                if (!w.value("closed", true) && (from.is_null() || w.value("source", "") == page)) from = w;
            if (!from.is_null()) {
                const std::string message = Json{{"id", 1}, {"cmd", args[3]}, {"args", Json::object()}}.dump();
                std::printf("%s\n",
                            ask({{"do", "message"}, {"webview", from["id"]}, {"source", page}, {"json", message}})
                                .dump()
                                .c_str());
            }
        } else if (listed.contains("webviews"))
            for (const auto& w : listed["webviews"]) {
                if (w.value("closed", true)) continue;
                if (role == "end-browser") {
                    std::printf("%s\n",
                                ask({{"do", "process_failed"}, {"webview", w["id"]}, {"kind", 0}}).dump().c_str());
                    break;
                }
                if (w.value("source", "").starts_with("https://velto.localhost/"))
                    std::printf("%s|%s\n", w.value("parent", "").c_str(),
                                ask({{"do", "navigate"}, {"webview", w["id"]}, {"uri", args[2]}}).dump().c_str());
            }
        std::fflush(stdout);
        CloseHandle(pipe);
        return 0;
    }
    // close-window CLASS TITLE: the close a person gives the top-level window of that class and
    // title (its close button's WM_CLOSE); 0 once it is sent, 4 when there is no such window.
    if (role == "close-window" && args.size() == 3) {
        const HWND window = FindWindowW(std::filesystem::path(args[1]).c_str(), std::filesystem::path(args[2]).c_str());
        if (!window) return 4;
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
    }
    // open-sealed FILE LABEL_HEX: the file opened by the user's sealer under the label, on standard output, then a line
    // end.
    if (role == "open-sealed" && args.size() == 3) {
        std::ifstream in(std::filesystem::path(args[1]), std::ios::binary);
        const std::string sealed((std::istreambuf_iterator<char>(in)), {});
        std::string label;
        for (std::size_t i = 0; i + 1 < args[2].size(); i += 2)
            label += static_cast<char>(std::stoi(args[2].substr(i, 2), nullptr, 16));
        const auto plain = user_sealer().open(sealed, label);
        if (!plain) return 3;
        std::fwrite(plain->data(), 1, plain->size(), stdout);
        std::fputc('\n', stdout);
        return 0;
    }
    // recorder-link MODE FOLDER OUT: the recorder link and Bluetooth as velto.exe finds them, plain
    // ("plain") or in the dev shell ("dev-shell"), with a simulated recorder placed in FOLDER;
    // writes "<connect>|adapter <n>|radio <n>|<heard or silent>[ (refused)]|paired <n>" to OUT.
    if (role == "recorder-link" && args.size() == 4) {
        SetEnvironmentVariableW(L"VELTO_SIM_RECORDERS", std::filesystem::path(args[2]).c_str());
        if (args[1] == "plain")
            (void)system_audio_host();
        else
            (void)use_simulated_audio();
        const auto placed = sim::SimRecorders::shared()->add("Wine desk");
        if (!placed) return 3;
        auto port = system_port_maker()->make_port(placed->id);
        port->set_sinks(PortSinks{});
        ConnectReport report;
        const auto error = port->connect(report);
        std::string out = error ? link_error_text(*error) : report.paired_first ? "paired first" : "linked";
        port->close();
        const auto bluetooth = bluetooth_report();
        out += "|adapter " + std::to_string(bluetooth.adapter) + "|radio " + std::to_string(bluetooth.radio);
        std::atomic<int> heard{0};
        auto scanner = system_recorder_scanner();
        scanner->start([&heard](const RecorderSighting&) { ++heard; });
        const bool refused = scanner->start_failure().has_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        scanner->stop();
        out += heard > 0 ? "|heard" : "|silent";
        if (refused) out += " (refused)";
        out += "|paired " + std::to_string(paired_recorders().size());
        {
            std::ofstream file(std::filesystem::path(args[3] + ".tmp"), std::ios::binary);
            file << out;
        }
        return MoveFileExW(std::filesystem::path(args[3] + ".tmp").c_str(), std::filesystem::path(args[3]).c_str(),
                           MOVEFILE_REPLACE_EXISTING)
                   ? 0
                   : 1;
    }
    return 2;
}

}  // namespace velto::platform::test
