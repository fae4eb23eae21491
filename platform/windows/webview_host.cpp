#include "platform/windows/webview_host.h"

#include <shlwapi.h>

#include <atomic>
#include <cctype>
#include <cwchar>

#include <fmt/format.h>

#include "platform/json_limits.h"
#include "platform/windows/com_ref.h"
#include "platform/windows/registry.h"
#include "platform/windows/webview2.h"
#include "platform/windows/wide_text.h"

namespace velto::platform {

namespace {

constexpr std::string_view kOwnScheme = "velto://localhost";
constexpr std::string_view kServedOrigin = "https://velto.localhost";
constexpr const wchar_t* kLoaderDll = L"WebView2Loader.dll";

}  // namespace

std::string webview_address(std::string_view url) {
    if (url.starts_with(kOwnScheme) &&
        (url.size() == kOwnScheme.size() || url[kOwnScheme.size()] == '/' || url[kOwnScheme.size()] == '?'))
        return std::string(kServedOrigin) + std::string(url.substr(kOwnScheme.size()));
    return std::string(url);
}

std::optional<std::string> own_scheme_address(std::string_view webview_url) {
    if (address_origin(webview_url) != kServedOrigin) return std::nullopt;
    const auto rest = webview_url.substr(kServedOrigin.size());
    return std::string(kOwnScheme) + (rest.empty() ? std::string("/") : std::string(rest));
}

std::string address_origin(std::string_view url) {
    const auto colon = url.find("://");
    if (colon == std::string_view::npos || colon == 0) return {};
    const auto end = url.find_first_of("/?#", colon + 3);
    std::string origin(url.substr(0, end == std::string_view::npos ? url.size() : end));
    for (auto& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return origin;
}

namespace {

using namespace webview2;

template <class T>
using ComRef = com::Ref<T>;

// A completion or event handler of ours: the runtime holds it by its reference count, and the
// last Release deletes it (through its own type: the interfaces have no virtual destructor).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Iface, class... Args>
class Handler final : public com::Callback<Iface> {
public:
    using Fn = std::function<HRESULT(Args...)>;
    Handler(const GUID& iid, Fn fn) : com::Callback<Iface>(iid), fn_(std::move(fn)) {}

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return fn_(args...);
        } catch (...) {
            return E_FAIL;  // nothing may be thrown into the runtime
        }
    }

private:
    Fn fn_;
};
#pragma GCC diagnostic pop

template <class Iface, class... Args, class F>
ComRef<Iface> handler(const GUID& iid, F fn) {
    ComRef<Iface> made;
    *made.put() = new Handler<Iface, Args...>(iid, std::move(fn));
    return made;
}

// A text the runtime gave (CoTaskMemAlloc'd), as UTF-8, freed.
std::string take_text(LPWSTR text) {
    if (!text) return {};
    std::string out = to_utf8(text);
    CoTaskMemFree(text);
    return out;
}

std::string read_stream(IStream* stream) {
    std::string out;
    if (!stream) return out;
    char buffer[16 * 1024];
    for (;;) {
        ULONG n = 0;
        const HRESULT hr = stream->Read(buffer, sizeof buffer, &n);
        out.append(buffer, n);
        if (FAILED(hr) || hr == S_FALSE || n == 0) break;
    }
    return out;
}

const char* reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 304: return "Not Modified";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// Runs on the main thread with the platform webview: its profile (ICoreWebView2_13's, as
// ICoreWebView2Profile2) clears everything or the cookies only, and WebView2's report goes to `done`.
// A step that fails before the runtime took the request is reported as not started; every interface
// obtained is released on the way out.
void clear_profile_on_webview(ICoreWebView2Controller* controller, BrowsingData what, ClearDone done) {
    const auto not_started = [&](std::string_view step, HRESULT hr) {
        done(ClearEnd{ClearEnd::Kind::NotStarted, fmt::format("{}: {}", step, hresult_text(hr))});
    };
    if (!controller) return done(ClearEnd{ClearEnd::Kind::NotStarted, "the webview is not ready"});
    ComRef<ICoreWebView2> webview;
    HRESULT hr = controller->get_CoreWebView2(webview.put());
    if (FAILED(hr) || !webview) return not_started("the webview is not there", FAILED(hr) ? hr : E_POINTER);
    ComRef<ICoreWebView2_13> thirteenth;
    hr = webview->QueryInterface(kICoreWebView2_13, reinterpret_cast<void**>(thirteenth.put()));
    if (FAILED(hr) || !thirteenth) return not_started("the runtime offers no profile", FAILED(hr) ? hr : E_NOINTERFACE);
    ComRef<ICoreWebView2Profile> profile;
    hr = thirteenth->get_Profile(profile.put());
    if (FAILED(hr) || !profile) return not_started("the webview has no profile", FAILED(hr) ? hr : E_POINTER);
    ComRef<ICoreWebView2Profile2> clearing;
    hr = profile->QueryInterface(kICoreWebView2Profile2, reinterpret_cast<void**>(clearing.put()));
    if (FAILED(hr) || !clearing)
        return not_started("the profile cannot clear its data", FAILED(hr) ? hr : E_NOINTERFACE);
    // Heard once: the runtime's report, or the refusal of the call itself. Released unheard, the
    // handler drops `done` and with it the asking side's channel.
    auto once = std::make_shared<ClearDone>(std::move(done));
    const auto report = [once](ClearEnd end) {
        if (!*once) return;
        auto heard = std::move(*once);
        *once = nullptr;
        heard(end);
    };
    auto completed = handler<ICoreWebView2ClearBrowsingDataCompletedHandler, HRESULT>(
        kClearBrowsingDataCompleted, [report](HRESULT error) {
            report(SUCCEEDED(error) ? ClearEnd{ClearEnd::Kind::Cleared, {}}
                                    : ClearEnd{ClearEnd::Kind::Refused, hresult_text(error)});
            return S_OK;
        });
    hr = what == BrowsingData::All ? clearing->ClearBrowsingDataAll(completed.get())
                                   : clearing->ClearBrowsingData(kCookiesKind, completed.get());
    if (FAILED(hr))
        report(ClearEnd{ClearEnd::Kind::NotStarted,
                        fmt::format("{}: {}", what == BrowsingData::All ? "ClearBrowsingDataAll" : "ClearBrowsingData",
                                    hresult_text(hr))});
}

class Runtime;

class WebviewImpl final : public std::enable_shared_from_this<WebviewImpl> {
public:
    WebviewImpl(HWND window, std::string url, std::vector<std::string> scripts, WebviewEvents events)
        : window_(window), url_(std::move(url)), scripts_(std::move(scripts)), events_(std::move(events)) {}

