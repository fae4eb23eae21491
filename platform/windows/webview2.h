/*
 * Gives the compiler the vtable layouts of a COM library, so that each call lands on the right
 * function pointer. Control starts at one of the two entry-point types at the end, whose
 * completion handler receives an environment; the environment makes a controller in the same
 * asynchronous way, and the controller hands out the webview. From there the caller subscribes
 * handlers, navigates and exchanges JSON with the page. Later abilities sit on derived interfaces,
 * reached through QueryInterface with the identifiers below. Handlers and the options object are
 * implemented on the program's side and called by the runtime.
 */
#pragma once
// The WebView2 interfaces the webview shell uses, declared from the runtime's published binary
// interface (its SDK is not part of this build): every method slot of each interface in its order,
// the few that are called typed, the rest kept as placeholders so that the slots keep their places.
// The runtime is reached through the loader DLL, found at run time (webview_host.h). Interfaces of
// the runtime's objects are released through their reference counts, never deleted.
#include <windows.h>
#include <objidl.h>

#include <cstdint>

namespace velto::platform::webview2 {

using Token = std::int64_t;  // EventRegistrationToken

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
inline constexpr int kAllResources = 0;
// COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES
inline constexpr int kCookiesKind = 64;
// COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
inline constexpr int kProgrammaticFocus = 0;

// Declared ahead because the interfaces refer to each other in a circle: the environment takes a
// handler whose Invoke takes a controller, and the controller returns the webview. A pointer needs
// only the name.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Placeholder methods: each stands for one slot that is never called. Pure here; an implementation
// of the interfaces (a test double) defines VELTO_UNUSED_SLOT_BODY to give them all one body.
#ifndef VELTO_UNUSED_SLOT_BODY
#define VELTO_UNUSED_SLOT_BODY = 0
#endif
// The name is pasted on, so VELTO_UNUSED_SLOT(get_Settings) declares unused_get_Settings. Names
// must differ along a whole inheritance chain: a repeated one would override the inherited slot
// instead of adding a new one, and every later slot would move up by one. The placeholder has no
// parameters, so it can't be called in place of the real method; to use a slot, put the full
// signature on the same line position. A replacement body has to be defined before this header is
// first included.
#define VELTO_UNUSED_SLOT(n) virtual HRESULT STDMETHODCALLTYPE unused_##n() VELTO_UNUSED_SLOT_BODY

// Receives the outcome of either entry point. The environment is usable only when result is a
// success code, and a handler that wants it after Invoke returns must AddRef it, as COM asks for
// any interface passed in.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};
// Second asynchronous step: the controller made for the parent window arrives here. It has to be
// kept referenced by the handler, since the controller is what owns the webview's place in the
// window.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};
// The id names the added script for a later removal. The removal method is a placeholder in this
// header, so here the useful part is result, which tells whether the script was registered.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};
// The script's value arrives as JSON text, not as a plain string: a script that evaluates to the
// string ok yields "ok" with its quotes, and one that yields undefined gives null. The text
// belongs to the runtime and must be copied if it is needed after Invoke.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR json) = 0;
};

