#include "platform/windows/webview_host.h"

#include <shlwapi.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <cwchar>

#include <fmt/format.h>

#include "platform/json_limits.h"
#include "platform/windows/com_ref.h"
#include "platform/windows/registry.h"
#include "platform/windows/webview2.h"
#include "platform/windows/webview_runtime_lookup.h"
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
    WebviewImpl(HWND window, std::string url, std::vector<std::string> scripts, WebviewEvents events,
                std::shared_ptr<RuntimeEvents> runtime)
        : window_(window),
          url_(std::move(url)),
          scripts_(std::move(scripts)),
          events_(std::move(events)),
          runtime_(std::move(runtime)) {}

    // A webview that could not be made leaves its window empty: said with the runtime's answer.
    void create(const ComRef<ICoreWebView2Environment>& environment) {
        environment_ = environment;
        std::weak_ptr<WebviewImpl> weak = weak_from_this();
        auto done =
            handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>(
                kControllerCompleted, [weak](HRESULT result, ICoreWebView2Controller* controller) {
                    auto self = weak.lock();
                    if (!self) return S_OK;
                    if (SUCCEEDED(result) && controller)
                        self->ready(controller);
                    else
                        self->not_made(FAILED(result) ? result : E_POINTER);
                    return S_OK;
                });
        const HRESULT hr = environment_->CreateCoreWebView2Controller(window_, done.get());
        if (FAILED(hr)) not_made(hr);
    }

    // The first failure makes this window's webview once more; a second in a row gives up this
    // webview alone (the shell decides what its window does).
    void not_made(HRESULT hr) {
        const std::string what = "the webview of a window could not be made (" + hresult_text(hr) + ")";
        if (!retried_ && environment_) {
            retried_ = true;
            if (runtime_->on_trouble) runtime_->on_trouble(what + "; it is made once more");
            return create(environment_);
        }
        if (runtime_->on_trouble) runtime_->on_trouble(what);
        if (events_.on_given_up) events_.on_given_up(what);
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
    // The page shown now; once the webview cannot tell (its browser process ended), the last page
    // it finished loading, else the first address.
    std::string address() const {
        if (!webview_) return shown_.empty() ? url_ : shown_;
        LPWSTR source = nullptr;
        if (FAILED(webview_->get_Source(&source)) || !source) return shown_.empty() ? url_ : shown_;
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
                auto self = weak.lock();
                if (!self) return S_OK;
                if (auto shown = self->address(); !shown.empty()) self->shown_ = std::move(shown);
                if (self->events_.on_page_loaded) self->events_.on_page_loaded();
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
        // browser process that ended takes every webview with it: the shell hears it.
        auto failed =
            handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>(
                kProcessFailed, [weak](ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) {
                    ProcessFailedKind kind = ProcessFailedKind::BrowserExited;
                    if (!sender || !args || FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
                    auto self = weak.lock();
                    if (kind == ProcessFailedKind::RenderExited || kind == ProcessFailedKind::RenderUnresponsive) {
                        if (self && self->runtime_->on_trouble)
                            self->runtime_->on_trouble(
                                fmt::format("a page's renderer {}; it is loaded again",
                                            kind == ProcessFailedKind::RenderExited ? "ended" : "stopped answering"));
                        sender->Reload();
                    } else if (kind == ProcessFailedKind::BrowserExited) {
                        if (self && self->runtime_->on_browser_exited)
                            self->runtime_->on_browser_exited("the WebView2 browser process ended");
                    } else if (self && self->runtime_->on_trouble) {
                        // A frame's renderer, the GPU or another helper process: the runtime
                        // starts it again itself, and the page stays.
                        self->runtime_->on_trouble(fmt::format(
                            "a helper process of the WebView2 runtime ended (kind {})", static_cast<int>(kind)));
                    }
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
    std::string shown_;     // the last page that finished loading
    bool retried_ = false;  // the webview has been asked for a second time
    std::vector<std::string> scripts_;
    WebviewEvents events_;
    std::shared_ptr<RuntimeEvents> runtime_;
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

// The options the runtime's own entry point asks for: the version the environment must be
// compatible with (one for every runtime: none fails the environment), and the runtime's defaults
// for the rest.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class EnvironmentOptions final : public com::Callback<ICoreWebView2EnvironmentOptions> {
public:
    explicit EnvironmentOptions(std::wstring target)
        : Callback(kICoreWebView2EnvironmentOptions), target_(std::move(target)) {}
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return unset(value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return unset(value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return give(target_, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

private:
    // A property left to the runtime is answered with no text (an empty one would be a value).
    static HRESULT unset(LPWSTR* value) {
        if (!value) return E_POINTER;
        *value = nullptr;
        return S_OK;
    }
    // The runtime frees what it is given with CoTaskMemFree.
    static HRESULT give(const std::wstring& text, LPWSTR* value) {
        if (!value) return E_POINTER;
        *value = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
        if (!*value) return E_OUTOFMEMORY;
        std::memcpy(*value, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
        return S_OK;
    }
    std::wstring target_;
};
#pragma GCC diagnostic pop

using EnvironmentHandler = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;

// One way to an environment: its name for the log and its start, which hands the completion
// handler to the runtime (a failed HRESULT: the runtime took nothing).
struct Road {
    std::string name;
    std::function<HRESULT(EnvironmentHandler* done)> start;
    std::string started;  // which runtime runs the windows once this way's environment started
};

// A runtime's client library, loaded with the libraries beside it; it stays loaded for the rest of
// the run (the runtime's objects call into it).
Road client_road(const RuntimeClient& client, const std::filesystem::path& profile) {
    const std::string library_text = to_utf8(client.library.wstring());
    std::string name = fmt::format("the WebView2 runtime {} ({}, {})", client.version, client.place, library_text);
    std::string started =
        client.kind == RuntimeKind::FixedFolder
            ? fmt::format("the WebView2 runtime of a fixed folder ({}, library {})", client.place, library_text)
            : fmt::format("the WebView2 runtime {} of the {} channel (recorded in {}, library {})", client.version,
                          client.channel, client.place, library_text);
    const std::string target(kTargetRuntimeText);
    return Road{std::move(name),
                [library = client.library, kind = client.kind, target, profile](EnvironmentHandler* done) -> HRESULT {
                    HMODULE module = LoadLibraryExW(library.wstring().c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
                    if (!module) return HRESULT_FROM_WIN32(GetLastError());
                    auto create = reinterpret_cast<CreateEnvironmentInternal>(
                        reinterpret_cast<void*>(GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
                    if (!create) return HRESULT_FROM_WIN32(GetLastError());
                    ComRef<IUnknown> options;
                    *options.put() = new EnvironmentOptions(to_wide(target));
                    return create(true, static_cast<int>(kind), profile.wstring().c_str(), options.get(), done);
                },
                std::move(started)};
}

// The file a loaded library came from.
std::string module_path(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return "its path unknown: " + system_error_text(GetLastError());
        if (n < path.size()) return to_utf8(path.substr(0, n));
        if (path.size() >= 32768) return "its path too long";
        path.resize(path.size() * 2);
    }
}

// What the registry records while a fixed folder the setting names holds no runtime: the runtime
// that the setting keeps velto from, in the search order's first record.
std::string recorded_instead() {
    const auto records = recorded_runtimes(preview_channels_first());
    if (records.empty()) return "the registry records no WebView2 runtime either";
    return fmt::format(
        "the registry records a WebView2 runtime at {} ({}), which is not taken while the setting "
        "names a folder",
        records.front().folder, records.front().place);
}

class Runtime final : public WebviewRuntime, public std::enable_shared_from_this<Runtime> {
public:
    Runtime(std::vector<Road> roads, RuntimeEvents events)
        : roads_(std::move(roads)), events_(std::make_shared<RuntimeEvents>(std::move(events))) {}

    // Starts the first way that takes the request; the error lists why each refused.
    std::expected<void, std::string> start() {
        if (start_next()) return {};
        return std::unexpected(failures_text());
    }

    std::unique_ptr<Webview> attach(HWND window, std::string url, std::vector<std::string> scripts,
                                    WebviewEvents events) override {
        auto impl =
            std::make_shared<WebviewImpl>(window, std::move(url), std::move(scripts), std::move(events), events_);
        if (environment_)
            impl->create(environment_);
        else
            waiting_.push_back(impl);
        return std::make_unique<WebviewHandle>(std::move(impl));
    }

private:
    // Reports once per environment that its browser process ended.
    void watch_browser() {
        auto heard = std::make_shared<bool>(false);
        auto outer = events_->on_browser_exited;
        events_->on_browser_exited = [heard, outer](std::string what) {
            if (*heard || !outer) return;
            *heard = true;
            outer(std::move(what));
        };
    }

    // Starts the next way that takes the request; `again`: the way whose environment just failed
    // is tried once more first (a browser that did not start at once often does the second time,
    // as with the runtime's own loader).
    bool start_next(bool again = false) {
        std::weak_ptr<Runtime> weak = weak_from_this();
        if (again) --next_;
        while (next_ < roads_.size()) {
            retried_ = again;
            again = false;
            const auto& road = roads_[next_++];
            auto done = handler<EnvironmentHandler, HRESULT, ICoreWebView2Environment*>(
                kEnvironmentCompleted, [weak](HRESULT result, ICoreWebView2Environment* environment) {
                    if (auto self = weak.lock()) self->environment_ready(result, environment);
                    return S_OK;
                });
            const HRESULT hr = road.start(done.get());
            if (SUCCEEDED(hr)) return true;
            failures_.push_back(road.name + ": " + hresult_text(hr));
        }
        return false;
    }

    std::string failures_text() const {
        std::string out;
        for (const auto& f : failures_) out += (out.empty() ? "" : "; ") + f;
        return out;
    }

    void environment_ready(HRESULT result, ICoreWebView2Environment* environment) {
        if (FAILED(result) || !environment) {
            const std::string line = fmt::format("{}: the environment did not start: {}", roads_[next_ - 1].name,
                                                 hresult_text(FAILED(result) ? result : E_POINTER));
            failures_.push_back(line);
            if (events_->on_trouble) events_->on_trouble(line);
            // The same way once more, else the next one, if there is one; the windows wait for it.
            if (start_next(!retried_)) return;
            waiting_.clear();
            if (events_->on_lost) events_->on_lost("the WebView2 environment did not start (" + failures_text() + ")");
            return;
        }
        auto waiting = std::move(waiting_);
        waiting_.clear();
        environment_ = ComRef<ICoreWebView2Environment>::share(environment);
        if (events_->on_started) {
            // The runtime's own word on its version as well: the loader's way names no other.
            LPWSTR reported = nullptr;
            std::string version;
            if (SUCCEEDED(environment->get_BrowserVersionString(&reported)) && reported) version = take_text(reported);
            events_->on_started("velto's windows run on " + roads_[next_ - 1].started +
                                (version.empty() ? std::string() : "; it reports version " + version));
        }
        watch_browser();
        for (const auto& w : waiting)
            if (auto impl = w.lock()) impl->create(environment_);
    }

    std::vector<Road> roads_;
    std::size_t next_ = 0;
    bool retried_ = false;  // the way at next_ - 1 has been started a second time
    std::vector<std::string> failures_;
    std::shared_ptr<RuntimeEvents> events_;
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

PagesNoticeWords english_notice_words() {
    PagesNoticeWords w;
    w.missing =
        "velto needs the Microsoft Edge WebView2 Runtime to show its windows, and it is not installed on this PC. "
        "Install it from the link below, then start velto again.";
    w.too_old =
        "velto cannot show its windows: the Microsoft Edge WebView2 Runtime on this PC is version {version}, and velto "
        "needs version {minimum} or newer. Install the current runtime from the link below, then start velto again.";
    w.folder_empty =
        "velto cannot show its windows: it is set to take the Microsoft Edge WebView2 Runtime from the folder "
        "{folder}, and that folder holds no runtime. Put the runtime into that folder, or remove the "
        "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER setting, then start velto again.";
    w.not_started =
        "velto cannot show its windows: the Microsoft Edge WebView2 Runtime {version} is installed on this PC but did "
        "not start. Install the runtime again from the link below, then start velto again.";
    w.stopped =
        "velto's windows stopped showing their pages because the Microsoft Edge WebView2 Runtime stopped working. "
        "Quit velto from its tray icon and start it again. If this comes back, install the runtime again from the "
        "link below.";
    w.window_given_up =
        "One of velto's windows could not show its page, so velto closed it. Open it again from velto's tray icon "
        "and it comes back with its page.";
    w.copy_address = "Copy address";
    w.close = "Close";
    return w;
}

PagesNoticeWords notice_words_or_english(PagesNoticeWords words) {
    const auto english = english_notice_words();
    for (auto [given, own] :
         {std::pair{&words.missing, &english.missing}, std::pair{&words.too_old, &english.too_old},
          std::pair{&words.folder_empty, &english.folder_empty}, std::pair{&words.not_started, &english.not_started},
          std::pair{&words.stopped, &english.stopped}, std::pair{&words.window_given_up, &english.window_given_up},
          std::pair{&words.copy_address, &english.copy_address}, std::pair{&words.close, &english.close}})
        if (given->empty()) *given = *own;
    return words;
}

std::string webview_runtime_notice(const RuntimeTrouble& trouble, const PagesNoticeWords& given) {
    using Kind = RuntimeTrouble::Kind;
    const auto words = notice_words_or_english(given);
    switch (trouble.kind) {
        case Kind::TooOld:
            return fill_notice_mark(fill_notice_mark(words.too_old, "version", trouble.version), "minimum",
                                    kMinimumRuntimeText);
        case Kind::FixedFolderEmpty: return fill_notice_mark(words.folder_empty, "folder", trouble.folder);
        case Kind::DidNotStart: return fill_notice_mark(words.not_started, "version", trouble.version);
        case Kind::Stopped: return words.stopped;
        case Kind::WindowGivenUp: return words.window_given_up;
        case Kind::NotInstalled: break;
    }
    return words.missing;
}

RuntimeTrouble runtime_trouble_at_start() {
    using Kind = RuntimeTrouble::Kind;
    const auto exists = [](const std::filesystem::path& p) {
        return GetFileAttributesW(p.wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    if (const auto fixed = fixed_runtime_folder()) {
        if (!exists(runtime_client_library(fixed->folder)))
            return RuntimeTrouble{Kind::FixedFolderEmpty, {}, to_utf8(fixed->folder.wstring())};
        return RuntimeTrouble{Kind::DidNotStart, {}, {}};
    }
    const auto records = recorded_runtimes();
    if (const auto usable = usable_runtimes(records, exists); !usable.empty())
        return RuntimeTrouble{Kind::DidNotStart, usable.front().version, {}};
    // The newest version recorded anywhere, and whether any is new enough.
    std::optional<RuntimeVersion> newest;
    std::string newest_text;
    const auto consider = [&](const std::string& text) {
        const auto version = parse_runtime_version(text);
        if (version && (!newest || *version > *newest)) {
            newest = version;
            newest_text = text;
        }
    };
    for (const auto& r : records) {
        std::string_view folder = r.folder;
        while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) folder.remove_suffix(1);
        const auto slash = folder.find_last_of("\\/");
        consider(std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1)));
    }
    const auto installed = installed_webview_runtime();
    if (installed) consider(*installed);
    if (newest && *newest < kMinimumRuntimeVersion) return RuntimeTrouble{Kind::TooOld, newest_text, {}};
    if (installed) return RuntimeTrouble{Kind::DidNotStart, *installed, {}};
    return RuntimeTrouble{};
}

bool BrowserEnds::start_again(std::chrono::steady_clock::time_point now) {
    const bool soon = last_ && now - *last_ < span_;
    last_ = now;
    return !soon;
}

std::expected<std::shared_ptr<WebviewRuntime>, std::string> WebviewRuntime::load(const std::filesystem::path& profile,
                                                                                 RuntimeEvents events) {
    std::vector<Road> roads;
    std::vector<std::string> skipped;
    const auto exists = [](const std::filesystem::path& p) {
        return GetFileAttributesW(p.wstring().c_str()) != INVALID_FILE_ATTRIBUTES;
    };
    std::vector<std::string> notes;
    if (const auto fixed = fixed_runtime_folder()) {
        // The folder a setting names is the only runtime taken (as the runtime's own loader does).
        const std::string folder = to_utf8(fixed->folder.wstring());
        if (fixed->relative)
            notes.push_back(fmt::format("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER \"{}\" is taken from velto's folder: {}",
                                        fixed->setting, folder));
        const auto library = runtime_client_library(fixed->folder);
        if (exists(library))
            roads.push_back(client_road(RuntimeClient{library,
                                                      "of a fixed folder",
                                                      RuntimeKind::FixedFolder,
                                                      "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER " + folder,
                                                      {}},
                                        profile));
        else
            skipped.push_back("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER: " + to_utf8(library.wstring()) + " is not there; " +
                              recorded_instead());
    } else {
        const bool preview_first = preview_channels_first();
        if (preview_first) notes.push_back("the preview channels are searched first, as the environment asks");
        for (const auto& client : usable_runtimes(recorded_runtimes(preview_first), exists, &skipped))
            roads.push_back(client_road(client, profile));
    }
    // The loader beside velto.exe, when there is one: only the program's own folder, so that a
    // loader planted in the working folder is never taken.
    std::string loader_missing;
    if (HMODULE loader = LoadLibraryExW(kLoaderDll, nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR)) {
        auto create = reinterpret_cast<CreateEnvironment>(
            reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
        if (create)
            roads.push_back(
                Road{"the WebView2 loader beside velto.exe",
                     [create, profile](EnvironmentHandler* done) {
                         return create(nullptr, profile.wstring().c_str(), nullptr, done);
                     },
                     "the runtime the WebView2 loader beside velto.exe found (" + module_path(loader) + ")"});
        else
            loader_missing = "the WebView2 loader beside velto.exe has no CreateCoreWebView2EnvironmentWithOptions";
    } else {
        loader_missing = fmt::format("the WebView2 loader (WebView2Loader.dll) is not beside velto.exe ({})",
                                     system_error_text(GetLastError()));
    }
    if (events.on_note)
        for (const auto& n : notes) events.on_note(n);
    if (events.on_trouble)
        for (const auto& s : skipped) events.on_trouble("WebView2 runtime left out: " + s);
    if (roads.empty()) {
        const auto installed = installed_webview_runtime();
        std::string why = skipped.empty() ? std::string("the registry records no WebView2 runtime")
                                          : "no recorded WebView2 runtime is usable (" +
                                                [&] {
                                                    std::string all;
                                                    for (const auto& s : skipped) all += (all.empty() ? "" : "; ") + s;
                                                    return all;
                                                }() +
                                                ")";
        // "None is installed" only when the registry records none at all: a start with a fixed
        // folder names the recorded runtime it did not take.
        const std::string tail = installed ? "; the WebView2 runtime " + *installed + " is installed"
                                 : recorded_runtimes(preview_channels_first()).empty()
                                     ? std::string("; no WebView2 runtime is installed")
                                     : std::string();
        return std::unexpected(fmt::format("{}, and {}{}", why, loader_missing, tail));
    }
    auto runtime = std::make_shared<Runtime>(std::move(roads), std::move(events));
    if (auto started = runtime->start(); !started)
        return std::unexpected("The WebView2 runtime could not be started: " + started.error());
    return runtime;
}

}  // namespace velto::platform
