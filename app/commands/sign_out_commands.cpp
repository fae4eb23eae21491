/*
 * Connects the page's sign-out and cancel-sign-in commands to the signin code. One part reads the
 * confirmation record from JSON with exact error texts; another builds the context through which a
 * sign-out learns what still waits, whether the app is online and how to start an upload. Sign-out
 * and the late cancel of a held sign-in both go through signin::run with such a context. The last
 * function tells the person by toast that they are still signed in.
 */
#include "app/commands/sign_out_commands.h"

#include <fmt/format.h>

#include "app/commands/command_sides.h"
#include "app/commands/history_commands.h"
#include "app/commands/wrappers.h"
#include "app/dictation/take_queries.h"
#include "app/notify/toasts.h"
#include "app/offline/offline.h"
#include "app/state/subsystems.h"
#include "app/ui/ui_language.h"
#include "app/ui/ui_words.h"
#include "app/windows/emit_to_all.h"
#include "core/base/log.h"

namespace velto::app::commands {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::commands";

std::expected<bool, std::string> read_bool(const Json& v, std::string_view key) {
    if (!v.is_boolean())
        return std::unexpected(fmt::format("{}: invalid type: {}, expected a boolean", key, describe(v)));
    return v.get<bool>();
}

// Accepts whole numbers from 0 up, whichever integer form the parser chose. So 5 passes, -1 is an
// invalid value, and 1.5 or "5" is an invalid type, each with its own text.
std::expected<std::uint64_t, std::string> read_u64(const Json& v, std::string_view key) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
    if (v.is_number_integer())
        return std::unexpected(fmt::format("{}: invalid value: {}, expected u64", key, describe(v)));
    return std::unexpected(fmt::format("{}: invalid type: {}, expected u64", key, describe(v)));
}

std::expected<std::optional<std::uint64_t>, std::string> read_optional_u64(const Json& v, std::string_view key) {
    if (v.is_null()) return std::nullopt;
    auto n = read_u64(v, key);
    if (!n) return std::unexpected(n.error());
    return *n;
}

std::expected<std::optional<std::string>, std::string> read_optional_text(const Json& v, std::string_view key) {
    if (v.is_null()) return std::nullopt;
    if (!v.is_string())
        return std::unexpected(fmt::format("{}: invalid type: {}, expected a string", key, describe(v)));
    return v.get<std::string>();
}

// Reads one member by its place in the record.
std::expected<void, std::string> read_member(signin::Confirm& c, std::size_t index, const Json& v) {
    // The position is the contract: this list, the switch below and kConfirmKeys must keep the
    // same order, or a value lands in the wrong member.
    static constexpr std::string_view keys[] = {"history",         "totals",           "failedTake",   "historyItems",
                                                "historyNewestMs", "totalsDictations", "failedTakeMs", "person"};
    const auto key = keys[index];
    // Stores the value only when the read succeeded; on an error the member keeps what it had.
    auto put = [](auto& member, auto read) -> std::expected<void, std::string> {
        if (!read) return std::unexpected(read.error());
        member = *read;
        return {};
    };
    switch (index) {
        case 0: return put(c.history, read_bool(v, key));
        case 1: return put(c.totals, read_bool(v, key));
        case 2: return put(c.failedTake, read_bool(v, key));
        case 3: return put(c.historyItems, read_u64(v, key));
        case 4: return put(c.historyNewestMs, read_optional_u64(v, key));
        case 5: return put(c.totalsDictations, read_u64(v, key));
        case 6: return put(c.failedTakeMs, read_u64(v, key));
        default: return put(c.person, read_optional_text(v, key));
    }
}

constexpr std::string_view kConfirmKeys[] = {"history",         "totals",           "failedTake",   "historyItems",
                                             "historyNewestMs", "totalsDictations", "failedTakeMs", "person"};

// Tells the windows and rebuilds the tray, so neither goes on showing the sign-in that was
// cancelled.
void after_cancel(platform::App& app) {
    windows::emit_to_all(app, "session-changed");
    state::subsystems().tray->refresh(app);
}

}  // namespace

// Takes the record in two forms. An array must hold exactly eight values, read by position; an
// object is read by key, where missing members keep their defaults and unknown keys are ignored.
// So {"history": true} sets one member, while [true] is refused for its length. The first bad
// member ends the read with its error.
std::expected<signin::Confirm, std::string> read_confirm(const Json& value) {
    signin::Confirm c;
    if (value.is_array()) {
        if (value.size() != std::size(kConfirmKeys))
            return std::unexpected(
                fmt::format("invalid length {}, expected struct Confirm with 8 elements", value.size()));
        for (std::size_t i = 0; i < value.size(); ++i)
            if (auto r = read_member(c, i, value[i]); !r) return std::unexpected(r.error());
        return c;
    }
    if (!value.is_object())
        return std::unexpected(fmt::format("invalid type: {}, expected struct Confirm", describe(value)));
    for (std::size_t i = 0; i < std::size(kConfirmKeys); ++i) {
        auto it = value.find(std::string(kConfirmKeys[i]));
        if (it == value.end()) continue;
        if (auto r = read_member(c, i, *it); !r) return std::unexpected(r.error());
    }
    return c;
}