// One message posted by the page.
struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // The URI of the document that sent the message, which lets a handler tell its own pages from
    // foreign ones before acting on the content. As with the other LPWSTR* getters of the
    // runtime's objects, the caller frees the text with CoTaskMemFree.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    // Works for any posted value, because the runtime converts it to JSON; a posted string
    // therefore comes with quotes and escapes.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
    VELTO_UNUSED_SLOT(TryGetWebMessageAsString);
};
// Counterpart of PostWebMessageAsJson: that method sends to the page, this handler hears from it.
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2HttpRequestHeaders;
// Describes a navigation that has not happened yet, so the handler can still stop it.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    VELTO_UNUSED_SLOT(get_IsUserInitiated);
    VELTO_UNUSED_SLOT(get_IsRedirected);
    VELTO_UNUSED_SLOT(get_RequestHeaders);
    VELTO_UNUSED_SLOT(get_Cancel);
    // Takes effect only if it is set during the event: there is no deferral among these methods,
    // so the decision can't be put off until after Invoke returns.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    VELTO_UNUSED_SLOT(get_NavigationId);
};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
// Raised when the page asks for another window, for example through window.open or a link with a
// _blank target.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    VELTO_UNUSED_SLOT(put_NewWindow);
    VELTO_UNUSED_SLOT(get_NewWindow);
    // TRUE keeps the runtime from opening its own popup window. The handler can then treat get_Uri
    // as it likes, without giving a replacement webview.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    VELTO_UNUSED_SLOT(get_Handled);
    VELTO_UNUSED_SLOT(get_IsUserInitiated);
    VELTO_UNUSED_SLOT(GetDeferral);
    VELTO_UNUSED_SLOT(get_WindowFeatures);
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
// The event itself carries no title. The handler asks the sender through get_DocumentTitle, and
// args needs no type beyond IUnknown.
struct ICoreWebView2DocumentTitleChangedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// COREWEBVIEW2_PROCESS_FAILED_KIND: which of the runtime's processes failed.
enum class ProcessFailedKind : int {
    // The browser process serves the whole environment, so after its exit the webview objects are
    // dead and have to be created again.
    BrowserExited = 0,
    // Only the page's renderer is gone; the webview object survives and Reload can bring the page
    // back.
    RenderExited = 1,
    // The renderer still exists but does not react, and the runtime may report this again while
    // the state lasts.
    RenderUnresponsive = 2,
    // 3 and on: a frame's renderer, a utility, sandbox helper, GPU or plug-in process.
};
struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    // Fills an int-sized enum. A value without an enumerator above is still valid to hold, because
    // the enum has a fixed underlying type, so a switch on it needs a default branch.
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(ProcessFailedKind* kind) = 0;
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// COREWEBVIEW2_COOKIE_SAME_SITE_KIND
enum class SameSiteKind : int { None = 0, Lax = 1, Strict = 2 };

// A cookie being prepared. The setters change only this object; the webview's cookie store sees
// the result when it is passed to AddOrUpdateCookie.
struct ICoreWebView2Cookie : IUnknown {
    VELTO_UNUSED_SLOT(get_Name);
    VELTO_UNUSED_SLOT(get_Value);
    VELTO_UNUSED_SLOT(put_Value);
    VELTO_UNUSED_SLOT(get_Domain);
    VELTO_UNUSED_SLOT(get_Path);
    VELTO_UNUSED_SLOT(get_Expires);
    // Seconds since 1 January 1970 UTC, as a double: 86400 is the start of 2 January 1970. A
    // cookie whose expiry is not set is a session cookie and ends with the browser session.
    virtual HRESULT STDMETHODCALLTYPE put_Expires(double unix_seconds) = 0;
    VELTO_UNUSED_SLOT(get_IsHttpOnly);
    // TRUE hides the cookie from page scripts; it is still sent with requests.
    virtual HRESULT STDMETHODCALLTYPE put_IsHttpOnly(BOOL http_only) = 0;
    VELTO_UNUSED_SLOT(get_SameSite);
    virtual HRESULT STDMETHODCALLTYPE put_SameSite(SameSiteKind kind) = 0;
    VELTO_UNUSED_SLOT(get_IsSecure);
    // TRUE limits the cookie to secure connections. Browsers also demand it for a cookie with
    // SameSiteKind::None.
    virtual HRESULT STDMETHODCALLTYPE put_IsSecure(BOOL secure) = 0;
    VELTO_UNUSED_SLOT(get_IsSession);
};
// Works in two steps: CreateCookie makes a detached object from name, value, domain and path, and
// AddOrUpdateCookie stores it. A stored cookie with the same name, domain and path is replaced.
struct ICoreWebView2CookieManager : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateCookie(LPCWSTR name, LPCWSTR value, LPCWSTR domain, LPCWSTR path,
                                                   ICoreWebView2Cookie** cookie) = 0;
    VELTO_UNUSED_SLOT(CopyCookie);
    VELTO_UNUSED_SLOT(GetCookies);
    virtual HRESULT STDMETHODCALLTYPE AddOrUpdateCookie(ICoreWebView2Cookie* cookie) = 0;
    VELTO_UNUSED_SLOT(DeleteCookie);
    VELTO_UNUSED_SLOT(DeleteCookies);
    VELTO_UNUSED_SLOT(DeleteCookiesWithDomainAndPath);
    VELTO_UNUSED_SLOT(DeleteAllCookies);
};

