/*
 * Pins down the Bluetooth rules that work on plain numbers and texts, so no radio is needed: ids
 * and addresses, error texts, the judgement of a stale pairing, the order of pairing attempts and
 * the table of address types. Some of these functions keep state between calls: the advice text,
 * the count of lost links for each address, and the address types. The tests therefore reset that
 * state or use addresses of their own, and within a test the order of the calls matters.
 */
#include "platform/bluetooth_rules.h"

#include <gtest/gtest.h>

namespace velto::platform::bluetooth_rules {
namespace bluetooth_rules_test {

using namespace std::chrono_literals;

TEST(BluetoothRulesTest, RecorderIdsReadAsAddresses) {
    // Blanks around the id are ignored and the digits may be in either case.
    EXPECT_EQ(address_from_id("  a1B2c3D4e5F6\t"), 0xA1B2C3D4E5F6u);
    // An id needs exactly 12 hex digits. These have 11, 13, a sign in a digit's place, none, and a
    // letter beyond F. The sign has a row of its own because common number parsers accept one.
    for (const std::string_view bad : {"A1B2C3D4E5F", "A1B2C3D4E5F6A", "+1B2C3D4E5F6", "", "A1B2C3D4E5FG"})
        EXPECT_FALSE(address_from_id(bad).has_value()) << bad;
    // Only the low 48 bits make the id, so the leading FFFF is dropped. The zeros after it stay,
    // which keeps the id at 12 digits.
    EXPECT_EQ(id_of_address(0xFFFF00A1B2C3D4E5ull), "00A1B2C3D4E5");
}

TEST(BluetoothRulesTest, FailingCallsAndGattResultsReadAsTheirTexts) {
    EXPECT_EQ(error_of_hresult(kAccessDenied), LinkError::of(LinkErrorKind::NoPermission));
    const std::string advice =
        ". Windows reported a Bluetooth error. Quit velto and open it again; if it happens again, turn Bluetooth off "
        "and on in Windows Settings.";
    EXPECT_EQ(error_of_hresult(0x80040154), LinkError::other("bluetooth call failed (0x80040154)" + advice));
    // The code is padded to eight hex digits, even when it is 0.
    EXPECT_EQ(error_of_hresult(0), LinkError::other("bluetooth call failed (0x00000000)" + advice));
    // The application's words for the advice, in the person's language; an empty text goes back to English.
    set_call_failed_advice("Windows a signalé une erreur Bluetooth.");
    EXPECT_EQ(error_of_hresult(0x80040154),
              LinkError::other("bluetooth call failed (0x80040154). Windows a signalé une erreur Bluetooth."));
    // The advice is shared state, so this also puts it back for the tests that follow.
    set_call_failed_advice("");
    EXPECT_EQ(error_of_hresult(0), LinkError::other("bluetooth call failed (0x00000000)" + advice));
    // An ATT error gets words only where the rules know some: 0x05 has them, 0x0E below shows the
    // bare number.
    EXPECT_EQ(gatt_status_text("ProtocolError", 0x05),
              "status ProtocolError, ATT error 0x05 (insufficient authentication)");
    EXPECT_EQ(gatt_status_text("ProtocolError", 0x0E), "status ProtocolError, ATT error 0x0e");
    EXPECT_EQ(gatt_status_text("Unreachable", std::nullopt), "status Unreachable");
    // The numbers are the status, the code from reading that status, and the protocol error.
    // Status 0 with code 0 is a success, so there is no failure text.
    EXPECT_EQ(gatt_failure_text("the write", 0, 0, std::nullopt), std::nullopt);
    EXPECT_EQ(gatt_failure_text("the write", 9, 0, std::nullopt), "the write (status Other)");
    EXPECT_EQ(gatt_failure_text("the write", 2, 0, 0x0F), "the write (status ProtocolError, protocol error 0x0f)");
    // Without a status the text falls back on the code of the failed reading.
    EXPECT_EQ(gatt_failure_text("the write", std::nullopt, 0x80004005, std::nullopt),
              "the write (the status could not be read, 0x80004005)");
    const std::vector<std::pair<std::int32_t, std::uint8_t>> access{{0, 3}, {1, 0}, {2, 1}, {3, 2}, {7, 3}};
    for (const auto& [status, value] : access) EXPECT_EQ(access_of_radio_status(status), value) << status;
}

// The system's radio states and access answers in the report's numbers.
TEST(BluetoothRulesTest, TheSystemsRadioAndAccessAnswersInTheReportsNumbers) {
    // radio state: 0 unknown, 1 on, 2 off, 3 disabled, anything else
    const std::vector<std::pair<std::int32_t, int>> radios{{0, 2}, {1, 0}, {2, 1}, {3, 2}, {7, 2}, {-1, 2}};
    // States outside the list, such as 7 and -1, are reported like the unknown state and never as
    // "on".
    for (const auto& [state, number] : radios) EXPECT_EQ(report_radio(state), number) << state;
    // access: 0 unspecified, 1 allowed, 2 denied by the user, 3 denied by the system, anything else
    const std::vector<std::pair<std::int32_t, int>> accesses{{0, 3}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {-1, 3}};
    // In the same way an unlisted answer falls in with "unspecified" and is not taken for
    // "allowed".
    for (const auto& [status, number] : accesses) EXPECT_EQ(report_access(status), number) << status;
}

TEST(BluetoothRulesTest, APairingIsStaleOnlyWhenTheRecorderKeepsRefusingIt) {
    const std::uint64_t a = 0x111111111111;
    // The count is kept by address outside this test, so it is set to zero before the first loss.
    clear_lost(a);
    // The parts are whether the link was lost, the ATT error if there was one, and the name of the
    // status.
    const GattFailure lost{true, std::nullopt, {}};
    auto first = check_stale_pairing(a, true, lost, "lost");
    EXPECT_FALSE(first.stale.has_value());
    EXPECT_EQ(lost_in_a_row(a), 1);
    // The line gives the count from before this loss, so it says 0 although the counter already
    // stands at 1.
    EXPECT_EQ(first.log_line,
              "velto link: a link-up on a paired velto did not get through: lost (lost in a row before: 0)");
    // The second loss in a row takes the count from 1 to 2, and only then is the pairing called
    // stale.
    auto second = check_stale_pairing(a, true, lost, "lost");
    ASSERT_TRUE(second.stale.has_value());
    EXPECT_EQ(second.stale->kind, LinkErrorKind::StalePairing);
    EXPECT_EQ(second.stale->text,
              "lost (Windows holds a pairing the velto no longer accepts). NOTHING SENT, link closed, stored key kept, "
              "no pairing removed");
    EXPECT_EQ(lost_in_a_row(a), 2);
    // Lost while Windows says disconnected: the count goes, the error stays the caller's.
    EXPECT_FALSE(check_stale_pairing(a, false, lost, "lost").stale.has_value());
    EXPECT_EQ(lost_in_a_row(a), 0);

    const std::uint64_t b = 0x222222222222;
    // An explicit refusal needs no earlier loss. ATT error 0x05 and the status AccessDenied are
    // stale at once, even while Windows says disconnected, but error 0x0E is not.
    EXPECT_TRUE(check_stale_pairing(b, false, {false, 0x05, "ProtocolError"}, "switch-on").stale.has_value());
    EXPECT_FALSE(check_stale_pairing(b, true, {false, 0x0E, "ProtocolError"}, "switch-on").stale.has_value());
    EXPECT_TRUE(check_stale_pairing(b, false, {false, std::nullopt, "AccessDenied"}, "switch-on").stale.has_value());
    // The count stops at 255 and does not wrap. In eight bits 300 losses would otherwise read as
    // 44, since 300 - 256 = 44.
    for (int i = 0; i < 300; ++i) check_stale_pairing(b, true, lost, "lost");
    EXPECT_EQ(lost_in_a_row(b), 255);

    const std::uint64_t c = 0x333333333333;
    // Here "stale" carries the error to hand on. A first timeout comes back unchanged but counts
    // as a loss, while an error of another kind sets the count back to 0.
    auto timeout = paired_link_failed(c, true, LinkError::of(LinkErrorKind::Timeout));
    EXPECT_EQ(timeout.stale, LinkError::of(LinkErrorKind::Timeout));
    EXPECT_EQ(lost_in_a_row(c), 1);
    auto other = paired_link_failed(c, true, LinkError::other("x"));
    EXPECT_EQ(other.stale, LinkError::other("x"));
    EXPECT_EQ(lost_in_a_row(c), 0);
}

// Makes a finished attempt, by default a basic one that ended with status 19, "Failed". The last
// two values are the ceremony Windows asked for and the one that was refused.
PairingAttempt attempt(std::string result, std::chrono::nanoseconds took, std::string_view way = "basic",
                       std::optional<std::uint32_t> status = 19, std::optional<std::string_view> asked = std::nullopt,
                       std::optional<std::string_view> refused = std::nullopt) {
    return {std::move(result), took, way, "Encryption", asked, status, refused};
}

TEST(BluetoothRulesTest, PairingAttemptsComeInTheirOrderAndReportWhatHappened) {
    EXPECT_EQ(pairing_kind_name(1), "ConfirmOnly");
    EXPECT_EQ(pairing_kind_name(3), "another kind");
    EXPECT_EQ(pairing_kind_name(0), "another kind");
    EXPECT_EQ(pairing_status_name(19), "Failed");
    EXPECT_EQ(pairing_status_name(20), "Other");

    // next_attempt takes the attempts made so far and gives the next one, or none. An empty list
    // starts with the custom way, and a "Paired" result ends the sequence.
    EXPECT_EQ(next_attempt({})->way, "custom");
    EXPECT_FALSE(next_attempt({attempt("Paired", 1s, "custom", 0, "ConfirmOnly")}).has_value());
    // Windows asked for another ceremony: refused, and no basic attempt follows.
    EXPECT_FALSE(next_attempt({attempt("Failed", 5s, "custom", 19, "DisplayPin", "DisplayPin")}).has_value());
    // A custom attempt that failed without another ceremony being asked for leads on to a second
    // one.
    auto second = next_attempt({attempt("Failed", 100ms, "custom")});
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->protection, "Encryption");
    EXPECT_EQ(second->limit, 20s);
    // An attempt that got no answer in time counts like a failed one. The third then drops to the
    // Default protection and a shorter limit of 10 s.
    auto third =
        next_attempt({attempt("Failed", 100ms, "custom"), attempt("no answer in 20 s", 20s, "basic", std::nullopt)});
    EXPECT_EQ(third->protection, "Default");
    EXPECT_EQ(third->limit, 10s);
    // Three attempts are the whole sequence, whatever way they used.
    EXPECT_FALSE(next_attempt({attempt("Failed", 1ms), attempt("Failed", 1ms), attempt("Failed", 1ms)}).has_value());

