/*
 * Decides whether a sign-out runs now, is asked about first, or is refused. `run` lets one caller
 * in, gives waiting uploads a limited time if no yes has come yet, then takes a snapshot and
 * builds the question from it. With a yes in hand, the person is compared before the amounts: a
 * yes for somebody else is refused, and one that no longer covers the snapshot gets a fresh
 * question. The web mark in the shared flags ties `run` to the notice for a person who stays
 * signed in.
 */
#include "app/signin/sign_out_ask.h"

#include <algorithm>
#include <future>

#include "app/dictation/take_queries.h"
#include "app/signin/sign_out.h"
#include "app/totals/totals.h"
#include "core/base/log.h"

namespace velto::app::signin {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::sign_out_ask";

// Lets one run through; the flag falls back on every way out.
struct RunningGuard {
    // The flag isn't set here: `run` has already won it by compare-exchange. A guard built before
    // that would clear the flag of the run that holds it.
    explicit RunningGuard(std::atomic<bool>& flag) : flag_(flag) {}
    ~RunningGuard() { flag_ = false; }
    RunningGuard(const RunningGuard&) = delete;
    RunningGuard& operator=(const RunningGuard&) = delete;
    std::atomic<bool>& flag_;
};

// The email comes before the name; nobody signed in, or a user with neither, gives no label.
std::optional<std::string> account_label(const std::optional<core::auth::User>& user) {
    if (!user) return std::nullopt;
    if (user->email) return user->email;
    return user->name;
}

}  // namespace