    void create(const ComRef<ICoreWebView2Environment>& environment) {
        environment_ = environment;
        std::weak_ptr<WebviewImpl> weak = weak_from_this();
        auto done =
            handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                kControllerCompleted, [weak](HRESULT result, ICoreWebView2Controller* controller) {
                    if (auto self = weak.lock(); self && SUCCEEDED(result) && controller) self->ready(controller);
                    return S_OK;
                });
        environment_->CreateCoreWebView2Controller(window_, done.get());
    }

    void close() {
        if (controller_) controller_->Close();
        controller_ = {};
        webview_ = {};
    }

    void fit(RECT client) {
        client_ = client;
        if (controller_) controller_->put_Bounds(client);
    }
    void set_visible(bool visible) {
        visible_ = visible;
        if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
    }
    void make_transparent() {
        transparent_ = true;
        if (controller_) clear_background();
    }
    bool post_json(std::string_view json) {
        return webview_ && SUCCEEDED(webview_->PostWebMessageAsJson(to_wide(json).c_str()));
    }
    bool execute_script(std::string_view script) {
        if (!webview_) return false;
        auto done = handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>(
            kExecuteScriptCompleted, [](HRESULT, LPCWSTR) { return S_OK; });
        return SUCCEEDED(webview_->ExecuteScript(to_wide(script).c_str(), done.get()));
    }
    bool navigate(std::string_view url) {
        if (!webview_) {
            url_ = std::string(url);  // the first navigation, once the webview is there
            return true;
        }
        return SUCCEEDED(webview_->Navigate(to_wide(webview_address(url)).c_str()));
    }
    ComRef<ICoreWebView2CookieManager> cookie_manager() {
        ComRef<ICoreWebView2_2> second;
        ComRef<ICoreWebView2CookieManager> manager;
        if (webview_ && SUCCEEDED(webview_->QueryInterface(kICoreWebView2_2, reinterpret_cast<void**>(second.put()))) &&
            second)
            second->get_CookieManager(manager.put());
        return manager;
    }
    std::expected<void, std::string> set_cookie(const WebCookie& c) {
        auto manager = cookie_manager();
        if (!manager) return std::unexpected(std::string("the webview has no cookie manager"));
        ComRef<ICoreWebView2Cookie> cookie;
        HRESULT hr = manager->CreateCookie(to_wide(c.name).c_str(), to_wide(c.value).c_str(), to_wide(c.domain).c_str(),
                                           to_wide(c.path).c_str(), cookie.put());
        if (FAILED(hr) || !cookie) return std::unexpected("the cookie could not be made: " + hresult_text(hr));
        cookie->put_IsHttpOnly(c.http_only ? TRUE : FALSE);
        cookie->put_IsSecure(c.secure ? TRUE : FALSE);
        if (c.same_site == "Lax") cookie->put_SameSite(SameSiteKind::Lax);
        if (c.same_site == "Strict") cookie->put_SameSite(SameSiteKind::Strict);
        if (c.same_site == "None") cookie->put_SameSite(SameSiteKind::None);
        if (c.expires) cookie->put_Expires(static_cast<double>(*c.expires));
        hr = manager->AddOrUpdateCookie(cookie.get());
        if (FAILED(hr)) return std::unexpected("the cookie was not set: " + hresult_text(hr));
        return {};
    }
    void clear_browsing_data(BrowsingData what, ClearDone done) {
        clear_profile_on_webview(controller_.get(), what, std::move(done));
    }
    void focus() {
        if (controller_) controller_->MoveFocus(kProgrammaticFocus);
    }
    bool set_background(Rgba colour) {
        ComRef<ICoreWebView2Controller2> second;
        if (!controller_ ||
            FAILED(controller_->QueryInterface(kICoreWebView2Controller2, reinterpret_cast<void**>(second.put()))) ||
            !second)
            return false;
        return SUCCEEDED(
            second->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{colour.a, colour.r, colour.g, colour.b}));
    }
    std::string address() const {
        if (!webview_) return url_;
        LPWSTR source = nullptr;
        if (FAILED(webview_->get_Source(&source))) return url_;
        const std::string text = take_text(source);
        return own_scheme_address(text).value_or(text);
    }

