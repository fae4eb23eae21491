#include "app/lifecycle/run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/commands/invoke.h"
#include "app/commands/wrappers.h"
#include "app/config/app_context.h"
#include "app/lifecycle/after_quit.h"
#include "app/lifecycle/panic_hook.h"
#include "app/lifecycle/second_start.h"
#include "app/lifecycle/start_logging.h"
#include "app/local_web/local_origin.h"
#include "app/pages/embedded_files.h"
#include "app/recorder_test/tool.h"
#include "app/setup/recording_maker.h"
#include "app/setup/setup_step.h"
#include "app/setup/window_hooks.h"
#include "app/signin/app_offline.h"
#include "app/state/runtime.h"
#include "app/state/shell_life.h"
#include "app/state/subsystems.h"
#include "app/state/uptime.h"
#include "app/tray/tray.h"
#include "app/ui/notices.h"
#include "app/ui/web_rules.h"
#include "core/base/log.h"
#include "core/base/log_file.h"
#include "core/base/panic.h"
#include "core/call_offer/call_offer.h"
#include "core/recorder_setup/test_server.h"
#include "core/service/config.h"
#include "platform/app_shell.h"
#include "platform/development_starts.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "platform/process_control.h"
#include "platform/single_instance.h"

namespace velto::app::lifecycle {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib";
// How long a quit waits for the tasks of the run time.
constexpr std::chrono::milliseconds kTasksEndWithin{2000};
// What a second start that carries a call offer's link says on its terminal: the running copy
// starts the call's recording when the offer is the one it showed, and otherwise opens velto.
constexpr std::string_view kOfferHandedOver =
    "velto was handed the call offer's link: it starts recording the call if the offer is still open, "
    "and opens its window if not";

// In every page: a primary click without Meta or Alt on a link that opens in a new tab, or any
// link click with Ctrl or Shift, to http(s), mailto or tel, that no page handler took, goes to the
// system's default handler.
constexpr const char* kOpenerScript = R"(
document.addEventListener("click", function (e) {
  if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
  const a = e.target.closest && e.target.closest("a");
  if (!a || !a.href) return;
  const base = document.querySelector("base");
  const blank = (a.target || (base && base.target) || "") === "_blank";
  if (!blank && !e.ctrlKey && !e.shiftKey) return;
  const url = new URL(a.href, location.href);
  if (!["http:", "https:", "mailto:", "tel:"].includes(url.protocol)) return;
  e.preventDefault();
  window.__VELTO__ && window.__VELTO__.invoke("plugin:opener|open_url", {url: url.href});
});
)";
constexpr const char* kNotificationScript = R"(window.__VELTO_NOTIFICATION__ = {windows: true};)";

std::vector<std::string> collect_args(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

// A development start handed a link on its standard input instead of its command line (which any
// user of the PC can read): the development service starts velto so for a sign-in's link. Its
// first line, up to 8 KiB, stands for the argument.
constexpr std::string_view kLinkFromInput = "--link-from-stdin";

std::vector<std::string> link_from_input(std::vector<std::string> args) {
    if (args.size() != 2 || args[1] != kLinkFromInput || !platform::development_starts_built()) return args;
    std::string link;
    for (int c; link.size() < 8192 && (c = std::getchar()) != EOF && c != '\n';) link.push_back(static_cast<char>(c));
    args[1] = std::move(link);
    return args;
}

// The set-up hook. A start with "--prepare-update" alone reaches it only when no other copy runs.
std::expected<void, std::string> setup_hook(platform::App& app, const std::vector<std::string>& args,
                                            const config::AppContext& context) {
    if (args.size() == 2 && args[1] == "--prepare-update") {
        core::base::log_info(kTarget, "the installer asked velto to save and exit, but none is running");
        std::fflush(nullptr);
        platform::end_process_now(0);
    }
    // Only the copy that goes on says so: a start handed to a running copy writes into that copy's log.
    core::base::log_info(kTarget, "start: velto is starting (process {})", platform::current_pid());
    // What a person's log must tell support: whether this is the build to ship (every switch off).
    const auto on = [](bool built) { return built ? "on" : "off"; };
    core::base::log_info(kTarget,
                         "start: development switches: recorder test page {}, test-server setting {}, "
                         "development starts {}",
                         on(recorder_test::tool_built()), on(core::recorder_setup::is_test_build()),
                         on(platform::development_starts_built()));
    // A Quit that stops short for a meeting held only in memory honours a second start from here.
    auto tray_hooks = tray::tray_hooks();
    tray_hooks.open_second_start_after_quit = [](platform::App& a) { open_second_start_after_quit(a); };
    tray::set_tray_hooks(std::move(tray_hooks));
    return setup::setup_app(app, args, context);
}

}  // namespace