// Fires for failed navigations too. With args typed as plain IUnknown, success and error status
// can't be read through this declaration, so the event only says that loading has ended.
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
// Raised when page script calls window.close. The runtime does not close the host window by
// itself; that is left to the handler.
struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// Keeps an event open after its handler has returned. Complete has to be called once the answer is
// set, or the request it belongs to stays pending.
struct ICoreWebView2Deferral : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// The request as the page made it, readable while its event is being handled or deferred.
struct ICoreWebView2WebResourceRequest : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    VELTO_UNUSED_SLOT(put_Uri);
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    VELTO_UNUSED_SLOT(put_Method);
    // The request body as a stream, with a reference that the caller must release.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    VELTO_UNUSED_SLOT(put_Content);
    VELTO_UNUSED_SLOT(get_Headers);
};
// Made by the environment and handed back whole: none of its methods is called.
struct ICoreWebView2WebResourceResponse : IUnknown {
    VELTO_UNUSED_SLOT(get_Content);
    VELTO_UNUSED_SLOT(put_Content);
    VELTO_UNUSED_SLOT(get_Headers);
    VELTO_UNUSED_SLOT(get_StatusCode);
    VELTO_UNUSED_SLOT(put_StatusCode);
    VELTO_UNUSED_SLOT(get_ReasonPhrase);
    VELTO_UNUSED_SLOT(put_ReasonPhrase);
};
// Lets the program answer a request itself: read it through get_Request, build a response with the
// environment's CreateWebResourceResponse, then hand that to put_Response. If no response is set,
// the request goes on to the network as usual.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    VELTO_UNUSED_SLOT(get_Response);
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    // For an answer that is not ready within Invoke. The order is GetDeferral, return from Invoke,
    // put_Response, then Complete; a response set after Complete comes too late.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    VELTO_UNUSED_SLOT(get_ResourceContext);
};
// Called only for requests that match a filter added with AddWebResourceRequestedFilter;
// subscribing alone brings no events.
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};

// The options handed to the runtime's own entry point. The runtime asks for the version it must be
// compatible with; the other properties keep the runtime's defaults.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // All eight methods are typed, without placeholders, because here the runtime is the caller
    // and the program supplies the object. A text returned from a getter must be allocated with
    // CoTaskMemAlloc, since the receiver frees it.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    // A version text such as 100.0.1000.0, compared with the runtime's own to decide whether it is
    // new enough.
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Source of controllers and of response objects; every controller made from one environment shares
// its user-data folder.
struct ICoreWebView2Environment : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // The headers are one text with the lines separated by CRLF. The content stream supplies the
    // body, and the response does nothing until it is passed to put_Response.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                                LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;
    // The runtime's own version, as it reports it (a text the caller frees with CoTaskMemFree).
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;
    VELTO_UNUSED_SLOT(add_NewBrowserVersionAvailable);
    VELTO_UNUSED_SLOT(remove_NewBrowserVersionAvailable);
};

