#include "core/recorder/session.h"

#include <fmt/format.h>

#include "core/base/crypto.h"
#include "core/recorder/let_go.h"
#include "core/recorder/setup_texts.h"

namespace velto::core::recorder {
namespace {

using namespace std::chrono_literals;

constexpr auto kEndWait = 10s;
constexpr auto kRecordStateWait = 3s;
constexpr auto kStandbyWait = 8s;
constexpr auto kQuietBeforeDelete = 2s;
constexpr auto kDeleteWait = 8s;
constexpr std::string_view kNotStandbyLine = "STOP: the velto did not say it is in standby: nothing deleted";

// What a wait for signs of a take saw.
enum class Quiet : std::uint8_t { Quiet, Take, Unreadable, Dropped };

// Takes what is queued without waiting: take activity, or a queue that lost or ended, says so.
Quiet queued_answers(Replies::Subscription& answers) {
    while (auto item = answers.try_next()) {
        if (auto* m = std::get_if<McuReply>(&*item)) {
            if (wire::is_record_event(*m)) return Quiet::Take;
        } else {
            return Quiet::Unreadable;
        }
    }
    return Quiet::Quiet;
}

// Listens for `window` on the clock: the first sign of a take, an unreadable queue or a dropped
// link ends it early.
Quiet listen_for_take(base::Clock& clock, Replies::Subscription& answers, base::Watch<bool>::Receiver& dropped,
                      std::chrono::milliseconds window) {
    auto waker = std::make_shared<base::Waker>();
    answers.add_waker(waker);
    dropped.add_waker(waker);
    const auto deadline = clock.steady_now() + window;
    for (;;) {
        const auto seen = waker->version();
        if (dropped.value()) return Quiet::Dropped;
        if (const auto q = queued_answers(answers); q != Quiet::Quiet) return q;
        if (clock.steady_now() >= deadline) return Quiet::Quiet;
        waker->wait_until(clock, deadline, seen);
    }
}

}  // namespace

StepReporter silent_reporter() {
    return [](std::string_view) {};
}

void report(const StepReporter& reporter, std::string_view line) {
    if (reporter) reporter(redact_hex_runs(line));
}

// --- the step lock

bool StepLock::try_lock() {
    std::lock_guard lk(mu_);
    if (held_) return false;
    held_ = true;
    return true;
}

bool StepLock::lock_within(base::Clock& clock, std::chrono::milliseconds limit) {
    const auto deadline = clock.steady_now() + limit;
    auto waker = std::make_shared<base::Waker>();
    {
        std::lock_guard lk(mu_);
        wakers_.add(waker);
    }
    for (;;) {
        const auto seen = waker->version();
        if (try_lock()) return true;
        if (clock.steady_now() >= deadline) return false;
        if (waker->wait_until(clock, deadline, seen)) return try_lock();
    }
}

void StepLock::lock() {
    std::unique_lock lk(mu_);
    cv_.wait(lk, [&] { return !held_; });
    held_ = true;
}

void StepLock::unlock() {
    std::lock_guard lk(mu_);
    held_ = false;
    cv_.notify_all();
    wakers_.notify_all();
}

// --- the connection

RecorderConnection::RecorderConnection(std::string key_text, std::string recorder_id, std::optional<std::string> person,
                                       std::shared_ptr<RecorderLink> link, StepReporter reporter, base::Clock& clock)
    : key_text_(std::move(key_text)),
      recorder_id_(std::move(recorder_id)),
      person_(std::move(person)),
      link_(std::move(link)),
      reporter_(std::move(reporter)),
      clock_(&clock) {}

RecorderConnection::~RecorderConnection() { base::cleanse(key_text_); }

void RecorderConnection::close_link() {
    closing_.store(true);
    if (link_) link_->close();
}

bool RecorderConnection::link_is_up() const {
    if (closing_.load() || !link_) return false;
    return !link_->state().value();
}

void RecorderConnection::log_step(std::string_view text) const { report(reporter_, text); }

bool RecorderConnection::says_standby() {
    const auto answer = link_->request(wire::kStandbyCommand, "STE", kStandbyWait);
    return answer && *answer && (*answer)->fields == std::vector<std::string>{"STE", "0"};
}

// --- the session

RecorderSession::RecorderSession(base::Clock& clock) : clock_(&clock) {}

RecorderSession& RecorderSession::flow() {
    static RecorderSession session;
    return session;
}

RecorderSession& RecorderSession::test_section() {
    static RecorderSession session;
    return session;
}

RecorderSession::Step::~Step() {
    if (session_) session_->step_lock_.unlock();
}

std::shared_ptr<RecorderConnection>& RecorderSession::Step::connection() { return session_->connection_; }

std::optional<RecorderSession::Step> RecorderSession::try_step() {
    if (!step_lock_.try_lock()) return std::nullopt;
    return Step(this);
}

std::optional<RecorderSession::Step> RecorderSession::step_within(std::chrono::milliseconds limit) {
    if (!step_lock_.lock_within(*clock_, limit)) return std::nullopt;
    return Step(this);
}

RecorderSession::Step RecorderSession::wait_step() {
    step_lock_.lock();
    return Step(this);
}

void RecorderSession::give_up(std::shared_ptr<RecorderConnection>& held, bool gone) {
    clear_current_link();
    auto connection = std::move(held);
    held.reset();
    if (connection) connection->close_link();
    if (gone) gone_.store(true);
}

void RecorderSession::store(std::shared_ptr<RecorderConnection> connection) {
    const auto generation = generation_.fetch_add(1) + 1;
    {
        std::lock_guard lk(current_mu_);
        current_ = CurrentLink{connection->person(), connection->link(), generation};
        live_ = connection;
    }
    connection_ = std::move(connection);
}

void RecorderSession::disconnect(const std::optional<std::string>& person, const StepReporter& reporter) {
    auto step = wait_step();
    auto& held = step.connection();
    if (held && !same_person(person, held->person())) {
        report(reporter, "STOP: this link belongs to someone else, or nobody is signed in: nothing done");
        return;
    }
    gone_.store(false);
    clear_current_link();
    auto connection = std::move(held);
    held.reset();
    if (!connection) {
        report(reporter, "Not connected.");
        return;
    }
    connection->close_link();
    report(reporter, "11. Disconnected. The velto is still bound to this key.");
}

bool RecorderSession::end() {
    auto step = step_within(kEndWait);
    if (!step) {
        // A step holds on: it is told to stop at its next wait instead of running on past a
        // sign-out.
        std::shared_ptr<RecorderConnection> running;
        {
            std::lock_guard lk(current_mu_);
            running = live_.lock();
        }
        if (running) running->set_closing();
        velto_import::link_gone().set(true);
        return false;
    }
    gone_.store(false);
    give_up(step->connection(), false);
    return true;
}

LinkCheck RecorderSession::check_link(const std::optional<std::string>& person) {
    auto step = try_step();
    if (!step) return {LinkCheck::Kind::Busy, {}};
    auto& held = step->connection();
    if (!held) return {gone_.load() ? LinkCheck::Kind::Gone : LinkCheck::Kind::NotConnected, {}};
    if (!same_person(person, held->person())) return {LinkCheck::Kind::NotConnected, {}};
    if (held->link_is_up()) return {LinkCheck::Kind::Linked, held->recorder_id()};
    held->log_step("The link to the velto is gone: not connected any more. Press Connect to connect again.");
    give_up(held, true);
    return {LinkCheck::Kind::Gone, {}};
}

RecordStateAnswer RecorderSession::ask_record_state(const std::optional<std::string>& person) {
    auto step = step_within(kRecordStateWait);
    if (!step) return RecordStateAnswer::Busy;
    auto& held = step->connection();
    if (!held || !same_person(person, held->person()) || !held->link_is_up()) return RecordStateAnswer::NotLinked;
    RecordStateAnswer answer = RecordStateAnswer::NoAnswer;
    const auto reply = held->link()->request(wire::kStandbyCommand, "STE", kRecordStateWait);
    if (!reply) {
        answer =
            reply.error().kind == LinkErrorKind::Dropped ? RecordStateAnswer::Dropped : RecordStateAnswer::NoAnswer;
    } else if (*reply && (*reply)->fields == std::vector<std::string>{"STE", "0"}) {
        answer = RecordStateAnswer::Standby;
    } else if (*reply && (*reply)->fields == std::vector<std::string>{"STE", "1"}) {
        answer = RecordStateAnswer::Recording;
    }
    if (!held->link_is_up()) give_up(held, true);
    return answer;
}

DeleteOutcome RecorderSession::delete_file(const std::optional<std::string>& person, std::string_view dir,
                                           std::string_view name, const StepReporter& reporter) {
    auto step = try_step();
    if (!step) {
        report(reporter, "STOP: another step is still running");
        return DeleteOutcome::NotSent;
    }
    auto& held = step->connection();
    if (!held) {
        report(reporter, "STOP: not connected");
        return DeleteOutcome::NotSent;
    }
    if (!same_person(person, held->person())) {
        report(reporter, "STOP: this link belongs to someone else, or nobody is signed in: nothing done");
        return DeleteOutcome::NotSent;
    }
    if (!held->link_is_up()) {
        report(reporter, "STOP: not connected");
        return DeleteOutcome::NotSent;
    }
    const auto outcome = [&] {
        auto& c = *held;
        const auto command = wire::delete_command(dir, name);
        if (!command) return DeleteOutcome::NotSent;
        auto& link = *c.link();
        auto answers = link.replies();
        auto dropped = link.state();
        if (!c.says_standby()) {
            c.log_step(kNotStandbyLine);
            return DeleteOutcome::NotInStandby;
        }
        switch (listen_for_take(*clock_, answers, dropped, kQuietBeforeDelete)) {
            case Quiet::Take: c.log_step("STOP: the velto is busy with a take: nothing deleted"); [[fallthrough]];
            case Quiet::Unreadable: return DeleteOutcome::NotInStandby;
            case Quiet::Dropped: return DeleteOutcome::NotSent;
            case Quiet::Quiet: break;
        }
        if (!c.says_standby()) {
            c.log_step(kNotStandbyLine);
            return DeleteOutcome::NotInStandby;
        }
        if (queued_answers(answers) != Quiet::Quiet) return DeleteOutcome::NotInStandby;
        c.log_step("12. Deleting one recording the account holds (the velto is in standby)");
        const auto answer = link.request(*command, "D", kDeleteWait);
        if (!answer || !*answer) {
            c.log_step(fmt::format("   no answer to the delete in {} s", kDeleteWait.count()));
            return DeleteOutcome::Unanswered;
        }
        const auto& fields = (*answer)->fields;
        if (fields == std::vector<std::string>{"D"}) return DeleteOutcome::Taken;
        if (fields.size() >= 2 && fields[1] == "ERR") {
            c.log_step("   the velto refused the delete");
            return DeleteOutcome::Refused;
        }
        return DeleteOutcome::Unanswered;
    }();
    if (!held->link_is_up()) give_up(held, true);
    return outcome;
}

bool RecorderSession::is_linked(const std::optional<std::string>& person) {
    auto step = try_step();
    if (!step) return false;
    const auto& held = step->connection();
    return held && same_person(person, held->person()) && held->link_is_up();
}

std::optional<LinkHandle> RecorderSession::current_link_for(const std::optional<std::string>& person) {
    std::lock_guard lk(current_mu_);
    if (!current_ || !same_person(person, current_->person) || !current_->link) return std::nullopt;
    auto state = current_->link->state();
    if (state.value()) return std::nullopt;
    return LinkHandle{current_->link->replies(), current_->generation, std::move(state)};
}

std::optional<base::Watch<bool>::Receiver> RecorderSession::link_state_for(const std::optional<std::string>& person) {
    auto step = try_step();
    if (!step) return std::nullopt;
    const auto& held = step->connection();
    if (!held || !same_person(person, held->person()) || !held->link_is_up()) return std::nullopt;
    return held->link()->state();
}

bool RecorderSession::is_current_generation(std::uint64_t generation) {
    std::lock_guard lk(current_mu_);
    return current_ && current_->generation == generation;
}

void RecorderSession::clear_current_link() {
    std::lock_guard lk(current_mu_);
    current_.reset();
    live_.reset();
}

bool test_connect_section::is_linked() {
    auto& session = RecorderSession::test_section();
    auto step = session.try_step();
    if (!step) return true;
    const auto& held = step->connection();
    return held && held->link_is_up();
}

}  // namespace velto::core::recorder