    // The second argument is the limit in seconds that the text names.
    EXPECT_EQ(pair_outcome_of_error(LinkError::of(LinkErrorKind::Timeout), 20).result, "no answer in 20 s");
    EXPECT_EQ(pair_outcome_of_status(std::nullopt, 0x8000000e).result, "status could not be read (0x8000000e)");
    EXPECT_EQ(describe_attempt(attempt("Failed", 1500ms, "custom", 19, "ConfirmOnly")),
              "custom pairing, protection Encryption: PairingRequested fired, kind ConfirmOnly, result Failed, 1.5 s");

    // The remark needs every attempt to stay under 1 s. The longest here took 900 ms; raising that
    // one to exactly 1 s makes the remark go away.
    const std::vector<PairingAttempt> quick{attempt("Failed", 200ms, "custom"), attempt("Failed", 300ms),
                                            attempt("Failed", 900ms)};
    EXPECT_NE(pairing_came_first("s", quick, std::nullopt).find("every attempt ended within 1 s"), std::string::npos);
    auto slow = quick;
    slow[2].took = 1s;
    EXPECT_EQ(pairing_came_first("s", slow, std::nullopt).find("every attempt ended within 1 s"), std::string::npos);
    EXPECT_TRUE(pairing_came_first("s", quick, "DisplayPin")
                    .ends_with("; the velto asked for DisplayPin, and only Just Works is accepted"));