// Ties the webview to a parent window: size, visibility, focus and lifetime are handled here,
// while the page itself is handled through ICoreWebView2.
struct ICoreWebView2Controller : IUnknown {
    VELTO_UNUSED_SLOT(get_IsVisible);
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
    VELTO_UNUSED_SLOT(get_Bounds);
    // Pixels in the parent's client area, passed by value. The webview does not follow its
    // parent's size, so this has to be called again after each resize.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    VELTO_UNUSED_SLOT(get_ZoomFactor);
    VELTO_UNUSED_SLOT(put_ZoomFactor);
    VELTO_UNUSED_SLOT(add_ZoomFactorChanged);
    VELTO_UNUSED_SLOT(remove_ZoomFactorChanged);
    VELTO_UNUSED_SLOT(SetBoundsAndZoomFactor);
    // Takes one of the move-focus reasons; kProgrammaticFocus puts the focus into the page without
    // treating it as a Tab step forwards or backwards.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
    VELTO_UNUSED_SLOT(add_MoveFocusRequested);
    VELTO_UNUSED_SLOT(remove_MoveFocusRequested);
    VELTO_UNUSED_SLOT(add_GotFocus);
    VELTO_UNUSED_SLOT(remove_GotFocus);
    VELTO_UNUSED_SLOT(add_LostFocus);
    VELTO_UNUSED_SLOT(remove_LostFocus);
    VELTO_UNUSED_SLOT(add_AcceleratorKeyPressed);
    VELTO_UNUSED_SLOT(remove_AcceleratorKeyPressed);
    VELTO_UNUSED_SLOT(get_ParentWindow);
    VELTO_UNUSED_SLOT(put_ParentWindow);
    // To be called when the parent window moves, so that popups the runtime places itself, such as
    // drop-down lists, appear in the right spot.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Shuts the webview down and ends its events. Dropping references is not a substitute, as the
    // runtime may hold some of its own.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // Returns a reference that the caller releases. Later interface versions are queried from this
    // pointer.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// The page's background where it draws nothing; alpha 0 lets the window below show through.
struct COREWEBVIEW2_COLOR {
    // The order alpha, red, green, blue is part of the binary interface, since the four bytes are
    // passed by value: opaque red is {255, 255, 0, 0}. Swapping fields would compile and give
    // wrong colours.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// Inherits the whole controller vtable, so its own slots come after get_CoreWebView2. A pointer to
// the base must be converted with QueryInterface and kICoreWebView2Controller2, not with a cast,
// because an older runtime may not offer it.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    VELTO_UNUSED_SLOT(get_DefaultBackgroundColor);
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR colour) = 0;
};

