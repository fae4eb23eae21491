#pragma once
// The one sign-in state of the running program: who is signed in (kept written through to the
// credential store), the side states a sign-in may still owe (an e-mail code, a TOTP check, a
// deletion request, each tied to its token), the sign-in attempts, the allowed sign-in pages, the
// held sign-in with its generation, and the flags the interface's status shows.
//
// Locks: the home-notice lock before the session lock; the session lock before the hold lock and
// the finished-hold lock. While the session lock is held the small parts (ended person, last
// confirmation, end reason, e-mail code, TOTP, deletion, finished hold) are each taken and
// released in turn, never two at once. Attempt slots (slot 1 before slot 2) and the page list are
// never taken with the session lock. The only waiting under the session lock is the credential
// store write (and the gone mark of an account the service deleted), so session changes reach the
// store in the order they happen. The questions hold the lock only for a copy or a comparison.
#include <boost/url/url_view.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/session/account_gone.h"
#include "app/session/pending_revoke.h"
#include "app/session/vault.h"
#include "core/auth/callback.h"
#include "core/auth/client.h"
#include "core/auth/error.h"
#include "core/auth/login_pages.h"
#include "core/auth/start.h"
#include "core/base/runtime.h"

namespace velto::app::session {

using core::auth::AuthClient;
using core::auth::AuthError;
using core::base::Clock;

// The application's sign-in error: the sign-in client's fifteen kinds, then five of its own.
struct SignInError {
    enum class Own : std::uint8_t { NotSignedIn = 15, NotFromThisApp, NoAttemptWaiting, AddressNeeded, NoOrganisation };
    static constexpr std::uint8_t kWrapped = 0xFF;

    SignInError(AuthError e) : auth(std::move(e)) {}           // NOLINT: every sign-in client error is one
    SignInError(Own o) : own(static_cast<std::uint8_t>(o)) {}  // NOLINT
    // 0 to 14 for the wrapped kinds, 15 to 19 for the application's own.
    int number() const { return own == kWrapped ? static_cast<int>(auth.kind) : own; }
    // The own kinds' sentences; a wrapped error's short log text.
    std::string to_text() const;
    bool operator==(const SignInError&) const = default;

    AuthError auth;               // when wrapped
    std::uint8_t own = kWrapped;  // an Own value, or kWrapped
};

// A moment given both ways: the wall clock (changes with the clock setting) and the monotonic one.
struct Moment {
    Clock::system_time wall{};
    Clock::steady_time mono{};
    bool operator==(const Moment&) const = default;
};

// One begun sign-in, without its authorization address.
struct Attempt {
    std::string connection_id;
    std::string state;
    core::auth::Protocol protocol = core::auth::Protocol::Oidc;
    std::string request_state_or_verifier;
    Clock::steady_time started{};
};

struct HeldSignIn {
    std::string token;
    Moment hold_start;
};

struct FinishedHold {
    std::uint64_t generation = 0;
    Moment finished;
};

struct EmailCodeOwed {
    std::string token;
    std::optional<std::pair<std::string, std::string>> destination;  // challenge id, delivery text
};

enum class KeepOutcome : std::uint8_t { Kept, Stale, HoldExpired };

// The answer of a Cancel of a held sign-in.
struct CancelOutcome {
    enum class Kind : std::uint8_t { HandedBack, SignsOut, NothingToCancel };
    Kind kind = Kind::NothingToCancel;
    std::uint64_t generation = 0;  // SignsOut: the hold generation now
    bool operator==(const CancelOutcome&) const = default;
};

// A callback matched to its attempt.
struct MatchedCallback {
    Attempt attempt;
    core::auth::CallbackParams params;
};
enum class CheckGeneration : std::uint8_t { No, Yes };

// What a follow-up run of a held sign-in found, under the session lock and the hold lock.
struct HeldFollowUp {
    // Gone: the hold was emptied meanwhile. SessionKept: someone is signed in now; the hold was
    // emptied and its token is the caller's to hand back. Expired: the hold ran out; emptied the
    // same way. Name: still held and in time; the caller names it with the copied generation.
    enum class Kind : std::uint8_t { Gone, SessionKept, Expired, Name };
    Kind kind = Kind::Gone;
    std::optional<HeldSignIn> held;
    std::uint64_t generation = 0;
};
enum class EndReason : std::uint8_t { Keep, Set };

inline constexpr std::chrono::seconds kHoldLimit{300};
inline constexpr std::chrono::seconds kHomeNoticeGap{900};
inline constexpr std::chrono::seconds kAttemptWaiting{600};
inline constexpr std::chrono::seconds kCancelAfterFinish{30};
inline constexpr std::string_view kSignOutPendingMarker = "sign-out-pending";

// Writes the session through (or deletes the item for none); true when the store took it.
using SessionWriter = std::function<bool(const std::optional<Stored>&)>;
// Hands a token the program will not keep back to the service for revocation.
using HandBack = std::function<void(std::string token)>;

class Session {
public:
    struct Config {
        AuthClient client;
        bool keep_in_store = false;
        bool revoke_at_sign_out = true;
        SessionWriter writer;
        std::optional<std::filesystem::path> marker_path;
        std::optional<std::filesystem::path> data_folder;
        std::chrono::nanoseconds hold_limit = kHoldLimit;
        Clock* clock = nullptr;
        // Without one, a token is handed back through the pending revocation list of the data
        // folder (when there is one) and a sign-out call on the run time's blocking pool.
        HandBack hand_back;
        core::base::Runtime* runtime = nullptr;
        // How the pending revocation list in the data folder is sealed.
        ListSealing revoke_sealing = system_list_sealing();
    };