private:
    void ready(ICoreWebView2Controller* controller) {
        controller_ = ComRef<ICoreWebView2Controller>::share(controller);
        if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_) return;
        if (client_.right > client_.left) controller_->put_Bounds(client_);
        controller_->put_IsVisible(visible_ ? TRUE : FALSE);
        if (transparent_) clear_background();
        std::weak_ptr<WebviewImpl> weak = weak_from_this();
        for (const auto& script : scripts_) {
            auto added = handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
                kAddScriptCompleted, [](HRESULT, LPCWSTR) { return S_OK; });
            webview_->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), added.get());
        }
        Token token{};
        auto message = handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                               ICoreWebView2WebMessageReceivedEventArgs*>(
            kWebMessageReceived, [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                auto self = weak.lock();
                if (!self || !args || !self->events_.on_message) return S_OK;
                LPWSTR json = nullptr;
                LPWSTR source = nullptr;
                if (FAILED(args->get_WebMessageAsJson(&json)) || !json) return S_OK;
                // A text of more UTF-16 units than the limit has bytes, or nested deeper than the
                // limit: dropped before any copy or parse.
                const std::size_t units = wcsnlen(json, kPageMessageByteLimit + 1);
                if (units > kPageMessageByteLimit || !json_nesting_within(std::wstring_view(json, units))) {
                    CoTaskMemFree(json);
                    return S_OK;
                }
                args->get_Source(&source);
                self->events_.on_message(take_text(json), take_text(source));
                return S_OK;
            });
        webview_->add_WebMessageReceived(message.get(), &token);
        const std::wstring filter = to_wide(std::string(kServedOrigin) + "/*");
        webview_->AddWebResourceRequestedFilter(filter.c_str(), kAllResources);
        auto resource = handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebResourceRequestedEventArgs*>(
            kWebResourceRequested, [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                if (auto self = weak.lock(); self && args) self->serve(args);
                return S_OK;
            });
        webview_->add_WebResourceRequested(resource.get(), &token);
        auto loaded = handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*, IUnknown*>(
            kNavigationCompleted, [weak](ICoreWebView2*, IUnknown*) {
                if (auto self = weak.lock(); self && self->events_.on_page_loaded) self->events_.on_page_loaded();
                return S_OK;
            });
        webview_->add_NavigationCompleted(loaded.get(), &token);
        auto close = handler<ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>(
            kWindowCloseRequested, [weak](ICoreWebView2*, IUnknown*) {
                if (auto self = weak.lock(); self && self->events_.on_close_requested)
                    self->events_.on_close_requested();
                return S_OK;
            });
        webview_->add_WindowCloseRequested(close.get(), &token);
        if (events_.on_navigation_starting) {
            auto starting = handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                    ICoreWebView2NavigationStartingEventArgs*>(
                kNavigationStarting, [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                    auto self = weak.lock();
                    if (!self || !args) return S_OK;
                    LPWSTR uri = nullptr;
                    if (FAILED(args->get_Uri(&uri))) return S_OK;
                    const std::string text = take_text(uri);
                    if (!self->events_.on_navigation_starting(own_scheme_address(text).value_or(text)))
                        args->put_Cancel(TRUE);
                    return S_OK;
                });
            webview_->add_NavigationStarting(starting.get(), &token);
        }
        if (events_.on_new_window) {
            auto opening = handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                   ICoreWebView2NewWindowRequestedEventArgs*>(
                kNewWindowRequested, [weak](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                    auto self = weak.lock();
                    if (!self || !args) return S_OK;
                    args->put_Handled(TRUE);
                    LPWSTR uri = nullptr;
                    if (SUCCEEDED(args->get_Uri(&uri))) self->events_.on_new_window(take_text(uri));
                    return S_OK;
                });
            webview_->add_NewWindowRequested(opening.get(), &token);
        }
        if (events_.on_title_changed) {
            auto titled = handler<ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>(
                kDocumentTitleChanged, [weak](ICoreWebView2* sender, IUnknown*) {
                    auto self = weak.lock();
                    LPWSTR title = nullptr;
                    if (self && sender && SUCCEEDED(sender->get_DocumentTitle(&title)))
                        self->events_.on_title_changed(take_text(title));
                    return S_OK;
                });
            webview_->add_DocumentTitleChanged(titled.get(), &token);
        }
        // A page whose renderer ended or stopped answering is loaded again in the same webview; a
        // browser process that ended takes the webview with it (the window stays empty).
        auto failed =
            handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
                kProcessFailed, [](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
                    ProcessFailedKind kind = ProcessFailedKind::BrowserExited;
                    if (!sender || !args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
                    if (kind == ProcessFailedKind::RenderExited || kind == ProcessFailedKind::RenderUnresponsive)
                        sender->Reload();
                    return S_OK;
                });
        webview_->add_ProcessFailed(failed.get(), &token);
        if (events_.on_download_starting) watch_downloads();
        webview_->Navigate(to_wide(webview_address(url_)).c_str());
    }

    // Every download asks the handler first, goes where it says without the runtime's own download
    // dialog, and reports its end once.
    void watch_downloads() {
        ComRef<ICoreWebView2_4> fourth;
        if (FAILED(webview_->QueryInterface(kICoreWebView2_4, reinterpret_cast<void**>(fourth.put()))) || !fourth)
            return;  // a runtime without downloads of its own
        std::weak_ptr<WebviewImpl> weak = weak_from_this();
        auto starting =
            handler<ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>(
                kDownloadStarting, [weak](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                    auto self = weak.lock();
                    if (self && args) self->download_starting(args);
                    return S_OK;
                });
        Token token{};
        fourth->add_DownloadStarting(starting.get(), &token);
    }

    void download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
        ComRef<ICoreWebView2DownloadOperation> operation;
        LPWSTR uri = nullptr;
        if (FAILED(args->get_DownloadOperation(operation.put())) || !operation || FAILED(operation->get_Uri(&uri))) {
            args->put_Cancel(TRUE);  // a download that cannot be asked about does not start
            return;
        }
        const std::string url = take_text(uri);
        LPWSTR suggested = nullptr;
        std::filesystem::path path;
        if (SUCCEEDED(args->get_ResultFilePath(&suggested)) && suggested) {
            path = std::filesystem::path(std::wstring(suggested));
            CoTaskMemFree(suggested);
        }
        if (!events_.on_download_starting(url, path)) {
            args->put_Cancel(TRUE);
            return;
        }
        args->put_ResultFilePath(path.wstring().c_str());
        args->put_Handled(TRUE);
        if (!events_.on_download_finished) return;
        auto finished = events_.on_download_finished;
        auto heard = std::make_shared<bool>(false);
        auto changed = handler<ICoreWebView2StateChangedEventHandler, ICoreWebView2DownloadOperation*, IUnknown*>(
            kDownloadStateChanged, [finished, heard, url](ICoreWebView2DownloadOperation* sender, IUnknown*) {
                DownloadState state = DownloadState::InProgress;
                if (*heard || !sender || FAILED(sender->get_State(&state)) || state == DownloadState::InProgress)
                    return S_OK;
                *heard = true;
                LPWSTR saved = nullptr;
                std::filesystem::path where;
                if (SUCCEEDED(sender->get_ResultFilePath(&saved)) && saved) {
                    where = std::filesystem::path(std::wstring(saved));
                    CoTaskMemFree(saved);
                }
                finished(url, where, state == DownloadState::Completed);
                return S_OK;
            });
        Token token{};
        operation->add_StateChanged(changed.get(), &token);
    }

    // A request under the served origin: answered by the shell, later, through a deferral.
    void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComRef<ICoreWebView2WebResourceRequest> request;
        if (FAILED(args->get_Request(request.put())) || !request || !events_.on_own_request) return;
        LPWSTR uri = nullptr;
        LPWSTR method = nullptr;
        request->get_Uri(&uri);
        request->get_Method(&method);
        ComRef<IStream> content;
        request->get_Content(content.put());
        SchemeRequest asked;
        const std::string address = take_text(uri);
        asked.path = address.size() > kServedOrigin.size() ? address.substr(kServedOrigin.size()) : "/";
        asked.method = take_text(method);
        asked.body = read_stream(content.get());
        ComRef<ICoreWebView2Deferral> deferral;
        if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return;
        auto held = ComRef<ICoreWebView2WebResourceRequestedEventArgs>::share(args);
        auto environment = environment_;
        events_.on_own_request(std::move(asked), [held, deferral, environment](SchemeResponse answer) {
            IStream* body = SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                              static_cast<UINT>(answer.body.size()));
            std::string headers = "Content-Type: " + answer.content_type;
            for (const auto& [name, value] : answer.headers) headers += "\r\n" + name + ": " + value;
            ComRef<ICoreWebView2WebResourceResponse> response;
            if (body && environment &&
                SUCCEEDED(environment->CreateWebResourceResponse(body, answer.status,
                                                                 to_wide(reason_phrase(answer.status)).c_str(),
                                                                 to_wide(headers).c_str(), response.put())))
                held->put_Response(response.get());
            if (body) body->Release();
            deferral->Complete();
        });
    }

    // A runtime without the second controller interface keeps its white background.
    void clear_background() {
        ComRef<ICoreWebView2Controller2> second;
        if (FAILED(controller_->QueryInterface(kICoreWebView2Controller2, reinterpret_cast<void**>(second.put()))) ||
            !second)
            return;
        second->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }

    HWND window_;
    std::string url_;
    std::vector<std::string> scripts_;
    WebviewEvents events_;
    bool transparent_ = false;
    ComRef<ICoreWebView2Environment> environment_;
    ComRef<ICoreWebView2Controller> controller_;
    ComRef<ICoreWebView2> webview_;
    RECT client_{};
    bool visible_ = true;
};