// The page side of a webview. IUnknown takes slots 0 to 2, so get_Settings is slot 3, get_Source 4
// and Navigate 5; the last one here, remove_WindowCloseRequested, is slot 60. Each derived version
// continues from there, so one line added, dropped or moved here shifts the slots of every version
// below.
struct ICoreWebView2 : IUnknown {
    VELTO_UNUSED_SLOT(get_Settings);
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    // Only starts the navigation. A success code means that the URI was accepted; the end of
    // loading is reported by the NavigationCompleted event.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    VELTO_UNUSED_SLOT(NavigateToString);
    // The pattern of all add_ methods: the runtime takes its own reference to the handler and
    // writes a token that identifies the subscription. The matching remove_ methods are
    // placeholders, so a handler stays subscribed while the webview lives and whatever it refers
    // to must last as long or be checked.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             Token* token) = 0;
    VELTO_UNUSED_SLOT(remove_NavigationStarting);
    VELTO_UNUSED_SLOT(add_ContentLoading);
    VELTO_UNUSED_SLOT(remove_ContentLoading);
    VELTO_UNUSED_SLOT(add_SourceChanged);
    VELTO_UNUSED_SLOT(remove_SourceChanged);
    VELTO_UNUSED_SLOT(add_HistoryChanged);
    VELTO_UNUSED_SLOT(remove_HistoryChanged);
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                              Token* token) = 0;
    VELTO_UNUSED_SLOT(remove_NavigationCompleted);
    VELTO_UNUSED_SLOT(add_FrameNavigationStarting);
    VELTO_UNUSED_SLOT(remove_FrameNavigationStarting);
    VELTO_UNUSED_SLOT(add_FrameNavigationCompleted);
    VELTO_UNUSED_SLOT(remove_FrameNavigationCompleted);
    VELTO_UNUSED_SLOT(add_ScriptDialogOpening);
    VELTO_UNUSED_SLOT(remove_ScriptDialogOpening);
    VELTO_UNUSED_SLOT(add_PermissionRequested);
    VELTO_UNUSED_SLOT(remove_PermissionRequested);
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        Token* token) = 0;
    VELTO_UNUSED_SLOT(remove_ProcessFailed);
    // The script runs in documents created after the registration, before their own scripts, and
    // not in the one already loaded. Wait for the completion handler before Navigate if the first
    // page needs it.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    VELTO_UNUSED_SLOT(RemoveScriptToExecuteOnDocumentCreated);
    // Runs in the document that is current at the time of the call; unlike the script registered
    // above, it is not repeated after a navigation.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                                    ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    VELTO_UNUSED_SLOT(CapturePreview);
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // The text must be valid JSON, or the call fails. The page receives the parsed value as the
    // data of a message event.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
    VELTO_UNUSED_SLOT(PostWebMessageAsString);
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             Token* token) = 0;
    VELTO_UNUSED_SLOT(remove_WebMessageReceived);
    VELTO_UNUSED_SLOT(CallDevToolsProtocolMethod);
    VELTO_UNUSED_SLOT(get_BrowserProcessId);
    VELTO_UNUSED_SLOT(get_CanGoBack);
    VELTO_UNUSED_SLOT(get_CanGoForward);
    VELTO_UNUSED_SLOT(GoBack);
    VELTO_UNUSED_SLOT(GoForward);
    VELTO_UNUSED_SLOT(GetDevToolsProtocolEventReceiver);
    VELTO_UNUSED_SLOT(Stop);
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             Token* token) = 0;
    VELTO_UNUSED_SLOT(remove_NewWindowRequested);
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* handler,
                                                               Token* token) = 0;
    VELTO_UNUSED_SLOT(remove_DocumentTitleChanged);
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    VELTO_UNUSED_SLOT(AddHostObjectToScript);
    VELTO_UNUSED_SLOT(RemoveHostObjectFromScript);
    VELTO_UNUSED_SLOT(OpenDevToolsWindow);
    VELTO_UNUSED_SLOT(add_ContainsFullScreenElementChanged);
    VELTO_UNUSED_SLOT(remove_ContainsFullScreenElementChanged);
    VELTO_UNUSED_SLOT(get_ContainsFullScreenElement);
    // Needs AddWebResourceRequestedFilter as well; together they decide which requests reach the
    // handler.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               Token* token) = 0;
    VELTO_UNUSED_SLOT(remove_WebResourceRequested);
    // The URI may hold wildcards, * for any run of characters and ? for one. With kAllResources as
    // context, the filter applies to documents, scripts, images and the rest alike.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) = 0;
    VELTO_UNUSED_SLOT(RemoveWebResourceRequestedFilter);
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                               Token* token) = 0;
    VELTO_UNUSED_SLOT(remove_WindowCloseRequested);
};

// The second version of the webview: its cookie manager.
struct ICoreWebView2_2 : ICoreWebView2 {
    VELTO_UNUSED_SLOT(add_WebResourceResponseReceived);
    VELTO_UNUSED_SLOT(remove_WebResourceResponseReceived);
    VELTO_UNUSED_SLOT(NavigateWithWebResourceRequest);
    VELTO_UNUSED_SLOT(add_DOMContentLoaded);
    VELTO_UNUSED_SLOT(remove_DOMContentLoaded);
    // Slot 66: the base ends at 60 and five placeholders stand between. The manager comes back
    // with a reference to release.
    virtual HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager** manager) = 0;
    VELTO_UNUSED_SLOT(get_Environment);
};

