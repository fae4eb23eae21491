#include "core/recorder_setup/confirm.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/recorder_keys/key_situation.h"
#include "core/recorder_keys/setup_marks.h"

namespace velto::core::recorder_setup {
namespace {

namespace rk = recorder_keys;
using Kind = ConfirmOutcome::Kind;

std::string final_text(ConfirmMode mode, std::string_view error) {
    switch (mode) {
        case ConfirmMode::Takeover:
            return fmt::format(
                "the velto took this PC's key (MCU&SK&OK; it erased itself) but the server did not move it to this "
                "account ({}): it is still on the earlier account. The key stays pending; press Set up again to send "
                "the SAME key and ask the server again",
                error);
        case ConfirmMode::EraseAndUseHere:
            return fmt::format(
                "the velto took this PC's key (MCU&SK&OK; it erased itself) but the server did not record the new key "
                "({}). The key stays pending; the next try asks the server again and sends nothing more to the velto",
                error);
        case ConfirmMode::NewRecorder:
        case ConfirmMode::ReconfirmAccepted: break;
    }
    return fmt::format(
        "the velto took the key (MCU&SK&OK) but the server did not confirm it ({}). The key stays pending; press Set "
        "up again to send the SAME key and confirm",
        error);
}

ConfirmOutcome ask(const ConfirmRequest& r) {
    switch (r.mode) {
        case ConfirmMode::NewRecorder:
            return r.calls->confirm_reserved(r.recorder_id, r.reservation_or_install, r.install_id, r.fingerprint);
        case ConfirmMode::ReconfirmAccepted: return r.calls->confirm(r.recorder_id, r.fingerprint);
        case ConfirmMode::Takeover: return r.calls->confirm_takeover(r.recorder_id, r.fingerprint);
        case ConfirmMode::EraseAndUseHere: return r.calls->confirm_erased(r.recorder_id, r.fingerprint);
    }
    return {};
}

SetupOutcome conflict_path(const ConfirmRequest& r) {
    const bool filed =
        r.context->conflicts && rk::setup_marks::mark_in_conflict(*r.context->conflicts, r.person, r.recorder_id);
    return stop(*r.context,
                fmt::format("the server records a different key for this velto (owner_key_mismatch). It is now marked "
                            "in conflict{}: no key is sent to it again from this PC. It needs a person; nothing was "
                            "confirmed",
                            filed ? "" : " for this run only (the mark could not be written)"));
}

// The pending key went out on "Erase and use here" after the service's last key change.
bool erase_note_is_newer(const ConfirmRequest& r, const ClaimAnswer& answer) {
    if (!r.context->notes) return false;
    const auto noted = r.context->notes->erase_note_time(r.person, r.recorder_id, r.mark);
    const auto now = unix_now_secs(*r.context->clock);
    if (!noted || !now || *now < *noted) return false;
    switch (answer.key_replaced_age.kind) {
        case KeyReplacedAge::Kind::None: return true;
        case KeyReplacedAge::Kind::Unreadable: return false;
        case KeyReplacedAge::Kind::Seconds: break;
    }
    return answer.key_replaced_age.seconds > static_cast<std::uint64_t>(*now - *noted) + 120;
}

SetupOutcome erase_question(const ConfirmRequest& r) {
    auto& ctx = *r.context;
    log_line(ctx,
             "   the server records a different key. Asking whether it offers \"Erase and use here\" for this velto, "
             "and since when it records that key");
    const auto answer = r.calls->claim_check_for_erase(r.recorder_id, r.reservation_or_install);
    const auto now_person = ctx.person_now();
    if (answer.state != ClaimState::Mine || !answer.erase_offered || answer.serial != r.recorder_id || !now_person ||
        *now_person != r.person)
        return conflict_path(r);
    if (erase_note_is_newer(r, answer)) {
        log_line(ctx,
                 "   this PC's key went to the velto on \"Erase and use here\" after the server's last key change: "
                 "confirming once more with that flag; nothing is sent to the velto");
        const auto again = r.calls->confirm_erased(r.recorder_id, r.fingerprint);
        switch (again.kind) {
            case Kind::Confirmed: return file_confirmed(ctx, r.person, r.recorder_id, r.mark);
            case Kind::Transient:
            case Kind::RetryLater:
                return stop(ctx, fmt::format("the velto holds this PC's key but the server did not record it ({}). The "
                                             "key stays pending and nothing is marked; the next try asks the server "
                                             "again and sends nothing more to the velto",
                                             again.text));
            case Kind::Refused:
            case Kind::KeyMismatch: break;
        }
        return conflict_path(r);
    }
    const bool noted = ctx.notes && ctx.notes->note_newer(r.person, r.recorder_id, r.fingerprint);
    return stop(ctx, fmt::format("{} pending one, or nothing shows that this PC's is the newer one: nothing was "
                                 "confirmed and the erase was not reported again. This PC's key is no longer used{}. "
                                 "Bring the key from the other device (hand-over), or erase the velto to use it here",
                                 "the server records a newer key for this velto than this PC's",
                                 noted ? "" : " (for this run; that could not be noted)"));
}

}  // namespace

std::optional<std::chrono::seconds> confirm_backoff(int try_number) {
    switch (try_number) {
        case 1: return std::chrono::seconds(5);
        case 2: return std::chrono::seconds(10);
        case 3: return std::chrono::seconds(20);
        default: return std::nullopt;
    }
}

SetupOutcome confirm_with_server(ConfirmRequest r) {
    auto& ctx = *r.context;
    if (!r.calls) return stop(ctx, final_text(r.mode, "no test server is set"));
    std::chrono::seconds waited{0};
    for (int n = 1; n <= kConfirmTries; ++n) {
        log_line(ctx, fmt::format("   confirming with the server (try {} of {})", n, kConfirmTries));
        const auto answer = ask(r);
        std::chrono::seconds delay{0};
        switch (answer.kind) {
            case Kind::Confirmed: return file_confirmed(ctx, r.person, r.recorder_id, r.mark);
            case Kind::Transient:
                log_line(ctx, fmt::format("   the server is busy ({})", answer.text));
                delay = confirm_backoff(n).value_or(std::chrono::seconds(0));
                break;
            case Kind::RetryLater: {
                const auto asked = std::min(answer.retry_seconds, kRetryAfterCap);
                log_line(ctx, fmt::format("   the server asks to wait {} s ({})", asked, answer.text));
                delay = std::max(confirm_backoff(n).value_or(std::chrono::seconds(0)), std::chrono::seconds(asked));
                break;
            }
            case Kind::Refused:
                if (answer.text.find("reservation_mismatch") != std::string::npos)
                    return test_failed(ctx, fmt::format("TEST FAILED: the server says this isn't the velto you picked "
                                                        "({}). Not confirmed; the key stays pending for the reserved "
                                                        "velto",
                                                        answer.text));
                return stop(ctx, final_text(r.mode, answer.text));
            case Kind::KeyMismatch:
                if (r.mode == ConfirmMode::ReconfirmAccepted) return erase_question(r);
                return conflict_path(r);
        }
        if (n == kConfirmTries) return stop(ctx, final_text(r.mode, answer.text));
        if (waited + delay > kConfirmBudget)
            return stop(ctx, final_text(r.mode, fmt::format("{}; waiting {} s more would pass the {}-s limit",
                                                            answer.text, delay.count(), kConfirmBudget.count())));
        ctx.clock->sleep_for(delay);
        waited += delay;
    }
    return stop(ctx, final_text(r.mode, "no answer"));
}

SetupOutcome file_confirmed(const SetupContext& context, std::string_view person, std::string_view recorder_id,
                            std::string_view mark) {
    auto& store = context.keys.store();
    bool filed = false;
    if (auto key = rk::pending_key_with_mark(store, person, recorder_id, mark)) {
        (void)rk::setup_marks::file_confirmed_key(context.keys, person, recorder_id, key->view());
        key->wipe();
        filed = rk::pending_is_confirmed(store, person, recorder_id, mark);
    }
    if (!filed) return stop(context, std::string(kConfirmedNotFiledText));
    log_line(context,
             fmt::format("Set up. The velto holds this PC's key (mark {}) and the server confirmed it. Next: Connect.",
                         mark));
    return done();
}

std::optional<std::int64_t> unix_now_secs(const base::Clock& clock) {
    const auto since = std::chrono::duration_cast<std::chrono::seconds>(clock.system_now().time_since_epoch());
    if (since.count() <= 0) return std::nullopt;
    return since.count();
}

}  // namespace velto::core::recorder_setup
