// A stand-in for the WebView2 runtime, for the wine tests only (never shipped): built as
// WebView2Loader.dll, it exports the loader's entry point and implements the interfaces that
// platform/windows/webview2.h declares. It paints nothing. Every call velto makes is written as one
// JSON line to the log file named by VELTO_WEBVIEW2_DOUBLE_LOG; a test drives the runtime's events
// through the named pipe named by VELTO_WEBVIEW2_DOUBLE_PIPE (one JSON command a line, one JSON
// answer a line; protocol.md beside this file). Everything the interfaces do runs on the thread
// that asked for the environment, as with the real runtime: commands from the pipe are handed to
// that thread's message loop.
#define VELTO_UNUSED_SLOT_BODY \
    { return E_NOTIMPL; }
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/windows/webview2.h"

namespace {

using namespace velto::platform::webview2;
using Json = nlohmann::json;

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text) {
    if (!text || !*text) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// A text handed to the caller, who frees it with CoTaskMemFree (as the runtime's texts).
LPWSTR give_text(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (!out) return nullptr;
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return out;
}

std::string env(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD n = GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? narrow(value) : std::string();
}

// A failure the test asks for through the environment (read at each call): the HRESULT, in hex.
HRESULT asked_failure(const wchar_t* name) {
    const std::string text = env(name);
    if (text.empty()) return S_OK;
    return static_cast<HRESULT>(std::stoul(text, nullptr, 16));
}

// Whether this call fails under a "first so many fail" switch (its text: a count, then anything; none:
// every call fails). Each text of the switch counts its own calls, so that a test that gives a word
// of its own after the count starts from nothing, whatever ran before in the process.
bool first_ones_fail(const wchar_t* name) {
    const std::string times = env(name);
    if (times.empty()) return true;
    static std::mutex mu;
    static std::map<std::pair<std::wstring, std::string>, int> calls;
    std::lock_guard lk(mu);
    return calls[{name, times}]++ < std::stoi(times);
}

// ---- the log -------------------------------------------------------------------------------------

std::mutex log_mu;

void log_line(Json entry) {
    static const std::string path = env(L"VELTO_WEBVIEW2_DOUBLE_LOG");
    if (path.empty()) return;
    std::lock_guard lk(log_mu);
    FILE* f = _wfopen(wide(path).c_str(), L"ab");
    if (!f) return;
    const std::string text = entry.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// ---- the thread of the runtime -------------------------------------------------------------------

constexpr UINT kRunMessage = WM_APP + 1;
constexpr UINT kCommandMessage = WM_APP + 2;
HWND control_window = nullptr;
std::string handle_command(const std::string& line);

LRESULT CALLBACK control_proc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
    if (message == kRunMessage) {
        std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(l));
        (*fn)();
        return 0;
    }
    if (message == kCommandMessage) {
        auto* exchange = reinterpret_cast<std::pair<std::string, std::string>*>(l);
        try {
            exchange->second = handle_command(exchange->first);
        } catch (const std::exception& e) {
            exchange->second = Json{{"error", e.what()}}.dump();
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, w, l);
}

// Runs later on the runtime's thread, as the runtime calls its completion handlers.
void later(std::function<void()> fn) {
    PostMessageW(control_window, kRunMessage, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(fn))));
}

// The pipe: one client at a time, a command a line; each is answered on the runtime's thread.
void serve_pipe(std::wstring name) {
    for (;;) {
        HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16,
                                       1 << 16, 0, nullptr);
        if (pipe == INVALID_HANDLE_VALUE) return;
        if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) {
            CloseHandle(pipe);
            continue;
        }
        std::string buffer;
        char chunk[4096];
        DWORD n = 0;
        while (ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0) {
            buffer.append(chunk, n);
            for (auto end = buffer.find('\n'); end != std::string::npos; end = buffer.find('\n')) {
                std::pair<std::string, std::string> exchange{buffer.substr(0, end), {}};
                buffer.erase(0, end + 1);
                SendMessageW(control_window, kCommandMessage, 0, reinterpret_cast<LPARAM>(&exchange));
                const std::string answer = exchange.second + "\n";
                DWORD written = 0;
                WriteFile(pipe, answer.data(), static_cast<DWORD>(answer.size()), &written, nullptr);
            }
        }
        DisconnectNamedPipe(pipe);
        CloseHandle(pipe);
    }
}