// The profile of a webview: what its user-data folder keeps (cookies, site storage, caches).
struct ICoreWebView2ClearBrowsingDataCompletedHandler : IUnknown {
    // Reports only an outcome, as clearing has no other result. Until it is called, the data may
    // still be there.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error) = 0;
};
// All seven own methods are placeholders; the interface is needed as the type get_Profile returns
// and as the base that puts ClearBrowsingData in slot 10.
struct ICoreWebView2Profile : IUnknown {
    VELTO_UNUSED_SLOT(get_ProfileName);
    VELTO_UNUSED_SLOT(get_IsInPrivateModeEnabled);
    VELTO_UNUSED_SLOT(get_ProfilePath);
    VELTO_UNUSED_SLOT(get_DefaultDownloadFolderPath);
    VELTO_UNUSED_SLOT(put_DefaultDownloadFolderPath);
    VELTO_UNUSED_SLOT(get_PreferredColorScheme);
    VELTO_UNUSED_SLOT(put_PreferredColorScheme);
};
struct ICoreWebView2Profile2 : ICoreWebView2Profile {
    // The kinds are bit flags that can be joined with |; kCookiesKind alone, 64, leaves caches and
    // other site storage in place.
    virtual HRESULT STDMETHODCALLTYPE ClearBrowsingData(int kinds,
                                                        ICoreWebView2ClearBrowsingDataCompletedHandler* handler) = 0;
    VELTO_UNUSED_SLOT(ClearBrowsingDataInTimeRange);
    // Clears every kind of data in the profile, so it takes no kinds argument.
    virtual HRESULT STDMETHODCALLTYPE ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* handler) = 0;
};

// A download the webview is about to start or has started.
// COREWEBVIEW2_DOWNLOAD_STATE
enum class DownloadState : int { InProgress = 0, Interrupted = 1, Completed = 2 };

// Declared ahead because the handler names the operation as sender, and the operation takes the
// handler.
struct ICoreWebView2DownloadOperation;
// The new state is not in args: the handler reads it from the sender with get_State.
struct ICoreWebView2StateChangedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender, IUnknown* args) = 0;
};
// A running download, which lives on after the DownloadStarting event. Keep a reference to it as
// long as state changes matter.
struct ICoreWebView2DownloadOperation : IUnknown {
    VELTO_UNUSED_SLOT(add_BytesReceivedChanged);
    VELTO_UNUSED_SLOT(remove_BytesReceivedChanged);
    VELTO_UNUSED_SLOT(add_EstimatedEndTimeChanged);
    VELTO_UNUSED_SLOT(remove_EstimatedEndTimeChanged);
    virtual HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* handler,
                                                       Token* token) = 0;
    VELTO_UNUSED_SLOT(remove_StateChanged);
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    VELTO_UNUSED_SLOT(get_ContentDisposition);
    VELTO_UNUSED_SLOT(get_MimeType);
    VELTO_UNUSED_SLOT(get_TotalBytesToReceive);
    VELTO_UNUSED_SLOT(get_BytesReceived);
    VELTO_UNUSED_SLOT(get_EstimatedEndTime);
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
    // Interrupted covers failure and cancellation alike; the reason is behind a placeholder.
    // Completed means that the file at get_ResultFilePath is whole.
    virtual HRESULT STDMETHODCALLTYPE get_State(DownloadState* state) = 0;
    VELTO_UNUSED_SLOT(get_InterruptReason);
    VELTO_UNUSED_SLOT(Cancel);
    VELTO_UNUSED_SLOT(Pause);
    VELTO_UNUSED_SLOT(Resume);
    VELTO_UNUSED_SLOT(get_CanResume);
};
// The decisions about a download before it begins; the operation it returns is the way to follow
// it afterwards.
struct ICoreWebView2DownloadStartingEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** operation) = 0;
    VELTO_UNUSED_SLOT(get_Cancel);
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) = 0;
    // Expects a full path including the file name; the one from get_ResultFilePath is the
    // runtime's proposal.
    virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) = 0;
    VELTO_UNUSED_SLOT(get_Handled);
    // TRUE hides the runtime's own download dialog but lets the download go on; put_Cancel is what
    // stops it.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    VELTO_UNUSED_SLOT(GetDeferral);
};
struct ICoreWebView2DownloadStartingEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2DownloadStartingEventArgs* args) = 0;
};