nlohmann::ordered_json to_json(const SignOutQuestion& q) {
    // An absent value is written as null, so its key is still in the object.
    auto opt_num = [](const std::optional<std::uint64_t>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    auto opt_text = [](const std::optional<std::string>& v) {
        return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
    };
    return nlohmann::ordered_json{{"ask", q.ask},
                                  {"history", q.history},
                                  {"historyItems", q.historyItems},
                                  {"historyNewestMs", opt_num(q.historyNewestMs)},
                                  {"totalsDictations", q.totalsDictations},
                                  {"failedTakeMs", q.failedTakeMs},
                                  {"failedTakes", q.failedTakes},
                                  {"totals", q.totals},
                                  {"failedTake", q.failedTake},
                                  {"waiting", q.waiting},
                                  {"person", opt_text(q.person)},
                                  {"refused", q.refused},
                                  {"busy", q.busy},
                                  {"webSignedOut", q.webSignedOut},
                                  {"account", opt_text(q.account)}};
}

bool covers(const Confirm& yes, const SignOutSnapshot& now) {
    // The newest time catches what the count misses. A yes to 5 items with the newest at 1000
    // doesn't cover 5 items with the newest at 1200, since one was added after the question; 4
    // items with the newest at 900 are covered.
    const bool history =
        now.history_items == 0 ||
        (yes.history && now.history_items <= yes.historyItems &&
         (!now.history_newest_ms || (yes.historyNewestMs && *now.history_newest_ms <= *yes.historyNewestMs)));
    const bool totals = now.totals_dictations == 0 || (yes.totals && now.totals_dictations <= yes.totalsDictations);
    const bool take = !now.failed_take_ms || (yes.failedTake && *now.failed_take_ms <= yes.failedTakeMs);
    return history && totals && take;
}

SignOutSnapshot snapshot(SignOutAskContext& ctx) {
    SignOutSnapshot s;
    const auto user = ctx.state.session->signed_in_user();
    ctx.state.history->with([&](core::history::History& h) {
        s.history_items = h.items().size();
        // An empty history leaves the newest time unset, and `covers` then skips that comparison.
        for (const auto& item : h.items()) s.history_newest_ms = std::max(s.history_newest_ms.value_or(0), item.at_ms);
    });
    if (user) s.totals_dictations = totals::totals_of(ctx.state, user->id);
    s.failed_take_ms = dictation::failed_takes_length(ctx.state);
    s.failed_takes = s.failed_take_ms ? dictation::failed_take_count(ctx.state) : 0;
    s.waiting = ctx.waiting_count ? ctx.waiting_count() : 0;
    s.failed_and_cant_open = ctx.failed_and_cant_open ? ctx.failed_and_cant_open() : 0;
    return s;
}

SignOutQuestion run(SignOutAskContext& ctx, const std::optional<Confirm>& confirm, QuestionAsked question) {
    auto& flags = sign_out_ask_flags();
    auto& session = *ctx.state.session;
    flags.question_waiting.store(false);
    const bool plain = !confirm && question == QuestionAsked::No;
    // Read before a plain sign-out clears the mark below; a plain call leaves it out of its
    // decision.
    const bool web_signed_out = !plain && flags.web_mark.load() == static_cast<std::uint8_t>(WebMark::NamedNoOne);

    bool idle = false;
    if (!flags.running.compare_exchange_strong(idle, true)) {
        core::base::log_info(kTarget, "sign-out: one runs already");
        flags.web_mark.store(0);
        SignOutQuestion busy;
        busy.busy = true;
        return busy;
    }
    RunningGuard guard(flags.running);
    if (plain) flags.web_mark.store(0);

    if (!confirm) {
        const bool second_check_owed = session.email_code_owed() || session.totp_owed();
        const std::uint64_t count = ctx.waiting_count ? ctx.waiting_count() : 0;
        // While an email code or second factor is owed the upload isn't tried. Without an `online`
        // function the service counts as reachable.
        if (count > 0 && session.is_signed_in() && !second_check_owed && (!ctx.online || ctx.online())) {
            core::base::log_info(kTarget, "sign-out: {} waiting to go up first", count);
            // The upload function is copied into the task, because the pass may outlast the wait
            // and this call's context.
            auto pass = ctx.runtime.spawn_blocking([upload = ctx.upload_pass] {
                if (upload) upload();
            });
            if (pass.wait_for(ctx.upload_wait) != std::future_status::ready)
                core::base::log_info(kTarget, "sign-out: the upload goes on in the background");
        }
    }

    // User and amounts are read after the wait, so the question describes the state at that
    // moment, not the one before the upload.
    const auto user = session.signed_in_user();
    std::optional<std::string> person;
    if (user) person = user->id;
    session.sign_out_question_open = true;
    const SignOutSnapshot now = snapshot(ctx);

    SignOutQuestion q;
    q.historyItems = now.history_items;
    q.historyNewestMs = now.history_newest_ms;
    q.totalsDictations = now.totals_dictations;
    q.failedTakeMs = now.failed_take_ms.value_or(0);
    q.failedTakes = now.failed_takes;
    // 2 waiting and 1 failed recording show as 3. This number can raise the question on its own,
    // but `covers` doesn't compare it, so more waiting work doesn't cause a second question.
    q.waiting = now.waiting + now.failed_and_cant_open;
    q.history = q.historyItems > 0;
    q.totals = q.totalsDictations > 0;
    q.failedTake = now.failed_take_ms.has_value();
    q.ask = q.historyItems != 0 || q.waiting != 0 || q.totalsDictations != 0 || q.failedTake;
    q.person = person;
    q.account = account_label(user);
    q.webSignedOut = web_signed_out;

    auto ask = [&] {
        session.sign_out_question_open = false;
        // Set here because a sign-out in the web window, or a yes that falls short, must ask
        // whatever the amounts made of `ask`.
        q.ask = true;
        return q;
    };
    auto sign_out_now = [&] {
        flags.web_mark.store(0);
        if (ctx.sign_out)
            ctx.sign_out();
        else
            signin::sign_out(ctx.state, ctx.ui);
        ctx.ui.show_home();
        return SignOutQuestion{};
    };

    if (!confirm) {
        if (q.ask || q.webSignedOut) return ask();
        return sign_out_now();
    }
    // Two absent persons compare equal, so a yes given with nobody signed in still matches while
    // nobody is.
    if (confirm->person != person) {
        flags.web_mark.store(0);
        session.sign_out_question_open = false;
        core::base::log_info(kTarget, "sign-out: the yes was for someone else; nothing done");
        SignOutQuestion refused;
        refused.refused = true;
        return refused;
    }
    if (covers(*confirm, now)) return sign_out_now();
    // The new question carries the current amounts, so the next yes is measured against these.
    return ask();
}

void show_still_signed_in(state::AppState& state, const std::string& text,
                          const std::function<std::expected<void, std::string>(std::string, std::string)>& show) {
    if (sign_out_ask_flags().web_mark.load() == 0) return;
    const auto user = state.session->signed_in_user();
    const auto label = account_label(user);
    // A label exists only when there is a user, which is what makes `user->id` valid further down.
    if (!label) return;
    std::string body = text;
    static constexpr std::string_view kSlot = "{account}";
    // The search resumes behind the inserted label, so a label that itself contains "{account}" is
    // not expanded again and the loop ends.
    for (auto at = body.find(kSlot); at != std::string::npos; at = body.find(kSlot, at + label->size()))
        body.replace(at, kSlot.size(), *label);
    if (auto shown = show(user->id, body); !shown)
        core::base::log_warn(kTarget, "still-signed-in notice not shown: {}", shown.error());
}

}  // namespace velto::app::signin
