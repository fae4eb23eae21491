#include "platform/app_shell.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace velto::platform {

std::vector<std::string> DeepLinks::current() const {
    std::lock_guard lk(mu_);
    return current_;
}

void DeepLinks::announce(App& app, std::vector<std::string> urls) {
    std::vector<std::function<void(App&, const std::vector<std::string>&)>> listeners;
    {
        std::lock_guard lk(mu_);
        current_ = urls;
        listeners = listeners_;
    }
    for (auto& l : listeners) l(app, urls);
}

void DeepLinks::listen(std::function<void(App&, const std::vector<std::string>&)> listener) {
    std::lock_guard lk(mu_);
    listeners_.push_back(std::move(listener));
}

void PageEvents::listen(std::string event, PageEventHandler handler) {
    std::lock_guard lk(mu_);
    handlers_.emplace_back(std::move(event), std::move(handler));
}

bool PageEvents::deliver(App& app, const std::string& label, const std::string& event, const std::string& payload) {
    std::vector<PageEventHandler> chosen;
    {
        std::lock_guard lk(mu_);
        for (const auto& [name, handler] : handlers_)
            if (name == event) chosen.push_back(handler);
    }
    for (const auto& handler : chosen) handler(app, label, payload);
    return !chosen.empty();
}

std::string not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }
std::string not_allowed_text(std::string_view command) { return fmt::format("Command {} not allowed by ACL", command); }

namespace {

// The addresses the opener's default scope lets a page open: the web, mail and telephone.
bool opener_may_open(std::string_view url) {
    // The scheme, ASCII case ignored, and something after it.
    auto starts = [&](std::string_view prefix) {
        if (url.size() <= prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(url[i])) != prefix[i]) return false;
        return true;
    };
    for (unsigned char c : url)
        if (c <= 0x20 || c == 0x7f) return false;
    return starts("http://") || starts("https://") || starts("mailto:") || starts("tel:");
}

}  // namespace

std::optional<InvokeResult> opener_command(App& app, const InvokeRequest& call, const OpenerCheck& may_open) {
    if (call.command != "plugin:opener|open_url") return std::nullopt;
    if (!may_open || !may_open(app, call)) return std::unexpected(not_allowed_text(call.command));
    const auto url = call.args.is_object() ? call.args.find("url") : call.args.end();
    if (url == call.args.end() || !url->is_string())
        return std::unexpected(std::string("invalid args `url` for command `open_url`: a text is needed"));
    const auto text = url->get<std::string>();
    if (!opener_may_open(text)) return std::unexpected(fmt::format("Not allowed to open url {}", text));
    if (auto opened = app.open_url(text); !opened) return std::unexpected(opened.error());
    return Json(nullptr);
}

namespace {
std::atomic<bool> g_dev_shell_asked{false};
}  // namespace

std::vector<std::string> take_shell_arguments(std::vector<std::string> args) {
    const auto taken = std::remove(args.begin(), args.end(), kDevShellArgument);
    if (taken != args.end()) g_dev_shell_asked = true;
    args.erase(taken, args.end());
    return args;
}

bool dev_shell_asked() { return g_dev_shell_asked.load(); }

void StateRegistry::missing(const char* type) {
    std::fprintf(stderr, "state not managed for the type %s\n", type);
    std::abort();
}

Builder& Builder::single_instance(SecondStartHook hook) {
    registrations_.push_back("single-instance");
    parts_.single_instance = true;
    parts_.second_start = std::move(hook);
    return *this;
}
Builder& Builder::uri_scheme(std::string scheme, SchemeHandler handler) {
    registrations_.push_back("uri-scheme:" + scheme);
    parts_.schemes[std::move(scheme)] = std::move(handler);
    return *this;
}
Builder& Builder::own_pages(OwnPages pages) {
    registrations_.push_back("own-pages");
    parts_.own_pages = std::move(pages);
    return *this;
}
Builder& Builder::deep_links() {
    registrations_.push_back("deep-links");
    parts_.deep_links = true;
    return *this;
}
Builder& Builder::opener(std::string page_script, OpenerCheck may_open) {
    registrations_.push_back("opener");
    parts_.opener = true;
    parts_.may_open = std::move(may_open);
    parts_.page_scripts.push_back(std::move(page_script));
    return *this;
}
Builder& Builder::notifications(std::string page_script) {
    registrations_.push_back("notifications");
    parts_.page_scripts.push_back(std::move(page_script));
    return *this;
}
Builder& Builder::updater() {
    registrations_.push_back("updater");
    parts_.updater = true;
    return *this;
}
Builder& Builder::access_check(AccessCheck check) {
    registrations_.push_back("access-check");
    parts_.access = std::move(check);
    return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
    registrations_.push_back("invoke-handler");
    parts_.invoke = std::move(handler);
    return *this;
}
Builder& Builder::setup(SetupHook hook) {
    registrations_.push_back("setup");
    parts_.setup = std::move(hook);
    return *this;
}
Builder& Builder::on_page_load(PageLoadHook hook) {
    registrations_.push_back("page-load");
    parts_.page_load = std::move(hook);
    return *this;
}
Builder& Builder::on_window_event(WindowEventHook hook) {
    registrations_.push_back("window-event");
    parts_.window_event = std::move(hook);
    return *this;
}
Builder& Builder::on_pages_trouble(PagesTroubleHook hook) {
    registrations_.push_back("pages-trouble");
    parts_.pages_trouble = std::move(hook);
    return *this;
}
Builder& Builder::on_pages_note(PagesNoteHook hook) {
    registrations_.push_back("pages-note");
    parts_.pages_note = std::move(hook);
    return *this;
}
Builder& Builder::pages_notice_words(PagesNoticeWordsHook hook) {
    registrations_.push_back("pages-notice-words");
    parts_.pages_notice_words = std::move(hook);
    return *this;
}

}  // namespace velto::platform