// The handle the shell keeps: closing the webview when the window goes.
class WebviewHandle final : public Webview {
public:
    explicit WebviewHandle(std::shared_ptr<WebviewImpl> impl) : impl_(std::move(impl)) {}
    ~WebviewHandle() override { impl_->close(); }
    void fit(RECT client) override { impl_->fit(client); }
    void set_visible(bool visible) override { impl_->set_visible(visible); }
    void make_transparent() override { impl_->make_transparent(); }
    bool post_json(std::string_view json) override { return impl_->post_json(json); }
    bool execute_script(std::string_view script) override { return impl_->execute_script(script); }
    std::string address() const override { return impl_->address(); }
    bool navigate(std::string_view url) override { return impl_->navigate(url); }
    std::expected<void, std::string> set_cookie(const WebCookie& cookie) override { return impl_->set_cookie(cookie); }
    void clear_browsing_data(BrowsingData what, ClearDone done) override {
        impl_->clear_browsing_data(what, std::move(done));
    }
    void focus() override { impl_->focus(); }
    bool set_background(Rgba colour) override { return impl_->set_background(colour); }

private:
    std::shared_ptr<WebviewImpl> impl_;
};

class Runtime final : public WebviewRuntime, public std::enable_shared_from_this<Runtime> {
public:
    // The loader stays loaded for the rest of the run: the runtime's objects may call into it.
    explicit Runtime(CreateEnvironment create) : create_(create) {}