// The callbacks keep plain pointers to the app and the state, so both must outlive the returned
// context, and state.session must be set before the callbacks run.
signin::SignOutAskContext sign_out_context(platform::App& app, state::AppState& state, signin::SignInUi& ui) {
    signin::SignOutAskContext ctx{state, ui, state::command_runtime()};
    platform::App* handle = &app;
    state::AppState* s = &state;
    // Looked up on each call and not stored, so a callback that runs later goes by whoever is
    // signed in then.
    auto person = [s] {
        const auto user = s->session->signed_in_user();
        return user ? std::optional<std::string>(user->id) : std::nullopt;
    };
    // Adds the meetings still pending to the dictation takes held back: 2 meetings and 1 take give
    // 3. With nobody signed in the count is 0 and the figures are not read.
    ctx.waiting_count = [s, person] {
        const auto who = person();
        if (!who) return std::uint64_t{0};
        auto out = command_sides();
        return out->meeting_figures(*s, who).pending + dictation::held_take_ids(*s).size();
    };
    ctx.failed_and_cant_open = [s, person] { return command_sides()->meeting_figures(*s, person()).set_aside; };
    ctx.upload_pass = [handle] { command_sides()->upload_pending(*handle, AskedByPerson::No); };
    ctx.online = [] { return !offline::record().snapshot().offline; };
    return ctx;
}

// Cancel is looked at first and wins over a confirmation in the same request; it signs nobody out
// and answers with a default question.
Json sign_out(platform::App& app, signin::SignOutAskContext& ctx, const SignOutRequest& request) {
    if (request.cancel) {
        // Taking the mark also resets it to 0, so a second cancel finds nothing and does not close
        // the web window again.
        const auto origin = signin::sign_out_ask_flags().web_mark.exchange(0);
        if (origin == 1 || origin == 2) command_sides()->close_web_window_for_sign_in(app);
        return signin::to_json(signin::SignOutQuestion{});
    }
    return signin::to_json(
        signin::run(ctx, request.confirm, request.question ? signin::QuestionAsked::Yes : signin::QuestionAsked::No));
}

// Cancels a sign-in that is still held. If it has finished meanwhile, the cancel becomes a
// sign-out, tried again while another one is busy. The wait blocks the calling thread for up to
// kLateCancelTries times kLateCancelGap. Null means that no sign-out was run from here to its end;
// otherwise the answer is that of the run.
Json cancel_held_sign_in(platform::App& app, signin::SignOutAskContext& ctx, std::optional<std::uint64_t> shown,
                         core::base::Clock& clock) {
    ctx.ui.forget_sign_in_window();
    auto& session = *ctx.state.session;
    const auto outcome = session.cancel_held(shown);
    // In every other outcome the session needs no sign-out from here; the windows and the tray
    // only have to catch up.
    if (outcome.kind != session::CancelOutcome::Kind::SignsOut) {
        after_cancel(app);
        return nullptr;
    }
    // Remembers which sign-in the person cancelled, for the check after each wait.
    const std::uint64_t kept = outcome.generation;
    for (int attempt = 0; attempt < kLateCancelTries; ++attempt) {
        const auto answer = signin::run(ctx, std::nullopt, signin::QuestionAsked::No);
        if (!answer.busy) return signin::to_json(answer);
        clock.sleep_for(kLateCancelGap);
        // Checked after each sleep, because the session may have changed in it. If the other
        // sign-out went through, or the generation moved from, say, 7 to 8, the sign-in to cancel
        // is gone, and another try could sign out a newer one.
        if (!session.is_signed_in() || session.hold_generation() != kept) {
            after_cancel(app);
            return nullptr;
        }
    }
    core::base::log_warn(kTarget,
                         "sign-in: Cancel after the held sign-in finished found another sign-out busy the whole wait");
    // After the last try the person stays signed in; the refresh makes the windows and the tray
    // show that.
    after_cancel(app);
    return nullptr;
}

void still_signed_in_notice(platform::App& /*app*/, state::AppState& state) {
    core::settings::Settings settings;
    {
        // Only the copy is made under the lock; choosing the language and showing the toast run
        // without it.
        std::lock_guard lk(state.settings->lock);
        settings = state.settings->record;
    }
    // The user may be gone by now; the language is then chosen without an account id.
    const auto user = state.session->signed_in_user();
    const auto language = ui::text_language(settings, user ? std::optional<std::string>(user->id) : std::nullopt);
    // A plain notice in the person's group, so that their sign-out removes it.
    signin::show_still_signed_in(
        state, std::string(ui::ui_words::text(language, "signOut.stillSignedIn")),
        [](std::string person, std::string body) { return notify::show_toast(std::nullopt, person, "velto", body); });
}

}  // namespace velto::app::commands
