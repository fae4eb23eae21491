/*
 * Keeps crash reports on disk until the person answers, with the file extension carrying a
 * report's stage from one run to the next. start renames last run's "json" files to "asked", opens
 * the question and starts the reporter thread, which sets up the client and the hooks and then
 * calls send_approved. before_send writes an event as a "json" file unless its id is in
 * approved_ids, where send_approved puts it just while it captures that file again.
 * answer_crash_report closes the question and lets another thread rename or delete the "asked"
 * files. The threads share one CrashState.
 */
#include "app/crash/crash.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "app/state/uptime.h"
#include "core/base/ascii.h"
#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/panic.h"
#include "core/base/url.h"
#include "core/crash/event.h"
#include "core/crash/scrub_event.h"
#include "core/service/config.h"
#include "core/store/data_folder.h"
#include "core/store/file_ops.h"
#include "platform/crash_capture.h"
#include "platform/json_limits.h"
#include "platform/process.h"

namespace velto::app::crash {
namespace {

namespace fs = std::filesystem;
namespace reporter = platform::crash_reporter;
constexpr std::string_view kTarget = "velto_windows_lib::crash";

// The process's crash-report state, in one place.
struct CrashState {
    std::mutex client_mu;
    std::shared_ptr<reporter::Client> running_client;  // under client_mu
    // Set once when reports start; never changes afterwards.
    std::once_flag folder_once;
    // Null until start has found a local data folder; while it is null, before_send drops new
    // reports instead of keeping them and send_approved does nothing.
    std::atomic<const fs::path*> reports_folder{nullptr};
    // A report waits for the person's answer.
    std::atomic<bool> report_question_open{false};
    std::mutex approved_mu;
    // Ids of reports that send_approved is capturing at this moment; before_send lets an event
    // through only when its id is here.
    std::vector<std::string> approved_ids;  // under approved_mu
    std::atomic<std::uint64_t> report_sequence{0};
    // One sending pass at a time.
    std::mutex send_lock;
};

// Never destroyed: a panic hook may still report while the process ends.
CrashState& state() {
    static CrashState* s = new CrashState;
    return *s;
}

void set_reports_folder(const fs::path& folder) {
    // The path is never freed, so a pointer that another thread has loaded stays valid; a second
    // call changes nothing.
    std::call_once(state().folder_once, [&] { state().reports_folder.store(new fs::path(folder)); });
}

fs::path with_extension(const fs::path& p, std::string_view ext) {
    fs::path out = p;
    out.replace_extension(std::string(ext));
    return out;
}

// Removes the reports and says how many, never which; gives how many went.
std::size_t remove_reports(const std::vector<fs::path>& files, std::string_view why) {
    std::size_t removed = 0;
    for (const auto& f : files) removed += !core::store::real_file_ops().remove(f);
    if (removed > 0) core::base::log_info(kTarget, "crash reports: removed {} report files ({})", removed, why);
    return removed;
}

// Deletes the first files in listing order until at most `keep` remain; gives how many remain.
std::size_t keep_newest(const fs::path& folder, std::string_view ext, std::size_t keep) {
    auto files = list_reports(folder, ext);
    const std::size_t listed = files.size();
    // With 13 files and a limit of 10 the list shrinks to its first 3, and 13 - 3 = 10 is
    // returned. The comparison keeps the unsigned subtraction from wrapping. A file that could not
    // be removed still counts as remaining.
    files.resize(listed > keep ? listed - keep : 0);
    return listed - remove_reports(files, "more than kept");
}

// "<20 digits>-<digits>.<ext>", the names before_send gives reports.
bool is_report_name(std::string_view name, std::string_view ext) {
    // 23 is 20 digits, a dash, at least one more digit and the dot. "00000000000000012345-0.json"
    // has 27 characters, just 23 + 4. The length test comes first because the last test indexes
    // the name from its end.
    if (name.size() < 23 + ext.size() || !name.ends_with(ext) || name[name.size() - ext.size() - 1] != '.')
        return false;
    const auto digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    const auto stem = name.substr(0, name.size() - ext.size() - 1);
    return stem.size() > 21 && stem[20] == '-' && digits(stem.substr(0, 20)) && digits(stem.substr(21));
}

bool holds_id(const std::string& id) {
    std::lock_guard lk(state().approved_mu);
    return std::find(state().approved_ids.begin(), state().approved_ids.end(), id) != state().approved_ids.end();
}

// One event object with an event id, nothing else around it but white space.
std::optional<Event> read_event(const fs::path& file) {
    auto text = core::base::read_file(file, 4u << 20);
    // Nesting is checked on the raw text, so a file that nests too deeply is refused before a tree
    // is built from it.
    if (!text || !platform::json_nesting_within(*text)) return std::nullopt;
    Event e = Event::parse(*text, nullptr, false);
    if (e.is_discarded() || !e.is_object()) return std::nullopt;
    if (!core::crash::event_from_json(e)) return std::nullopt;
    if (reporter::event_id_text(e).size() != 36) return std::nullopt;
    return e;
}

// The event cleaned of everything personal; nothing when it does not read as an event.
std::optional<Event> cleaned(const Event& event) {
    auto read = core::crash::event_from_json(event);
    if (!read) return std::nullopt;
    // An exception while cleaning counts as no report, so the uncleaned event is not passed on in
    // its place.
    try {
        return core::crash::to_json(core::crash::scrub_event(*read));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string config_text(const config::AppContext& context, std::string_view key) {
    return config::setting(context, "crash-reports", key);
}

bool reports_enabled(const config::AppContext& context, const platform::Environment& env) {
    if (config_text(context, "dsn").empty()) return false;
    // The API in use must be https and share host and port with the production address, letter
    // case in the host aside. With another API in use, reports stay off even when an endpoint is
    // set.
    const auto api = core::service::api_base_url(core::service::environment(env), env);
    const auto prod = core::service::compiled_api_url(core::service::Environment::Prod);
    return api.scheme() == "https" && api.has_authority() && !api.host().empty() &&
           core::base::equals_ignore_ascii_case(api.host(), prod.host()) &&
           core::base::effective_port(api) == core::base::effective_port(prod);
}

std::vector<fs::path> list_reports(const fs::path& folder, std::string_view extension) {
    std::vector<fs::path> out;
    auto& ops = core::store::real_file_ops();
    auto entries = ops.list(folder);
    if (!entries) {
        // A folder that is a link gives the empty list, so nothing behind it is renamed, sent or
        // deleted. Other failures give the same empty list without a warning.
        if (entries.error() == std::errc::too_many_symbolic_link_levels)
            core::base::log_warn(kTarget, "crash reports: the folder is a link, taken as the person's own: not read");
        return out;
    }
    for (const auto& entry : *entries) {
        // start, apply_answer and keep_newest rename or delete what this returns, so a file with
        // another kind of name has to be left out here.
        if (!is_report_name(entry.filename().string(), extension)) continue;
        auto st = ops.status(entry, core::store::FollowLinks::No);
        if (st && st->kind == core::store::EntryKind::File) out.push_back(entry);
    }
    // The 20-digit padding makes text order the order of the uptime numbers, and keep_newest
    // relies on this order to pick what goes first.
    std::sort(out.begin(), out.end());
    return out;
}

bool report_question_open() { return state().report_question_open.load(); }

std::optional<fs::path> reports_folder() {
    if (const fs::path* p = state().reports_folder.load()) return *p;
    return std::nullopt;
}

void start(const config::AppContext& context, const platform::Environment& env) {
    const bool enabled = reports_enabled(context, env);
    {
        std::lock_guard lk(state().client_mu);
        if (!enabled || state().running_client) return;
    }
    std::string dsn = config_text(context, "dsn");
    std::string environment = config_text(context, "environment");
    if (environment.empty()) environment = "velto-windows";
    std::string version = context.version();

    if (auto local = core::store::local_data_folder(env)) {
        const fs::path folder = *local / "crash-reports";
        // This has to happen before the folder is set and the reporter thread starts, or a report
        // written in this run could become a question at once.
        for (const auto& f : list_reports(folder, "json"))
            (void)core::store::real_file_ops().rename(f, with_extension(f, "asked"));
        // "asked" files left over from earlier runs count too, so an unanswered question comes
        // back at the next start.
        if (keep_newest(folder, "asked", kMaxReports) > 0) state().report_question_open.store(true);
        set_reports_folder(folder);
    }
    std::thread(run_reporter, std::move(version), std::move(environment), std::move(dsn)).detach();
}

void run_reporter(std::string version, std::string environment, std::string dsn) {
    platform::set_thread_name("velto-crash");
    reporter::Options o;
    o.dsn = std::move(dsn);
    o.release = "velto-windows@" + version;
    o.environment = std::move(environment);
    o.before_send = before_send;
    o.max_breadcrumbs = 0;
    o.server_name = std::nullopt;
    o.default_integrations = false;
    o.panic_integration = true;
    o.attach_stacktrace = false;
    o.sample_rate = 1.0;
    auto client = reporter::Client::init(std::move(o));
    if (!client) {
        core::base::log_error(kTarget, "crash reports: {}", client.error());
        // No hook is installed and no file is touched, so approved reports wait for a later start.
        return;
    }
    if ((*client)->is_enabled()) (*client)->set_tag("app_version", version);
    reporter::bind_client(*client);
    // Every panic becomes an event, before the hook that was there goes on.
    core::base::PanicHook previous = core::base::take_panic_hook();
    core::base::set_panic_hook([previous = std::move(previous)](const core::base::PanicInfo& info) {
        if (auto c = reporter::current_client()) {
            const std::string place = info.location ? fmt::format("{}:{}:{}", info.location->file_name(),
                                                                  info.location->line(), info.location->column())
                                                    : std::string();
            c->capture_panic(info.message, place, "");
        }
        if (previous) previous(info);
    });
    // A crash nothing caught (where the system offers a last-chance handler) takes the same road:
    // before-send keeps it as a file for the person to approve at the next start.
    platform::install_crash_capture([](const platform::Crash& crash) {
        if (auto c = reporter::current_client()) c->capture_crash(crash, platform::thread_name());
    });
    {
        std::lock_guard lk(state().client_mu);
        state().running_client = *client;
    }
    core::base::log_info(kTarget, "crash reports: on");
    send_approved();
}

std::optional<Event> before_send(Event event) {
    auto clean = cleaned(event);
    if (!clean) {
        core::base::log_warn(kTarget, "crash reports: could not keep one: the report does not read as an event");
        return std::nullopt;
    }
    const std::string id = reporter::event_id_text(*clean);
    const bool approved = holds_id(id);
    const std::uint64_t uptime = state::uptime_ms();
    const std::uint64_t sequence = state().report_sequence.fetch_add(1);
    if (approved) return clean;
    const fs::path* folder = state().reports_folder.load();
    if (!folder) return std::nullopt;
    // Uptime 12345 and sequence 0 give "00000000000000012345-0.json". is_report_name must accept
    // what is made here, so the two change together; the sequence sets apart reports made in the
    // same millisecond.
    const fs::path file = *folder / fmt::format("{:020}-{}.json", uptime, sequence);
    // The replace handler substitutes a replacement character for invalid UTF-8, where the default
    // would throw, possibly from inside the panic hook.
    if (auto ok = core::base::write_file_atomic(file, clean->dump(-1, ' ', false, Event::error_handler_t::replace));
        !ok) {
        core::base::log_warn(kTarget, "crash reports: could not keep one: {}", ok.error());
        return std::nullopt;
    }
    (void)keep_newest(*folder, "json", kMaxReports);
    return std::nullopt;
}

void report_message(std::string_view message) {
    if (auto client = reporter::current_client()) client->capture_message(std::string(message), reporter::Level::Error);
}

void send_approved() {
    const fs::path* folder = state().reports_folder.load();
    if (!folder) return;
    // The reporter thread and the answer thread can both get here; without the lock they could
    // capture the same file twice.
    std::lock_guard pass(state().send_lock);
    auto client = reporter::current_client();
    if (!client) return;
    std::vector<fs::path> captured;
    for (const auto& file : list_reports(*folder, "approved")) {
        auto event = read_event(file);
        if (!event) {
            // Deleted, or it would be read and refused again on later passes.
            remove_reports({file}, "not a report");
            continue;
        }
        const std::string id = reporter::event_id_text(*event);
        {
            // before_send takes the same mutex in holds_id, so the lock is released before
            // capture_event. The id has to be in the list by then, or before_send would write the
            // approved report back as a new "json" file.
            std::lock_guard lk(state().approved_mu);
            state().approved_ids.push_back(id);
        }
        client->capture_event(std::move(*event));
        {
            std::lock_guard lk(state().approved_mu);
            std::erase(state().approved_ids, id);
        }
        captured.push_back(file);
    }
    if (captured.empty()) return;
    if (!client->flush(std::chrono::seconds(5))) return;  // sent on a later pass
    // Files go only after a successful flush; if the process ends earlier, they are still
    // "approved" and a later pass sends them.
    for (const auto& file : captured) (void)core::store::real_file_ops().remove(file);
    core::base::log_info(kTarget, "crash reports: {} sent", captured.size());
}

void answer_crash_report(ReportAnswer answer) {
    // exchange lets a single answer through: a second one finds the flag already down and does
    // nothing.
    if (!state().report_question_open.exchange(false)) return;
    const fs::path* folder = state().reports_folder.load();
    if (!folder) return;
    std::thread(apply_answer, *folder, answer).detach();
}

void apply_answer(const fs::path& folder, ReportAnswer answer) {
    platform::set_thread_name("velto-crash-ans");
    const bool send = answer == ReportAnswer::Send;
    const auto asked = list_reports(folder, "asked");
    if (send) {
        // A rename that fails leaves the file "asked", so the next start asks about it again.
        for (const auto& f : asked) (void)core::store::real_file_ops().rename(f, with_extension(f, "approved"));
    } else {
        remove_reports(asked, "declined");
    }
    if (send) send_approved();
}

}  // namespace velto::app::crash
