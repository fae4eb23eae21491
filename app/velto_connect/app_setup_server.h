#pragma once
// The set-up register of the web service as the connect flow reaches it: the set-up steps' eight
// operations (the plain client's, with one more look at this PC's keys on a take-over), and the
// key check the Connect steps ask before a key goes to the recorder (`check_keys`): the server's
// record is compared with the confirmed key this PC holds, a key the server no longer records is
// set aside, and another key of this account on the server makes the hand-over the next step.
//
// Every operation blocks its caller (the service's calls): run it on the blocking pool or inside a
// flow step. Nothing here fails: a problem ends in an answer value or a failure text.
//
// Locks: none of its own; the superseded list and the key store take theirs for one read or write.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/velto_connect/context.h"
#include "core/recorder/connect.h"
#include "core/recorder_keys/key_marks.h"
#include "core/recorder_keys/key_store.h"
#include "core/recorder_keys/superseded.h"
#include "core/recorder_setup/setup_server.h"

namespace velto::app::velto_connect::flow {

inline constexpr std::string_view kInstallIdUnreadable = "this install's id could not be read";
inline constexpr std::string_view kKeyReplacedElsewhere =
    "this account's key for this velto was replaced on another device";

class AppSetupServer final : public core::recorder_setup::ClientSetupCalls, public core::recorder::ClaimChecker {
public:
    // One claim-check with the fingerprint the service records (recorder ID, install id).
    using AskClaim = std::function<core::recorder_setup::ClaimRecord(std::string_view, std::string_view)>;
    struct Parts {
        std::string person;
        core::recorder_keys::KeyStoreHandle keys;
        std::shared_ptr<core::recorder_keys::KeyNotes> takeover_note;
        std::shared_ptr<core::recorder_keys::SupersededList> superseded;
        std::function<std::optional<std::string>()> make_install_id;
    };
    AppSetupServer(core::recorder_setup::SetupClient client, Parts parts);
    // Tests ask a scripted register instead of the client's.
    void set_claim_asker(AskClaim ask) { ask_ = std::move(ask); }

    // The record of one claim-check, as the flow's own claim check reads it.
    core::recorder_setup::ClaimRecord claim_record_of(std::string_view recorder_id, std::string_view install_id);
    // This PC's install id (made and filed when there is none); none when it cannot be read or made.
    std::optional<std::string> install_id() const;

    core::recorder_setup::ClaimAnswer claim_check(std::string_view recorder_id, std::string_view install_id) override;
    core::recorder_setup::ClaimAnswer claim_check_for_erase(std::string_view recorder_id,
                                                            std::string_view install_id) override;
    ServerRecord check_keys(std::string_view recorder_id);
    core::recorder::ClaimAnswer check(std::string_view recorder_id) override;

private:
    Parts parts_;
    AskClaim ask_;
};

}  // namespace velto::app::velto_connect::flow
