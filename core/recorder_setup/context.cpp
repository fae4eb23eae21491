#include "core/recorder_setup/context.h"
#include "core/base/ascii.h"

#include <array>

#include "core/recorder/setup_texts.h"

namespace velto::core::recorder_setup {
namespace {

constexpr std::array<std::string_view, 5> kReservationNames = {"Held", "Refused", "Expired", "None", "Error"};

}  // namespace

std::string_view reservation_state_name(ReservationState state) {
    const auto i = static_cast<std::size_t>(state);
    return i < kReservationNames.size() ? kReservationNames[i] : std::string_view("Error");
}

ReservationState reservation_state(const ReservationOutcome& reservation, base::Clock::steady_time now) {
    switch (reservation.kind) {
        case ReservationOutcome::Kind::Refused: return ReservationState::Refused;
        case ReservationOutcome::Kind::NoUsableAnswer: return ReservationState::Error;
        case ReservationOutcome::Kind::Reserved: break;
    }
    if (reservation.reservation.reservation_id.empty()) return ReservationState::None;
    const auto elapsed =
        now > reservation.first_try ? now - reservation.first_try : base::Clock::steady_time::duration{};
    const auto left = std::chrono::seconds(reservation.reservation.ttl_seconds) - elapsed;
    return left >= kReservationMargin ? ReservationState::Held : ReservationState::Expired;
}

int key_class(recorder_keys::KeySituation::Kind kind) {
    using K = recorder_keys::KeySituation::Kind;
    switch (kind) {
        case K::None:
        case K::UnconfirmedOfAnother:
        case K::ConfirmedOfAnother: return 0;
        case K::Pending:
        case K::PendingBesideConfirmedOfAnother: return 1;
        case K::Confirmed:
        case K::OtherKey: return 2;
        case K::Unreadable:
        case K::Orphan: return 3;
        case K::PendingOfAnother: return 5;
    }
    return 3;
}

void log_line(const SetupContext& context, std::string_view line) {
    const auto& reporter = context.reporter;
    (void)recorder::write_redacted(
        [&reporter](std::string_view redacted) {
            if (reporter) reporter(redacted);
            return true;
        },
        line);
}

SetupOutcome stop(const SetupContext& context, std::string text) {
    log_line(context, "STOP: " + text);
    return {SetupOutcome::Kind::Stopped, std::move(text)};
}

SetupOutcome test_failed(const SetupContext& context, std::string text) {
    log_line(context, "!!! " + base::ascii_upper(text));
    return {SetupOutcome::Kind::TestFailed, std::move(text)};
}

SetupOutcome done() { return {SetupOutcome::Kind::Done, {}}; }

}  // namespace velto::core::recorder_setup