    EXPECT_TRUE(is_recorder_device_name("  velto_A1B2C3D4E5"));
    EXPECT_FALSE(is_recorder_device_name(" velt "));
}

TEST(BluetoothRulesTest, WatcherStopsAndAddressTypes) {
    EXPECT_EQ(stop_reason_text(1), "the Bluetooth radio is not available (switched off or removed)");
    EXPECT_EQ(stop_reason_text(12), "Windows reported a Bluetooth error");
    EXPECT_EQ(stop_reason_text(std::nullopt), "Windows ended it without a reason");
    // Fills the table with addresses counting up from 0x10000. The address 0x99999 used below must
    // lie outside that run, which holds while kMaxAddressTypes is at most 563,609.
    for (std::uint64_t a = 0; a < kMaxAddressTypes; ++a) note_address_type(0x10000 + a, 1);
    note_address_type(0x10000, 0);  // a known address changes nothing of the size
    // This exact size needs a table that held no other addresses when the test began.
    EXPECT_EQ(address_types_known(), kMaxAddressTypes);
    // Noting a known address again replaces its type, here 1 by 0.
    EXPECT_EQ(address_type_of(0x10000), 0);
    note_address_type(0x99999, 1);  // one more empties the table first
    EXPECT_EQ(address_types_known(), 1u);
    EXPECT_FALSE(address_type_of(0x10000).has_value());
}

}  // namespace bluetooth_rules_test
}  // namespace velto::platform::bluetooth_rules