    std::expected<void, std::string> start(const std::filesystem::path& profile) {
        std::weak_ptr<Runtime> weak = weak_from_this();
        auto done =
            handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>(
                kEnvironmentCompleted, [weak](HRESULT result, ICoreWebView2Environment* environment) {
                    if (auto self = weak.lock()) self->environment_ready(result, environment);
                    return S_OK;
                });
        const HRESULT hr = create_(nullptr, profile.wstring().c_str(), nullptr, done.get());
        if (FAILED(hr))
            return std::unexpected("The WebView2 runtime could not be started (it may not be installed): " +
                                   hresult_text(hr));
        return {};
    }

    std::unique_ptr<Webview> attach(HWND window, std::string url, std::vector<std::string> scripts,
                                    WebviewEvents events) override {
        auto impl = std::make_shared<WebviewImpl>(window, std::move(url), std::move(scripts), std::move(events));
        if (environment_)
            impl->create(environment_);
        else
            waiting_.push_back(impl);
        return std::make_unique<WebviewHandle>(std::move(impl));
    }

private:
    void environment_ready(HRESULT result, ICoreWebView2Environment* environment) {
        auto waiting = std::move(waiting_);
        waiting_.clear();
        if (FAILED(result) || !environment) return;  // the windows stay empty
        environment_ = ComRef<ICoreWebView2Environment>::share(environment);
        for (const auto& w : waiting)
            if (auto impl = w.lock()) impl->create(environment_);
    }