    explicit Session(Config config, std::optional<Stored> current = std::nullopt);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Builds the state at start-up. A run against another server than the compiled-in one, or
    // one whose web application (`web`) is not that server's own, neither reads nor keeps the
    // stored session: it is never handed to a web application of another place.
    // Tokens it will not keep are handed back on the run time's blocking pool.
    static std::unique_ptr<Session> load_at_start(const AuthClient& client, boost::urls::url_view web,
                                                  const std::filesystem::path& data_folder,
                                                  platform::CredentialStore& store, Clock& clock,
                                                  core::base::Runtime* runtime);
    // The same for a server whose sessions are kept (the default server, or a test's store).
    static std::unique_ptr<Session> load_kept(const AuthClient& client, const std::filesystem::path& data_folder,
                                              SessionWriter writer, const Vault& vault, Clock& clock,
                                              HandBack hand_back, core::base::Runtime* runtime = nullptr);

    const Config& config() const { return config_; }
    const AuthClient& client() const { return config_.client; }

    // ---- The questions ----
    std::optional<User> signed_in_user() const;
    std::expected<std::string, SignInError> token() const;
    // The token only while that user id (byte for byte) is signed in.
    std::optional<std::string> token_for_user(std::string_view user_id) const;
    bool is_current_token(std::string_view token) const;
    bool is_signed_in() const;
    // True at most once per 900 s while someone is signed in.
    bool home_notice_due(Clock::steady_time now);

    // ---- Side states ----
    bool mark_email_code_owed(std::string_view token);
    void set_email_code_destination(std::string_view token, std::string challenge_id, std::string delivery);
    bool email_code_owed() const;
    std::optional<std::pair<std::string, std::string>> email_code_destination() const;
    void clear_email_code_owed(std::string_view token);
    bool mark_totp_owed(std::string_view token);
    // Marks the TOTP check owed as a set-up only (the status's totpSetupOnly).
    void mark_totp_setup_only(std::string_view token);
    bool totp_owed() const;
    bool totp_setup_only() const;
    void clear_totp_owed(std::string_view token);
    void mark_deletion_requested(std::string_view token);
    bool deletion_requested() const;
    void clear_deletion_requested(std::string_view token);
    void clear_side_states();

    // ---- Changes of the session ----
    KeepOutcome keep_session(Stored session, CheckGeneration check, std::uint64_t generation,
                             std::optional<Moment> hold_start);
    // The local part of a sign-out: the token to revoke at the service, when there is one.
    std::optional<std::string> end_locally();
    // The service refused the token: true when it was current and the session ended.
    bool end_refused(std::string_view token, std::optional<std::string> reason);
    bool end_refused_quietly(std::string_view token);
    // Writes the session through to the store (no-op when sessions are not kept here). The
    // caller holds the session lock.
    void persist(const std::optional<Stored>& session);
    // The service named the person of this token again: while it is the current token, the kept
    // person is replaced (a new id sets person_replaced), written through, and the time noted as
    // the last confirmation. True when the token was current.
    bool renew_person(std::string_view token, User user);

    // ---- Attempts, sign-in pages and the held sign-in ----
    // Records the begun sign-in as the current attempt (the one before moves to the second slot)
    // and gives its authorization address. A sign-in still held is handed back first.
    boost::urls::url begin_attempt(const core::auth::BegunSignIn& begun);
    void forget_attempts();
    // An attempt begun less than 600 s ago is waiting.
    bool attempt_waiting() const;
    // Which recorded attempt a callback belongs to; the matched (or denied) attempt leaves its slot.
    std::expected<MatchedCallback, SignInError> match_callback(std::string_view callback);
    bool judge_login_page(boost::urls::url_view target, core::auth::NavigationKind kind,
                          std::optional<boost::urls::url_view> current, const std::vector<std::string>& service_hosts);
    void prune_login_pages();
    // Empties the allowed sign-in page list (a sign-in finished).
    void clear_login_pages();
    std::optional<std::string> login_host() const;
    // Unset until a mode answer was read; then the issuer's origin, which may be absent.
    std::optional<std::optional<std::string>> web_origin() const;
    // From a mode answer that was read: the issuer's host and origin (absent values clear them).
    void set_issuer(std::optional<std::string> host, std::optional<std::string> origin);
    bool still_held(CheckGeneration check, std::uint64_t generation) const;
    // (true, generation) while a sign-in is held.
    std::pair<bool, std::optional<std::uint64_t>> held_state() const;
    // Drops the held sign-in (the caller hands its token back); false when the hold moved on.
    bool drop_held_sign_in(CheckGeneration check, std::uint64_t generation);
    CancelOutcome cancel_held(std::optional<std::uint64_t> generation);