// ---- COM objects ---------------------------------------------------------------------------------

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// One interface (and the ones it extends), reference counted.
template <class I>
class Object : public I {
public:
    virtual ~Object() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualGUID(riid, IID_IUnknown) || answers(riid)) {
            *out = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual bool answers(REFIID) const { return false; }

private:
    std::atomic<ULONG> refs_{1};
};

// A reference of ours to a caller's handler.
template <class T>
struct Held {
    T* p = nullptr;
    explicit Held(T* given) : p(given) {
        if (p) p->AddRef();
    }
    Held(const Held& o) : Held(o.p) {}
    Held& operator=(const Held&) = delete;
    ~Held() {
        if (p) p->Release();
    }
};

class Deferral final : public Object<ICoreWebView2Deferral> {
public:
    explicit Deferral(std::function<void()> done) : done_(std::move(done)) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        if (done_) std::exchange(done_, nullptr)();
        return S_OK;
    }

private:
    std::function<void()> done_;
};

class Response final : public Object<ICoreWebView2WebResourceResponse> {
public:
    Response(int given_status, std::string given_headers, std::size_t given_size)
        : status(given_status), headers(std::move(given_headers)), size(given_size) {}
    int status;
    std::string headers;
    std::size_t size;
};

class Request final : public Object<ICoreWebView2WebResourceRequest> {
public:
    explicit Request(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = give_text(wide(uri_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        *method = give_text(L"GET");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
        *content = nullptr;
        return S_OK;
    }

private:
    std::string uri_;
};

class ResourceRequestedArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgs> {
public:
    ResourceRequestedArgs(std::string uri, std::function<void(Response*)> served)
        : uri_(std::move(uri)), served_(std::move(served)) {}
    ~ResourceRequestedArgs() override {
        if (response_) response_->Release();
    }
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        *request = new Request(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        if (response) response->AddRef();
        if (response_) response_->Release();
        response_ = static_cast<Response*>(response);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
        AddRef();
        *deferral = new Deferral([this] {
            served_(response_);
            Release();
        });
        return S_OK;
    }

private:
    std::string uri_;
    std::function<void(Response*)> served_;
    Response* response_ = nullptr;
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgs> {
public:
    MessageArgs(std::wstring source, std::wstring json) : source_(std::move(source)), json_(std::move(json)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = give_text(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
        *json = give_text(json_);
        return *json ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::wstring source_;
    std::wstring json_;
};

class NavigationArgs final : public Object<ICoreWebView2NavigationStartingEventArgs> {
public:
    explicit NavigationArgs(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = give_text(wide(uri_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancelled = cancel != FALSE;
        return S_OK;
    }
    bool cancelled = false;

private:
    std::string uri_;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = give_text(wide(uri_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL on) override {
        handled = on != FALSE;
        return S_OK;
    }
    bool handled = false;

private:
    std::string uri_;
};

class FailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit FailedArgs(int kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) override {
        *kind = static_cast<ProcessFailedKind>(kind_);
        return S_OK;
    }

private:
    int kind_;
};

class Operation final : public Object<ICoreWebView2DownloadOperation> {
public:
    explicit Operation(std::string uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler, Token* token) override {
        handlers_.emplace_back(handler);
        if (token) *token = static_cast<Token>(handlers_.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = give_text(wide(uri_));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
        *path = give_text(result_path);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(DownloadState* now) override {
        *now = state;
        return S_OK;
    }
    void end(DownloadState ended) {
        state = ended;
        const auto handlers = handlers_;
        for (const auto& h : handlers) h.p->Invoke(this, nullptr);
    }
    std::wstring result_path;
    DownloadState state = DownloadState::InProgress;

private:
    std::string uri_;
    std::vector<Held<ICoreWebView2StateChangedEventHandler>> handlers_;
};

class DownloadArgs final : public Object<ICoreWebView2DownloadStartingEventArgs> {
public:
    explicit DownloadArgs(Operation* operation) : operation_(operation) { operation_->AddRef(); }
    ~DownloadArgs() override { operation_->Release(); }
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
        operation_->AddRef();
        *operation = operation_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancelled = cancel != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
        *path = give_text(operation_->result_path);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
        operation_->result_path = path ? path : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL on) override {
        handled = on != FALSE;
        return S_OK;
    }
    bool cancelled = false;
    bool handled = false;

private:
    Operation* operation_;
};

class Cookie final : public Object<ICoreWebView2Cookie> {
public:
    explicit Cookie(Json made) : record(std::move(made)) {}
    HRESULT STDMETHODCALLTYPE put_Expires(double unix_seconds) override {
        record["expires"] = unix_seconds;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsHttpOnly(BOOL on) override {
        record["http_only"] = on != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_SameSite(SameSiteKind kind) override {
        record["same_site"] = static_cast<int>(kind);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsSecure(BOOL on) override {
        record["secure"] = on != FALSE;
        return S_OK;
    }
    Json record;
};

class CookieManager final : public Object<ICoreWebView2CookieManager> {
public:
    explicit CookieManager(int webview) : webview_(webview) {}
    HRESULT STDMETHODCALLTYPE CreateCookie(LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path,
                                           ICoreWebView2Cookie** cookie) override {
        *cookie = new Cookie(
            Json{{"name", narrow(name)}, {"value", narrow(value)}, {"domain", narrow(domain)}, {"path", narrow(path)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddOrUpdateCookie(ICoreWebView2Cookie* cookie) override {
        log_line(
            {{"call", "AddOrUpdateCookie"}, {"webview", webview_}, {"cookie", static_cast<Cookie*>(cookie)->record}});
        return S_OK;
    }

private:
    int webview_;
};

class Profile final : public Object<ICoreWebView2Profile2> {
public:
    explicit Profile(int webview) : webview_(webview) {}
    HRESULT STDMETHODCALLTYPE ClearBrowsingData(int kinds,
                                                ICoreWebView2ClearBrowsingDataCompletedHandler* done) override {
        log_line({{"call", "ClearBrowsingData"}, {"webview", webview_}, {"kinds", kinds}});
        finish(done);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* done) override {
        log_line({{"call", "ClearBrowsingDataAll"}, {"webview", webview_}});
        finish(done);
        return S_OK;
    }

protected:
    bool answers(REFIID riid) const override { return IsEqualGUID(riid, kICoreWebView2Profile2); }

private:
    static void finish(ICoreWebView2ClearBrowsingDataCompletedHandler* done) {
        Held<ICoreWebView2ClearBrowsingDataCompletedHandler> held(done);
        later([held] { held.p->Invoke(S_OK); });
    }
    int webview_;
};

class Environment;

// The webview and its controller: one object each, sharing the record of one webview.
struct Record {
    int id = 0;
    HWND parent = nullptr;
    std::string source;
    bool visible = false;
    bool closed = false;
    std::string title;
    std::vector<std::string> filters;
    std::vector<Held<ICoreWebView2NavigationStartingEventHandler>> navigation_starting;
    std::vector<Held<ICoreWebView2NavigationCompletedEventHandler>> navigation_completed;
    std::vector<Held<ICoreWebView2WebMessageReceivedEventHandler>> message_received;
    std::vector<Held<ICoreWebView2WebResourceRequestedEventHandler>> resource_requested;
    std::vector<Held<ICoreWebView2NewWindowRequestedEventHandler>> new_window;
    std::vector<Held<ICoreWebView2DocumentTitleChangedEventHandler>> title_changed;
    std::vector<Held<ICoreWebView2WindowCloseRequestedEventHandler>> close_requested;
    std::vector<Held<ICoreWebView2DownloadStartingEventHandler>> download_starting;
    std::vector<Held<ICoreWebView2ProcessFailedEventHandler>> process_failed;
};

std::string window_text(HWND window) {
    wchar_t text[256] = {};
    if (window) GetWindowTextW(window, text, 256);
    return narrow(text);
}

class Webview final : public Object<ICoreWebView2_13> {
public:
    explicit Webview(std::shared_ptr<Record> record) : r_(std::move(record)) {}

    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        *uri = give_text(wide(r_->source));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        const std::string to = narrow(uri);
        log_line({{"call", "Navigate"}, {"webview", r_->id}, {"uri", to}});
        AddRef();
        later([this, to] {
            go(to);
            Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     Token* t) override {
        return add(r_->navigation_starting, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      Token* t) override {
        return add(r_->navigation_completed, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h, Token* t) override {
        return add(r_->process_failed, h, t);
    }
    // The page again: its document served anew, without NavigationStarting (as the runtime reloads).
    HRESULT STDMETHODCALLTYPE Reload() override {
        log_line({{"call", "Reload"}, {"webview", r_->id}, {"uri", r_->source}});
        AddRef();
        later([this] {
            if (!r_->closed) {
                if (filtered(r_->source)) request(r_->source);
                for (const auto& h : copy(r_->navigation_completed)) h.p->Invoke(this, nullptr);
            }
            Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        const std::string text = narrow(script);
        log_line({{"call", "AddScriptToExecuteOnDocumentCreated"},
                  {"webview", r_->id},
                  {"length", text.size()},
                  {"script", text.substr(0, 200)}});
        Held<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> held(done);
        if (done) later([held] { held.p->Invoke(S_OK, L"1"); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* done) override {
        log_line({{"call", "ExecuteScript"}, {"webview", r_->id}, {"script", narrow(script)}});
        Held<ICoreWebView2ExecuteScriptCompletedHandler> held(done);
        if (done) later([held] { held.p->Invoke(S_OK, L"null"); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
        log_line({{"call", "PostWebMessageAsJson"}, {"webview", r_->id}, {"json", narrow(json)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     Token* t) override {
        return add(r_->message_received, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     Token* t) override {
        return add(r_->new_window, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                                       Token* t) override {
        return add(r_->title_changed, h, t);
    }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
        *title = give_text(wide(r_->title));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       Token* t) override {
        return add(r_->resource_requested, h, t);
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
        r_->filters.push_back(narrow(uri));
        log_line({{"call", "AddWebResourceRequestedFilter"},
                  {"webview", r_->id},
                  {"uri", narrow(uri)},
                  {"context", context}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                                       Token* t) override {
        return add(r_->close_requested, h, t);
    }
    HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** manager) override {
        *manager = new CookieManager(r_->id);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h, Token* t) override {
        return add(r_->download_starting, h, t);
    }
    HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) override {
        *profile = new Profile(r_->id);
        return S_OK;
    }

    // A top-level navigation: asked first, then (when not cancelled) the document, served by the
    // application when its address is under one of its filters, and the completion.
    bool go(const std::string& to) {
        if (r_->closed) return false;
        auto* args = new NavigationArgs(to);
        for (const auto& h : copy(r_->navigation_starting)) h.p->Invoke(this, args);
        const bool cancelled = args->cancelled;
        args->Release();
        log_line({{"event", "NavigationStarting"}, {"webview", r_->id}, {"uri", to}, {"cancelled", cancelled}});
        if (cancelled) return false;
        r_->source = to;
        if (filtered(to)) request(to);
        for (const auto& h : copy(r_->navigation_completed)) h.p->Invoke(this, nullptr);
        return true;
    }
    void message(const std::wstring& source, const std::wstring& json) {
        auto* args = new MessageArgs(source, json);
        for (const auto& h : copy(r_->message_received)) h.p->Invoke(this, args);
        args->Release();
    }
    bool new_window(const std::string& uri) {
        auto* args = new NewWindowArgs(uri);
        for (const auto& h : copy(r_->new_window)) h.p->Invoke(this, args);
        const bool handled = args->handled;
        args->Release();
        return handled;
    }
    void title(const std::string& text) {
        r_->title = text;
        for (const auto& h : copy(r_->title_changed)) h.p->Invoke(this, nullptr);
    }
    void close_requested() {
        for (const auto& h : copy(r_->close_requested)) h.p->Invoke(this, nullptr);
    }
    void process_failed(int kind) {
        auto* args = new FailedArgs(kind);
        for (const auto& h : copy(r_->process_failed)) h.p->Invoke(this, args);
        args->Release();
    }
    Json download(const std::string& uri, const std::wstring& suggested, const std::string& end, std::size_t size) {
        auto* operation = new Operation(uri);
        operation->result_path = suggested;
        auto* args = new DownloadArgs(operation);
        for (const auto& h : copy(r_->download_starting)) h.p->Invoke(this, args);
        Json answer{{"cancelled", args->cancelled},
                    {"handled", args->handled},
                    {"path", narrow(operation->result_path.c_str())}};
        if (!args->cancelled && end != "none") {
            bool saved = end == "completed";
            if (saved) {
                FILE* f = _wfopen(operation->result_path.c_str(), L"wb");
                saved = f != nullptr;
                if (f) {
                    const std::string body(size, 'x');
                    std::fwrite(body.data(), 1, body.size(), f);
                    std::fclose(f);
                }
            }
            answer["saved"] = saved;
            operation->end(saved ? DownloadState::Completed : DownloadState::Interrupted);
        }
        args->Release();
        operation->Release();
        return answer;
    }
    const Record& record() const { return *r_; }

protected:
    bool answers(REFIID riid) const override {
        return IsEqualGUID(riid, kICoreWebView2) || IsEqualGUID(riid, kICoreWebView2_2) ||
               IsEqualGUID(riid, kICoreWebView2_4) || IsEqualGUID(riid, kICoreWebView2_13);
    }

private:
    template <class H>
    static HRESULT add(std::vector<Held<H>>& list, H* handler, Token* token) {
        if (!handler) return E_POINTER;
        list.emplace_back(handler);
        if (token) *token = static_cast<Token>(list.size());
        return S_OK;
    }
    template <class H>
    static std::vector<Held<H>> copy(const std::vector<Held<H>>& list) {
        return list;
    }
    bool filtered(const std::string& uri) const {
        for (const auto& f : r_->filters) {
            const std::string prefix = f.ends_with("*") ? f.substr(0, f.size() - 1) : f;
            if (uri.starts_with(prefix)) return true;
        }
        return false;
    }
    void request(const std::string& uri) {
        const int id = r_->id;
        auto* args = new ResourceRequestedArgs(uri, [id, uri](Response* response) {
            log_line({{"event", "Served"},
                      {"webview", id},
                      {"uri", uri},
                      {"status", response ? response->status : 0},
                      {"headers", response ? response->headers : ""},
                      {"size", response ? response->size : 0}});
        });
        for (const auto& h : copy(r_->resource_requested)) h.p->Invoke(this, args);
        args->Release();
    }

    std::shared_ptr<Record> r_;
};

class Controller final : public Object<ICoreWebView2Controller2> {
public:
    Controller(std::shared_ptr<Record> record, Webview* webview) : r_(std::move(record)), webview_(webview) {}
    ~Controller() override { webview_->Release(); }

    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        r_->visible = visible != FALSE;
        log_line({{"call", "put_IsVisible"}, {"webview", r_->id}, {"visible", r_->visible}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT b) override {
        log_line({{"call", "put_Bounds"}, {"webview", r_->id}, {"bounds", {b.left, b.top, b.right, b.bottom}}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
        log_line({{"call", "MoveFocus"}, {"webview", r_->id}, {"reason", reason}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        r_->closed = true;
        log_line({{"call", "Close"}, {"webview", r_->id}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
        webview_->AddRef();
        *webview = webview_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
        log_line({{"call", "put_DefaultBackgroundColor"}, {"webview", r_->id}, {"argb", {c.A, c.R, c.G, c.B}}});
        return S_OK;
    }

protected:
    bool answers(REFIID riid) const override { return IsEqualGUID(riid, kICoreWebView2Controller2); }

private:
    std::shared_ptr<Record> r_;
    Webview* webview_;
};

#pragma GCC diagnostic pop

// Every webview made, in order (the runtime's thread only).
std::vector<Webview*> webviews;

class Environment final : public Object<ICoreWebView2Environment> {
public:
    // The version of the runtime folder the double was loaded from (its library sits in
    // <version>\EBWebView\x64), else the version the tests install it as.
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
        if (!version) return E_POINTER;
        wchar_t module[MAX_PATH] = {};
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&give_text), &self);
        GetModuleFileNameW(self, module, MAX_PATH);
        const std::wstring folder =
            std::filesystem::path(module).parent_path().parent_path().parent_path().filename().wstring();
        const bool is_version =
            !folder.empty() && std::count(folder.begin(), folder.end(), L'.') == 3 &&
            std::all_of(folder.begin(), folder.end(), [](wchar_t c) { return c == L'.' || (c >= L'0' && c <= L'9'); });
        *version = give_text(is_version ? folder : std::wstring(L"120.0.2210.91"));
        if (!*version) return E_OUTOFMEMORY;
        log_line({{"call", "get_BrowserVersionString"}, {"version", narrow(*version)}});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        auto record = std::make_shared<Record>();
        record->id = static_cast<int>(webviews.size()) + 1;
        record->parent = parent;
        auto* webview = new Webview(record);
        webviews.push_back(webview);
        webview->AddRef();  // the list's reference
        wchar_t cls[128] = {};
        GetClassNameW(parent, cls, 128);
        log_line({{"call", "CreateCoreWebView2Controller"},
                  {"webview", record->id},
                  {"parent", window_text(parent)},
                  {"class", narrow(cls)}});
        Held<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(done);
        HRESULT failure = asked_failure(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER");
        // Only the first so many controllers of this copy fail, when the test says how many.
        if (FAILED(failure) && !first_ones_fail(L"VELTO_WEBVIEW2_DOUBLE_FAIL_CONTROLLER_TIMES")) failure = S_OK;
        later([held, record, webview, failure] {
            if (FAILED(failure)) {
                record->closed = true;
                held.p->Invoke(failure, nullptr);
                return;
            }
            auto* controller = new Controller(record, webview);
            held.p->Invoke(S_OK, controller);
            controller->Release();
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override {
        std::size_t size = 0;
        if (content) {
            STATSTG stat{};
            if (SUCCEEDED(content->Stat(&stat, STATFLAG_NONAME))) size = static_cast<std::size_t>(stat.cbSize.QuadPart);
        }
        *response = new Response(status, narrow(headers), size);
        return S_OK;
    }
};

std::int64_t affinity_of(HWND window) {
    DWORD affinity = 0;
    return GetWindowDisplayAffinity(window, &affinity) ? static_cast<std::int64_t>(affinity) : -1;
}

Webview* webview_of(const Json& command) {
    const int id = command.value("webview", 0);
    if (id < 1 || id > static_cast<int>(webviews.size())) throw std::runtime_error("no webview " + std::to_string(id));
    return webviews[static_cast<std::size_t>(id - 1)];
}

// A message nested `depth` deep, or one `bytes` long, made here so that the pipe need not carry it.
std::wstring made_message(const Json& command) {
    if (command.contains("json")) return wide(command["json"].get<std::string>());
    const int id = command.value("id", 1);
    if (command.contains("deep")) {
        const auto depth = command["deep"].get<std::size_t>();
        std::wstring text = L"{\"id\":" + std::to_wstring(id) + L",\"cmd\":\"" + wide(command.value("cmd", "ping")) +
                            L"\",\"args\":{\"a\":";
        text.append(depth, L'[');
        text.append(depth, L']');
        return text + L"}}";
    }
    const auto bytes = command.value("bytes", std::size_t{0});
    std::wstring text = L"{\"id\":" + std::to_wstring(id) + L",\"cmd\":\"" + wide(command.value("cmd", "ping")) +
                        L"\",\"args\":{\"a\":\"";
    text.append(bytes, L'x');
    return text + L"\"}}";
}

std::string handle_command(const std::string& line) {
    const Json command = Json::parse(line);
    const std::string what = command.value("do", "");
    if (what == "webviews") {
        Json list = Json::array();
        for (const auto* w : webviews) {
            const auto& r = w->record();
            wchar_t cls[128] = {};
            GetClassNameW(r.parent, cls, 128);
            list.push_back({{"id", r.id},
                            {"parent", window_text(r.parent)},
                            {"class", narrow(cls)},
                            {"source", r.source},
                            {"visible", r.visible},
                            {"closed", r.closed},
                            {"ex_style", static_cast<std::int64_t>(GetWindowLongPtrW(r.parent, GWL_EXSTYLE))},
                            {"display_affinity", affinity_of(r.parent)}});
        }
        return Json{{"webviews", list}}.dump();
    }
    if (what == "message") {
        webview_of(command)->message(wide(command.value("source", "")), made_message(command));
        return Json{{"ok", true}}.dump();
    }
    if (what == "navigate") return Json{{"navigated", webview_of(command)->go(command.value("uri", ""))}}.dump();
    if (what == "new_window")
        return Json{{"handled", webview_of(command)->new_window(command.value("uri", ""))}}.dump();
    if (what == "title") {
        webview_of(command)->title(command.value("title", ""));
        return Json{{"ok", true}}.dump();
    }
    if (what == "close_requested") {
        webview_of(command)->close_requested();
        return Json{{"ok", true}}.dump();
    }
    if (what == "process_failed") {
        webview_of(command)->process_failed(command.value("kind", 1));
        return Json{{"ok", true}}.dump();
    }
    if (what == "download") {
        std::wstring folder = wide(command.value("folder", ""));
        if (folder.empty()) {
            PWSTR downloads = nullptr;
            if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &downloads))) folder = downloads;
            CoTaskMemFree(downloads);
        }
        // The runtime's own suggestion: the server's name as given, in the Downloads folder.
        const std::wstring suggested = folder + L"\\" + wide(command.value("name", "download"));
        return webview_of(command)
            ->download(command.value("uri", ""), suggested, command.value("end", "completed"),
                       command.value("size", std::size_t{16}))
            .dump();
    }
    return Json{{"error", "unknown command " + what}}.dump();
}

// The runtime's thread: the control window and the pipe, made at the first environment.
HRESULT start_runtime_thread() {
    if (control_window) return S_OK;
    // A class of this module's own: a process may load the double twice (as the loader beside the
    // program and as an installed runtime's client library), each with its own state.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&control_proc), &self);
    static const std::wstring name = L"VeltoWebView2Double" + std::to_wstring(reinterpret_cast<std::uintptr_t>(self));
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = control_proc;
    cls.hInstance = self;
    cls.lpszClassName = name.c_str();
    RegisterClassExW(&cls);
    control_window = CreateWindowExW(0, name.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, self, nullptr);
    if (!control_window) return HRESULT_FROM_WIN32(GetLastError());
    const std::string pipe = env(L"VELTO_WEBVIEW2_DOUBLE_PIPE");
    if (!pipe.empty()) std::thread(serve_pipe, wide(pipe)).detach();
    return S_OK;
}

// The environment, later on the runtime's thread; or the failure the test asked for.
HRESULT complete_environment(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    // Refused at once, as by a runtime that is gone: the request is not taken.
    if (const HRESULT refused = asked_failure(L"VELTO_WEBVIEW2_DOUBLE_REFUSE_ENVIRONMENT"); FAILED(refused))
        return refused;
    if (const HRESULT hr = start_runtime_thread(); FAILED(hr)) return hr;
    Held<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> held(done);
    HRESULT failure = asked_failure(L"VELTO_WEBVIEW2_DOUBLE_FAIL_ENVIRONMENT");
    // Only the first so many environments of this copy fail, when the test says how many.
    if (FAILED(failure) && !first_ones_fail(L"VELTO_WEBVIEW2_DOUBLE_FAIL_ENVIRONMENT_TIMES")) failure = S_OK;
    later([held, failure] {
        if (FAILED(failure)) {
            held.p->Invoke(failure, nullptr);
            return;
        }
        auto* environment = new Environment();
        held.p->Invoke(S_OK, environment);
        environment->Release();
    });
    return S_OK;
}

}  // namespace

// The loader's entry point (the double built as WebView2Loader.dll).
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    if (!done) return E_POINTER;
    log_line({{"call", "CreateCoreWebView2EnvironmentWithOptions"},
              {"browser_folder", narrow(browser_folder)},
              {"user_data_folder", narrow(user_data_folder)},
              {"options", options != nullptr}});
    return complete_environment(done);
}

// The runtime's own entry point (the double installed as a runtime's EmbeddedBrowserWebView.dll).
// As the runtime, it wants options that name the version they are compatible with: none fails.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool check_running, int runtime_kind, PCWSTR user_data_folder,
                                                IUnknown* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    if (!done) return E_POINTER;
    std::string target;
    Json unset_texts = Json::array();  // the text properties the options leave to the runtime (no text)
    ICoreWebView2EnvironmentOptions* asked = nullptr;
    if (options &&
        SUCCEEDED(options->QueryInterface(kICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&asked))) &&
        asked) {
        LPWSTR version = nullptr;
        if (SUCCEEDED(asked->get_TargetCompatibleBrowserVersion(&version)) && version) {
            target = narrow(version);
            CoTaskMemFree(version);
        }
        using Getter = HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*)(LPWSTR*);
        for (const auto& [name, get] :
             {std::pair<const char*, Getter>{"Language", &ICoreWebView2EnvironmentOptions::get_Language},
              {"AdditionalBrowserArguments", &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments}}) {
            LPWSTR text = reinterpret_cast<LPWSTR>(1);
            if (SUCCEEDED((asked->*get)(&text)) && !text) unset_texts.push_back(name);
            if (text && text != reinterpret_cast<LPWSTR>(1)) CoTaskMemFree(text);
        }
        asked->Release();
    }
    wchar_t module[MAX_PATH] = {};
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CreateWebViewEnvironmentWithOptionsInternal), &self);
    GetModuleFileNameW(self, module, MAX_PATH);
    // What the runtime would take from the environment beside velto's own options.
    Json environment = Json::object();
    for (const auto* name : {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"WEBVIEW2_USER_DATA_FOLDER"}) {
        wchar_t value[2048] = {};
        if (const DWORD n = GetEnvironmentVariableW(name, value, 2048); n > 0 && n < 2048)
            environment[narrow(name)] = narrow(value);
    }
    log_line({{"call", "CreateWebViewEnvironmentWithOptionsInternal"},
              {"environment", environment},
              {"check_running", check_running},
              {"runtime_kind", runtime_kind},
              {"user_data_folder", narrow(user_data_folder)},
              {"target_version", target},
              {"unset", unset_texts},
              {"library", narrow(module)}});
    if (target.empty()) return E_INVALIDARG;
    return complete_environment(done);
}