    CreateEnvironment create_;
    ComRef<ICoreWebView2Environment> environment_;
    std::vector<std::weak_ptr<WebviewImpl>> waiting_;
};

}  // namespace

std::optional<std::string> installed_webview_runtime() {
    const std::wstring clients = L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    const std::pair<HKEY, std::wstring> places[] = {
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\" + clients},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\" + clients},
        {HKEY_CURRENT_USER, L"Software\\" + clients},
    };
    for (const auto& [root, path] : places) {
        const auto value = read_registry_value(root, path, "pv");
        if (!value || !*value) continue;
        const auto text = registry_text(**value);
        if (text && !text->empty() && *text != "0.0.0.0") return *text;
    }
    return std::nullopt;
}

std::string webview_runtime_notice(const std::optional<std::string>& installed_version) {
    if (installed_version)
        return fmt::format(
            "velto cannot show its windows: the Microsoft Edge WebView2 Runtime {} is installed, but its loader "
            "(WebView2Loader.dll) is missing beside velto.exe. Install velto again to bring it back.",
            *installed_version);
    return "velto needs the Microsoft Edge WebView2 Runtime to show its windows, and it is not installed on this "
           "PC. Get it from https://developer.microsoft.com/microsoft-edge/webview2/ and start velto again.";
}

std::expected<std::shared_ptr<WebviewRuntime>, std::string> WebviewRuntime::load(const std::filesystem::path& profile) {
    // Only the program's own folder: a loader planted in the working folder is never taken.
    HMODULE loader = LoadLibraryExW(kLoaderDll, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (!loader) {
        const std::string why = system_error_text(GetLastError());
        const auto installed = installed_webview_runtime();
        return std::unexpected(fmt::format("The WebView2 loader ({}) is not beside velto.exe ({}); {}",
                                           "WebView2Loader.dll", why,
                                           installed ? "the WebView2 runtime " + *installed + " is installed"
                                                     : std::string("no WebView2 runtime is installed")));
    }
    auto create = reinterpret_cast<CreateEnvironment>(
        reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!create) {
        const DWORD error = GetLastError();
        FreeLibrary(loader);
        return std::unexpected("The WebView2 loader has no CreateCoreWebView2EnvironmentWithOptions: " +
                               system_error_text(error));
    }
    auto runtime = std::make_shared<Runtime>(create);
    if (auto started = runtime->start(profile); !started) return std::unexpected(started.error());
    return runtime;
}

}  // namespace velto::platform