    // ---- Parts others read or take ----
    std::optional<std::uint64_t> last_confirmation() const;
    void set_last_confirmation(std::optional<std::uint64_t> ms);
    std::optional<std::string> take_end_reason();
    std::optional<std::string> take_deleted_account();
    std::optional<std::string> take_ended_person();
    // Reads and clears whether the service named another person for the kept token.
    bool take_person_changed() { return person_replaced_.exchange(false); }
    void set_person_replaced() { person_replaced_ = true; }
    std::uint64_t hold_generation() const { return hold_generation_.load(); }
    std::uint64_t advance_hold_generation() { return ++hold_generation_; }
    std::optional<std::string> take_held();
    bool has_held_sign_in() const;
    // Holds a finished sign-in whose person cannot be named yet. When the hold moved on since
    // `generation` was seen, the token comes back for the caller to hand back.
    std::optional<std::string> hold_sign_in(std::string token, Moment hold_start, CheckGeneration check,
                                            std::uint64_t generation);
    std::optional<FinishedHold> finished_hold() const;
    // The first steps of a follow-up run of a held sign-in (see HeldFollowUp).
    HeldFollowUp follow_up_held();

    std::atomic<bool> signed_out{false};
    std::atomic<bool> sign_out_question_open{false};
    std::atomic<bool> signed_out_by_choice{false};
    std::atomic<bool> not_kept{false};

    // The gone-account marks; the set-up step replaces the empty one with the data folder's.
    std::shared_ptr<GoneAccounts> gone() const;
    void set_gone(std::shared_ptr<GoneAccounts> gone);

    // Held by the whole sign-out procedure's first step, with the generation advance.
    std::mutex& session_lock() { return session_mu_; }

    // Hands a token the program will not keep back to the service in the background; the caller
    // holds no lock of the session and never waits.
    void hand_back(std::string token);
    // The pending revocation list of this run's data folder; none for a run that keeps no session.
    std::shared_ptr<PendingRevocations> revocations() const;

    // Makes an empty marker file exist (or not); failures are logged, never passed on.
    static void set_marker(const std::filesystem::path& path, bool present);

private:
    void persist_locked(const std::optional<Stored>& session);
    bool end_refused_locked(std::string_view token, bool deleted_account);
    void clear_last_confirmation();
    Clock& clock() const { return *config_.clock; }

    Config config_;

    mutable std::mutex home_notice_mu_;
    std::optional<Clock::steady_time> last_home_notice_;
    mutable std::mutex session_mu_;
    std::optional<Stored> current_;

    mutable std::mutex slot1_mu_;
    std::optional<Attempt> slot1_;
    mutable std::mutex slot2_mu_;
    std::optional<Attempt> slot2_;
    mutable std::mutex pages_mu_;
    core::auth::LoginPages pages_;

    mutable std::mutex confirmation_mu_;
    std::optional<std::uint64_t> last_confirmation_;
    mutable std::mutex end_reason_mu_;
    std::optional<std::string> end_reason_;
    mutable std::mutex deleted_mu_;
    std::optional<std::string> deleted_account_;
    mutable std::mutex ended_mu_;
    std::optional<std::string> ended_person_;
    mutable std::mutex email_mu_;
    std::optional<EmailCodeOwed> email_code_;
    mutable std::mutex totp_mu_;
    std::optional<std::string> totp_owed_;
    mutable std::mutex deletion_mu_;
    std::optional<std::string> deletion_requested_;
    mutable std::mutex hold_mu_;
    std::optional<HeldSignIn> held_;
    mutable std::mutex finished_mu_;
    std::optional<FinishedHold> finished_hold_;
    mutable std::mutex issuer_mu_;
    std::optional<std::string> login_host_;
    std::optional<std::optional<std::string>> web_origin_;
    mutable std::mutex gone_mu_;
    std::shared_ptr<GoneAccounts> gone_;

    std::atomic<std::uint64_t> hold_generation_{0};
    std::atomic<bool> totp_setup_only_{false};
    std::atomic<bool> person_replaced_{false};
};

}  // namespace velto::app::session