// The fourth version of the webview: its downloads. The third version adds the first slots.
struct ICoreWebView2_4 : ICoreWebView2_2 {
    // ICoreWebView2_3
    VELTO_UNUSED_SLOT(TrySuspend);
    VELTO_UNUSED_SLOT(Resume);
    VELTO_UNUSED_SLOT(get_IsSuspended);
    VELTO_UNUSED_SLOT(SetVirtualHostNameToFolderMapping);
    VELTO_UNUSED_SLOT(ClearVirtualHostNameToFolderMapping);
    // ICoreWebView2_4
    VELTO_UNUSED_SLOT(add_FrameCreated);
    VELTO_UNUSED_SLOT(remove_FrameCreated);
    // Slot 75: the second version ends at 67, the third fills 68 to 72, and the two FrameCreated
    // slots take 73 and 74.
    virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler,
                                                           Token* token) = 0;
    VELTO_UNUSED_SLOT(remove_DownloadStarting);
};

// The thirteenth version of the webview: its profile. The versions between add these slots.
struct ICoreWebView2_13 : ICoreWebView2_4 {
    // ICoreWebView2_5
    VELTO_UNUSED_SLOT(add_ClientCertificateRequested);
    VELTO_UNUSED_SLOT(remove_ClientCertificateRequested);
    // ICoreWebView2_6
    VELTO_UNUSED_SLOT(OpenTaskManagerWindow);
    // ICoreWebView2_7
    VELTO_UNUSED_SLOT(PrintToPdf);
    // ICoreWebView2_8
    VELTO_UNUSED_SLOT(add_IsMutedChanged);
    VELTO_UNUSED_SLOT(remove_IsMutedChanged);
    VELTO_UNUSED_SLOT(get_IsMuted);
    VELTO_UNUSED_SLOT(put_IsMuted);
    VELTO_UNUSED_SLOT(add_IsDocumentPlayingAudioChanged);
    VELTO_UNUSED_SLOT(remove_IsDocumentPlayingAudioChanged);
    VELTO_UNUSED_SLOT(get_IsDocumentPlayingAudio);
    // ICoreWebView2_9
    VELTO_UNUSED_SLOT(add_IsDefaultDownloadDialogOpenChanged);
    VELTO_UNUSED_SLOT(remove_IsDefaultDownloadDialogOpenChanged);
    VELTO_UNUSED_SLOT(get_IsDefaultDownloadDialogOpen);
    VELTO_UNUSED_SLOT(OpenDefaultDownloadDialog);
    VELTO_UNUSED_SLOT(CloseDefaultDownloadDialog);
    VELTO_UNUSED_SLOT(get_DefaultDownloadDialogCornerAlignment);
    VELTO_UNUSED_SLOT(put_DefaultDownloadDialogCornerAlignment);
    VELTO_UNUSED_SLOT(get_DefaultDownloadDialogMargin);
    VELTO_UNUSED_SLOT(put_DefaultDownloadDialogMargin);
    // ICoreWebView2_10
    VELTO_UNUSED_SLOT(add_BasicAuthenticationRequested);
    VELTO_UNUSED_SLOT(remove_BasicAuthenticationRequested);
    // ICoreWebView2_11
    VELTO_UNUSED_SLOT(CallDevToolsProtocolMethodForSession);
    VELTO_UNUSED_SLOT(add_ContextMenuRequested);
    VELTO_UNUSED_SLOT(remove_ContextMenuRequested);
    // ICoreWebView2_12
    VELTO_UNUSED_SLOT(add_StatusBarTextChanged);
    VELTO_UNUSED_SLOT(remove_StatusBarTextChanged);
    VELTO_UNUSED_SLOT(get_StatusBarText);
    // ICoreWebView2_13
    virtual HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** profile) = 0;
};