int run(int argc, char** argv, RunOptions options) {
    const auto& env = platform::system_environment();
    start_logging(env);
    install_panic_hook();
    setup::install_recording_maker();
    // The shell's own arguments (velto.exe --dev-shell) are the shell's business, not the start's.
    const auto args = link_from_input(platform::take_shell_arguments(collect_args(argc, argv)));
    // A release build has no dev shell: such a start ends before it reaches a running copy.
    if (platform::dev_shell_asked() && !platform::development_starts_built()) {
        core::base::log_error(kTarget, "start: {}", platform::kDevShellRefused);
        std::fprintf(stderr, "%.*s\n", static_cast<int>(platform::kDevShellRefused.size()),
                     platform::kDevShellRefused.data());
        std::fflush(nullptr);
        return platform::kDevShellRefusedExit;
    }
    app::lifecycle::wait_for_previous(args);

    // The context is built first here so the set-up hook can hold it; the builder's order of
    // registration is what the shell sees.
    auto context = std::make_shared<config::AppContext>();
    platform::Builder builder(args);
    builder
        .single_instance(
            [](platform::App& app, std::vector<std::string> a, std::string cwd) { on_second_start(app, a, cwd); })
        .uri_scheme("velto", local_web::on_request)
        .own_pages([context](std::string_view path) {
            auto served = pages::serve(path, context->config.content_security_policy);
            return platform::SchemeResponse{200, std::move(served.content_type), std::move(served.body),
                                            std::move(served.headers)};
        })
        .deep_links()
        .opener(kOpenerScript, ui::may_open_links)
        .notifications(kNotificationScript)
        .updater()
        .access_check([context](const platform::InvokeRequest& call) {
            const config::Caller caller{call.window, call.webview, call.page, call.url};
            return context->authority && context->authority->table->allows(call.command, caller);
        })
        .invoke_handler(recorder_test::invoke_handler)
        .setup([args, context](platform::App& app) { return setup_hook(app, args, *context); })
        .on_page_load([](platform::App& app, const std::string& label) { setup::on_page_loaded(app, label); })
        .on_window_event([](platform::App& app, const std::string& label, platform::WindowEvent& event) {
            setup::on_window_event(app, label, event);
        })
        .on_pages_trouble(
            [](platform::App&, const std::string& line) { core::base::log_error(kTarget, "webview: {}", line); })
        .on_pages_note(
            [](platform::App&, const std::string& line) { core::base::log_info(kTarget, "webview: {}", line); })
        .pages_notice_words(ui::pages_notice_words);

    *context = config::build_on_big_stack(options.build_context);

    const auto log_file = log_folder(env);
    const auto api = core::service::api_base_url(core::service::environment(env), env);
    auto shell = builder.build(platform::ShellConfig{context->identifier(), context->deep_link_schemes(),
                                                     log_file ? *log_file / core::base::kLogFileName : "",
                                                     std::string(api.buffer()), webview_profile_folder(env)});
    if (!shell && shell.error().starts_with(platform::kNotHandedOver)) {
        // Another copy runs and this start's arguments were too much to hand to it: not a crash.
        core::base::log_warn(kTarget, "start: {}", shell.error());
        std::fprintf(stderr, "%s\n", shell.error().c_str());
        return 2;
    }
    if (!shell && shell.error().starts_with(platform::kStartBlocked)) {
        // Something not velto's stands at one of the single instance's names: the person can mend
        // it, so the start ends with what is wrong and how, not with a crash report.
        core::base::log_error(kTarget, "start: {}", shell.error());
        std::fprintf(stderr, "%s\n", shell.error().c_str());
        return 1;
    }
    if (!shell) core::base::panic_with("velto failed to start: " + shell.error());
    if ((*shell)->handed_over()) {
        core::base::log_info(kTarget, "start: velto is already running; this start was handed to it");
        // The person who started velto with an offer's link (the button of a call's notice, or a
        // terminal) is told what the running copy does with it, not only that it runs.
        if (std::any_of(args.begin(), args.end(),
                        [](const std::string& a) { return core::call_offer::parse_offer_link(a).has_value(); })) {
            std::printf("%.*s\n", static_cast<int>(kOfferHandedOver.size()), kOfferHandedOver.data());
            std::fflush(stdout);
        }
    } else if (const auto address = (*shell)->controls_address(); !address.empty()) {
        core::base::log_info(kTarget, "start: dev shell at {} (its token is on standard output)", address);
    }
    const int code = (*shell)->run(quit);
    // Tasks still waiting on the service reach the shell no more.
    state::end_shell_life();
    // The tasks of the run time end first: work under way gets a moment to finish, and the loops that
    // run for the whole run end on the runtime's end at once. A task that does not end within that
    // moment (a call still waiting on the service) is cut short. The process's objects are never torn
    // down: watches on threads of their own may still hold them, so the process ends here, its output
    // flushed, with the run's code.
    if (!state::command_runtime().shutdown_within(kTasksEndWithin))
        core::base::log_warn(kTarget, "quit: work still under way after {} ms is cut short", kTasksEndWithin.count());
    std::fflush(nullptr);
    platform::end_process_now(code);
}

}  // namespace velto::app::lifecycle