#undef VELTO_UNUSED_SLOT
#undef VELTO_UNUSED_SLOT_BODY
#pragma GCC diagnostic pop

// Each interface's identifier, as published.
inline constexpr GUID kICoreWebView2{0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
// Passed to QueryInterface on a controller. An identifier and its struct form a pair: the call
// succeeds by identifier alone, so pairing one with another struct would send calls to wrong
// slots.
inline constexpr GUID kICoreWebView2Controller2{
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
// Identifiers of handler interfaces serve the opposite direction: the program's handler object
// compares them in its own QueryInterface and answers for its own one and for IUnknown.
inline constexpr GUID kEnvironmentCompleted{
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID kControllerCompleted{
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID kAddScriptCompleted{0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr GUID kExecuteScriptCompleted{
    0x49511172, 0xcc67, 0x4bca, {0x99, 0x23, 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc}};
inline constexpr GUID kWebMessageReceived{0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID kNavigationCompleted{
    0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
inline constexpr GUID kWindowCloseRequested{
    0x5c19e9e0, 0x092f, 0x486b, {0xaf, 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39}};
inline constexpr GUID kWebResourceRequested{
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};

// Asking for this one gives the cookie manager as well, since the struct derives from the second
// version.
inline constexpr GUID kICoreWebView2_4{0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
inline constexpr GUID kDownloadStarting{0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
inline constexpr GUID kDownloadStateChanged{
    0x81336594, 0x7ede, 0x4ba9, {0xbf, 0x71, 0xac, 0xf0, 0xa9, 0x5b, 0x58, 0xdd}};
// An older runtime answers E_NOINTERFACE, so a caller has to cope without a profile.
inline constexpr GUID kICoreWebView2_13{0xf75f09a8, 0x667e, 0x4983, {0x88, 0xd6, 0xc8, 0x77, 0x3f, 0x31, 0x5e, 0x84}};
// get_Profile returns the base profile; this identifier leads from it to the clearing methods.
inline constexpr GUID kICoreWebView2Profile2{
    0xfa740d4b, 0x5eae, 0x4344, {0xa8, 0xad, 0x74, 0xbe, 0x31, 0x92, 0x53, 0x97}};
inline constexpr GUID kClearBrowsingDataCompleted{
    0xe9710a06, 0x1d1d, 0x49b2, {0x82, 0x34, 0x22, 0x6f, 0x35, 0x84, 0x6a, 0xe5}};
inline constexpr GUID kICoreWebView2_2{0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
inline constexpr GUID kNavigationStarting{0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID kNewWindowRequested{0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID kDocumentTitleChanged{
    0xf5f2b923, 0x953e, 0x4042, {0x9f, 0x95, 0xf3, 0xa1, 0x18, 0xe1, 0xaf, 0xd4}};
inline constexpr GUID kProcessFailed{0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};

// The program's options object must answer to this identifier, because both entry points take it
// as a bare IUnknown and the runtime queries for the real interface.
inline constexpr GUID kICoreWebView2EnvironmentOptions{
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

// The runtime's own entry point in its client library, CreateWebViewEnvironmentWithOptionsInternal:
// the first argument is true, the second says how the runtime was found (0 installed, 1 a fixed
// folder), the options must answer get_TargetCompatibleBrowserVersion.
using CreateEnvironmentInternal =
    HRESULT(STDAPICALLTYPE*)(bool check_running, int runtime_kind, PCWSTR user_data_folder, IUnknown* options,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

// The loader's entry point, CreateCoreWebView2EnvironmentWithOptions (options: none).
using CreateEnvironment = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder, PCWSTR user_data_folder, IUnknown* options,
                                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

}  // namespace velto::platform::webview2
