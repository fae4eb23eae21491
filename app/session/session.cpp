#include "app/session/session.h"

#include <fmt/format.h>

#include "core/base/log.h"
#include "core/base/url.h"
#include "core/service/config.h"
#include "core/store/file_ops.h"

namespace velto::app::session {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::session";

template <class T>
void clear_under(std::mutex& mu, std::optional<T>& part) {
    std::lock_guard lk(mu);
    part.reset();
}

template <class T>
std::optional<T> take_under(std::mutex& mu, std::optional<T>& part) {
    std::lock_guard lk(mu);
    return std::exchange(part, std::nullopt);
}

// Copies the token a side state names, then asks whether it is the current one: the two locks
// are never held together.
template <class F>
bool names_current(const Session& s, std::mutex& mu, F&& token_of) {
    std::optional<std::string> token;
    {
        std::lock_guard lk(mu);
        token = token_of();
    }
    return token && s.is_current_token(*token);
}

}  // namespace

std::string SignInError::to_text() const {
    if (own == kWrapped) return auth.log_text();
    switch (static_cast<Own>(own)) {
        case Own::NotSignedIn: return "not signed in";
        case Own::NotFromThisApp: return "sign-in was not started from this app";
        case Own::NoAttemptWaiting: return "no sign-in attempt is waiting";
        case Own::AddressNeeded: return "this server needs the person's address to sign in";
        case Own::NoOrganisation: return "no organisation signs in with this address";
    }
    return {};
}

Session::Session(Config config, std::optional<Stored> current)
    : config_(std::move(config)), current_(std::move(current)), gone_(std::make_shared<GoneAccounts>()) {
    if (!config_.clock) config_.clock = &core::base::system_clock();
}

std::unique_ptr<Session> Session::load_at_start(const AuthClient& client, boost::urls::url_view web,
                                                const fs::path& data_folder, platform::CredentialStore& store,
                                                Clock& clock, core::base::Runtime* runtime) {
    // The one credential item is the session of velto's own server: a run against another server
    // (a developer's or a test's) starts with nobody signed in and keeps nothing there, so a token
    // is never read back for, or sent to, a server that did not issue it.
    if (!core::service::uses_default_server(client.base())) {
        core::base::log_warn(kTarget,
                             "sign-in: this run talks to another server than velto's; the sign-in kept on this PC "
                             "is not used, and none is kept");
        return std::make_unique<Session>(Config{
            .client = client, .keep_in_store = false, .revoke_at_sign_out = true, .clock = &clock, .runtime = runtime});
    }
    if (!core::service::is_servers_own_web(client.base(), web)) {
        core::base::log_warn(kTarget,
                             "sign-in: this run shows another web application than velto's ({}); the sign-in kept on "
                             "this PC is not used, and none is kept",
                             core::base::url_origin(web));
        return std::make_unique<Session>(Config{
            .client = client, .keep_in_store = false, .revoke_at_sign_out = true, .clock = &clock, .runtime = runtime});
    }
    Vault vault(store);
    return load_kept(
        client, data_folder, [vault](const std::optional<Stored>& s) { return vault.save(s); }, vault, clock, nullptr,
        runtime);
}

std::unique_ptr<Session> Session::load_kept(const AuthClient& client, const fs::path& data_folder, SessionWriter writer,
                                            const Vault& vault, Clock& clock, HandBack hand_back,
                                            core::base::Runtime* runtime) {
    const fs::path marker = data_folder / kSignOutPendingMarker;
    auto stored = vault.load();
    std::error_code ec;
    bool delete_failed = false;
    if (fs::exists(marker, ec)) {
        // An earlier sign-out could not delete the item: whatever it holds must not be used.
        delete_failed = !vault.delete_item();
        stored.reset();
        if (delete_failed)
            core::base::log_warn(kTarget, "sign-out: the stored session still could not be deleted; it is not used");
        else
            core::base::log_info(kTarget, "sign-out: the stored session left by an earlier sign-out is deleted now");
    }
    set_marker(marker, delete_failed);
    Config c{.client = client,
             .keep_in_store = true,
             .revoke_at_sign_out = true,
             .writer = std::move(writer),
             .marker_path = marker,
             .data_folder = data_folder,
             .clock = &clock,
             .hand_back = std::move(hand_back),
             .runtime = runtime};
    return std::make_unique<Session>(std::move(c), std::move(stored));
}

// ---- Questions ----

std::optional<User> Session::signed_in_user() const {
    std::lock_guard lk(session_mu_);
    if (!current_) return std::nullopt;
    return current_->user;
}

std::expected<std::string, SignInError> Session::token() const {
    std::lock_guard lk(session_mu_);
    if (!current_) return std::unexpected(SignInError(SignInError::Own::NotSignedIn));
    return current_->token;
}

std::optional<std::string> Session::token_for_user(std::string_view user_id) const {
    std::lock_guard lk(session_mu_);
    if (!current_ || current_->user.id != user_id) return std::nullopt;
    return current_->token;
}

bool Session::is_current_token(std::string_view token) const {
    std::lock_guard lk(session_mu_);
    return current_ && current_->token == token;
}

bool Session::is_signed_in() const {
    std::lock_guard lk(session_mu_);
    return current_.has_value();
}

bool Session::home_notice_due(Clock::steady_time now) {
    std::lock_guard notice_lock(home_notice_mu_);
    if (!is_signed_in()) return false;
    if (last_home_notice_ && now < *last_home_notice_ + kHomeNoticeGap) return false;
    last_home_notice_ = now;
    return true;
}

// ---- Side states ----

bool Session::mark_email_code_owed(std::string_view token) {
    if (!is_current_token(token)) return false;
    std::lock_guard lk(email_mu_);
    if (email_code_ && email_code_->token == token) return false;
    email_code_ = EmailCodeOwed{std::string(token), std::nullopt};
    return true;
}

void Session::set_email_code_destination(std::string_view token, std::string challenge_id, std::string delivery) {
    std::lock_guard lk(email_mu_);
    if (email_code_ && email_code_->token == token)
        email_code_->destination = std::pair{std::move(challenge_id), std::move(delivery)};
}

bool Session::email_code_owed() const {
    return names_current(*this, email_mu_,
                         [&] { return email_code_ ? std::optional(email_code_->token) : std::nullopt; });
}

std::optional<std::pair<std::string, std::string>> Session::email_code_destination() const {
    std::optional<EmailCodeOwed> record;
    {
        std::lock_guard lk(email_mu_);
        record = email_code_;
    }
    if (!record || !record->destination || !is_current_token(record->token)) return std::nullopt;
    return record->destination;
}

void Session::clear_email_code_owed(std::string_view token) {
    std::lock_guard lk(email_mu_);
    if (email_code_ && email_code_->token == token) email_code_.reset();
}

bool Session::mark_totp_owed(std::string_view token) {
    if (!is_current_token(token)) return false;
    std::lock_guard lk(totp_mu_);
    if (totp_owed_ == token) return false;
    totp_owed_ = std::string(token);
    return true;
}

void Session::mark_totp_setup_only(std::string_view token) {
    if (is_current_token(token)) totp_setup_only_ = true;
}

bool Session::totp_owed() const {
    return names_current(*this, totp_mu_, [&] { return totp_owed_; });
}

bool Session::totp_setup_only() const { return totp_setup_only_.load(); }

void Session::clear_totp_owed(std::string_view token) {
    std::lock_guard lk(totp_mu_);
    if (totp_owed_ != token) return;
    totp_owed_.reset();
    totp_setup_only_ = false;
}

void Session::mark_deletion_requested(std::string_view token) {
    std::lock_guard lk(deletion_mu_);
    deletion_requested_ = std::string(token);
}

bool Session::deletion_requested() const {
    return names_current(*this, deletion_mu_, [&] { return deletion_requested_; });
}

void Session::clear_deletion_requested(std::string_view token) {
    std::lock_guard lk(deletion_mu_);
    if (deletion_requested_ == token) deletion_requested_.reset();
}

void Session::clear_side_states() {
    person_replaced_ = false;
    clear_under(email_mu_, email_code_);
    {
        std::lock_guard lk(totp_mu_);
        totp_owed_.reset();
        totp_setup_only_ = false;
    }
    clear_under(deletion_mu_, deletion_requested_);
    clear_under(finished_mu_, finished_hold_);
}

// ---- Changes ----

void Session::persist(const std::optional<Stored>& session) { persist_locked(session); }

void Session::persist_locked(const std::optional<Stored>& session) {
    if (!config_.keep_in_store) return;
    const bool ok = config_.writer(session);
    not_kept = session.has_value() && !ok;
    if (!config_.marker_path) return;
    if (ok) {
        set_marker(*config_.marker_path, false);
    } else if (!session) {
        core::base::log_warn(kTarget,
                             "sign-out: Windows would not delete the stored session; it is dropped at the next start");
        set_marker(*config_.marker_path, true);
    }
}

bool Session::renew_person(std::string_view token, User user) {
    std::lock_guard lk(session_mu_);
    if (!current_ || current_->token != token) return false;
    if (current_->user.id != user.id) person_replaced_ = true;
    current_->user = std::move(user);
    persist_locked(current_);
    const auto since = clock().system_now().time_since_epoch();
    set_last_confirmation(static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(since).count())));
    return true;
}

KeepOutcome Session::keep_session(Stored session, CheckGeneration check, std::uint64_t generation,
                                  std::optional<Moment> hold_start) {
    const std::string user_id = session.user.id;
    const auto marks = gone();
    marks->named_again(user_id);

    std::optional<std::string> hand_back_token;
    {
        std::lock_guard lk(session_mu_);
        if (check == CheckGeneration::Yes && generation != hold_generation_.load()) return KeepOutcome::Stale;
        ++hold_generation_;
        auto held = take_under(hold_mu_, held_);
        if (!hold_start) {
            // A held token of an older sign-in is not this one's: it goes back to the service.
            if (held) hand_back_token = std::move(held->token);
        } else {
            const auto wall = clock().system_now();
            const auto mono = clock().steady_now();
            const bool expired = wall < hold_start->wall || wall - hold_start->wall >= config_.hold_limit ||
                                 mono - hold_start->mono >= config_.hold_limit;
            if (expired) return KeepOutcome::HoldExpired;
        }
        signed_out = false;
        sign_out_question_open = false;
        if (config_.keep_in_store) {
            const bool ok = config_.writer(session);
            not_kept = !ok;
            if (ok && config_.marker_path) set_marker(*config_.marker_path, false);
            if (!ok) {
                // Whatever the item holds now is an older session that must not come back.
                if (!config_.writer(std::nullopt)) {
                    core::base::log_warn(kTarget,
                                         "sign-in: Windows would not keep the new session nor delete the one before; "
                                         "the next start trusts neither");
                    if (config_.marker_path) set_marker(*config_.marker_path, true);
                } else {
                    core::base::log_warn(kTarget,
                                         "sign-in: Windows would not keep the new session; the one before is deleted");
                }
            }
        }
        current_ = std::move(session);
        clear_last_confirmation();
        clear_under(end_reason_mu_, end_reason_);
        clear_side_states();
        std::lock_guard fk(finished_mu_);
        if (check == CheckGeneration::Yes && hold_start)
            finished_hold_ = FinishedHold{generation, {clock().system_now(), clock().steady_now()}};
        else
            finished_hold_.reset();
    }
    marks->named_again(user_id);
    if (hand_back_token) hand_back(std::move(*hand_back_token));
    return KeepOutcome::Kept;
}

std::optional<std::string> Session::end_locally() {
    std::optional<Stored> taken;
    {
        std::lock_guard lk(session_mu_);
        taken = std::exchange(current_, std::nullopt);
        persist_locked(std::nullopt);
    }
    clear_under(slot1_mu_, slot1_);
    clear_under(slot2_mu_, slot2_);
    if (auto held = take_held()) hand_back(std::move(*held));
    {
        std::lock_guard lk(pages_mu_);
        pages_.clear();
    }
    clear_last_confirmation();
    clear_side_states();
    if (taken && config_.revoke_at_sign_out) return std::move(taken->token);
    return std::nullopt;
}

bool Session::end_refused_locked(std::string_view token, bool deleted_account) {
    if (!current_ || current_->token != token) return false;
    const std::string user_id = current_->user.id;
    if (deleted_account) gone()->write_mark(user_id);
    current_.reset();
    {
        std::lock_guard lk(ended_mu_);
        ended_person_ = user_id;
    }
    persist_locked(std::nullopt);
    clear_last_confirmation();
    clear_side_states();
    return true;
}

bool Session::end_refused(std::string_view token, std::optional<std::string> reason) {
    const bool deleted_account = reason == "account_deleted";
    std::optional<std::string> user_id;
    {
        std::lock_guard lk(session_mu_);
        if (current_ && current_->token == token) user_id = current_->user.id;
        if (!end_refused_locked(token, deleted_account)) return false;
    }
    if (deleted_account) {
        std::lock_guard lk(deleted_mu_);
        deleted_account_ = user_id;
    }
    std::lock_guard lk(end_reason_mu_);
    end_reason_ = std::move(reason);
    return true;
}

bool Session::end_refused_quietly(std::string_view token) {
    std::lock_guard lk(session_mu_);
    return end_refused_locked(token, false);
}

// ---- Parts others read or take ----

void Session::clear_last_confirmation() { clear_under(confirmation_mu_, last_confirmation_); }

std::optional<std::uint64_t> Session::last_confirmation() const {
    std::lock_guard lk(confirmation_mu_);
    return last_confirmation_;
}

void Session::set_last_confirmation(std::optional<std::uint64_t> ms) {
    std::lock_guard lk(confirmation_mu_);
    last_confirmation_ = ms;
}

std::optional<std::string> Session::take_end_reason() { return take_under(end_reason_mu_, end_reason_); }
std::optional<std::string> Session::take_deleted_account() { return take_under(deleted_mu_, deleted_account_); }
std::optional<std::string> Session::take_ended_person() { return take_under(ended_mu_, ended_person_); }

std::optional<std::string> Session::take_held() {
    std::lock_guard lk(session_mu_);
    ++hold_generation_;
    auto held = take_under(hold_mu_, held_);
    if (!held) return std::nullopt;
    return std::move(held->token);
}

bool Session::has_held_sign_in() const {
    std::lock_guard lk(hold_mu_);
    return held_.has_value();
}

std::optional<std::string> Session::hold_sign_in(std::string token, Moment hold_start, CheckGeneration check,
                                                 std::uint64_t generation) {
    std::lock_guard lk(session_mu_);
    if (check == CheckGeneration::Yes && generation != hold_generation_.load()) return token;
    std::lock_guard hk(hold_mu_);
    held_ = HeldSignIn{std::move(token), hold_start};
    return std::nullopt;
}

std::optional<FinishedHold> Session::finished_hold() const {
    std::lock_guard lk(finished_mu_);
    return finished_hold_;
}

HeldFollowUp Session::follow_up_held() {
    std::lock_guard lk(session_mu_);
    std::lock_guard hk(hold_mu_);
    if (!held_) return {};
    const std::uint64_t generation = hold_generation_.load();
    const auto wall = clock().system_now();
    const auto mono = clock().steady_now();
    const Moment& start = held_->hold_start;
    HeldFollowUp::Kind kind = HeldFollowUp::Kind::Name;
    if (current_)
        kind = HeldFollowUp::Kind::SessionKept;
    else if (wall < start.wall || wall - start.wall >= config_.hold_limit || mono - start.mono >= config_.hold_limit)
        kind = HeldFollowUp::Kind::Expired;
    if (kind == HeldFollowUp::Kind::Name) return {kind, held_, generation};
    ++hold_generation_;
    return {kind, std::exchange(held_, std::nullopt), generation};
}

std::shared_ptr<GoneAccounts> Session::gone() const {
    std::lock_guard lk(gone_mu_);
    return gone_;
}

void Session::set_gone(std::shared_ptr<GoneAccounts> gone) {
    std::lock_guard lk(gone_mu_);
    gone_ = std::move(gone);
}

void Session::hand_back(std::string token) {
    if (config_.hand_back) return config_.hand_back(std::move(token));
    hand_back_to(config_.client, revocations(), config_.runtime)(std::move(token));
}

std::shared_ptr<PendingRevocations> Session::revocations() const {
    if (!config_.data_folder) return nullptr;
    return std::make_shared<PendingRevocations>(*config_.data_folder, config_.revoke_sealing);
}

void Session::set_marker(const fs::path& path, bool present) {
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (exists && !present) {
        if (ec = core::store::real_file_ops().remove(path); ec && !core::store::is_not_found(ec))
            core::base::log_warn(kTarget, "sign-out flag: {}", ec.message());
    } else if (!exists && present) {
        if (auto failure = write_file(path, "")) core::base::log_warn(kTarget, "sign-out flag: {}", *failure);
    }
}

}  // namespace velto::app::session

namespace velto::app::session {

// ---- Attempts, sign-in pages and the held sign-in ----

boost::urls::url Session::begin_attempt(const core::auth::BegunSignIn& begun) {
    boost::urls::url address = begun.authorization_url;
    // A new attempt ends any sign-in that was waiting to be named.
    if (auto held = take_held()) hand_back(std::move(*held));
    const auto now = clock().steady_now();
    if (auto host = core::auth::https_host(address)) {
        std::lock_guard lk(pages_mu_);
        pages_.add(std::move(host->first), host->second, core::auth::LoginPageKind::AttemptHost, now);
    }
    Attempt attempt{begun.connection_id, begun.state, begun.protocol,
                    begun.protocol == core::auth::Protocol::Oidc ? begun.request_state : begun.verifier, now};
    std::lock_guard first(slot1_mu_);
    if (slot1_) {
        std::lock_guard second(slot2_mu_);
        slot2_ = std::move(slot1_);
    }
    slot1_ = std::move(attempt);
    return address;
}

void Session::clear_login_pages() {
    std::lock_guard lk(pages_mu_);
    pages_.clear();
}

void Session::forget_attempts() {
    clear_under(slot1_mu_, slot1_);
    clear_under(slot2_mu_, slot2_);
    std::lock_guard lk(pages_mu_);
    pages_.clear();
}

bool Session::attempt_waiting() const {
    const auto now = clock().steady_now();
    std::lock_guard lk(slot1_mu_);
    return slot1_ && (slot1_->started > now || now - slot1_->started < kAttemptWaiting);
}

std::expected<MatchedCallback, SignInError> Session::match_callback(std::string_view callback) {
    std::lock_guard first(slot1_mu_);
    std::lock_guard second(slot2_mu_);
    if (!slot1_ && !slot2_) return std::unexpected(SignInError(SignInError::Own::NoAttemptWaiting));
    for (std::optional<Attempt>* slot : {&slot1_, &slot2_}) {
        if (!*slot) continue;
        auto checked = core::auth::check_callback(callback, (*slot)->connection_id, (*slot)->state);
        if (checked) return MatchedCallback{*std::exchange(*slot, std::nullopt), std::move(*checked)};
        // The identity provider refused this attempt's sign-in: it ends here.
        if (checked.error().kind == AuthError::Kind::Denied) {
            slot->reset();
            return std::unexpected(SignInError(std::move(checked.error())));
        }
    }
    return std::unexpected(SignInError(SignInError::Own::NotFromThisApp));
}

bool Session::judge_login_page(boost::urls::url_view target, core::auth::NavigationKind kind,
                               std::optional<boost::urls::url_view> current,
                               const std::vector<std::string>& service_hosts) {
    const auto now = clock().steady_now();
    std::lock_guard lk(pages_mu_);
    return pages_.judge(target, kind, current, service_hosts, now);
}

void Session::prune_login_pages() {
    std::lock_guard lk(pages_mu_);
    pages_.keep_attempt_hosts();
}

std::optional<std::string> Session::login_host() const {
    std::lock_guard lk(issuer_mu_);
    return login_host_;
}

std::optional<std::optional<std::string>> Session::web_origin() const {
    std::lock_guard lk(issuer_mu_);
    return web_origin_;
}

void Session::set_issuer(std::optional<std::string> host, std::optional<std::string> origin) {
    std::lock_guard lk(issuer_mu_);
    login_host_ = std::move(host);
    web_origin_ = std::move(origin);
}

bool Session::still_held(CheckGeneration check, std::uint64_t generation) const {
    std::lock_guard lk(session_mu_);
    if (check == CheckGeneration::Yes && generation != hold_generation_.load()) return false;
    std::lock_guard hk(hold_mu_);
    return held_.has_value();
}

std::pair<bool, std::optional<std::uint64_t>> Session::held_state() const {
    std::lock_guard lk(session_mu_);
    std::lock_guard hk(hold_mu_);
    if (!held_) return {false, std::nullopt};
    return {true, hold_generation_.load()};
}

bool Session::drop_held_sign_in(CheckGeneration check, std::uint64_t generation) {
    std::lock_guard lk(session_mu_);
    if (check == CheckGeneration::Yes && generation != hold_generation_.load()) return false;
    ++hold_generation_;
    return take_under(hold_mu_, held_).has_value();
}

CancelOutcome Session::cancel_held(std::optional<std::uint64_t> generation) {
    std::optional<std::string> token;
    {
        std::lock_guard lk(session_mu_);
        std::lock_guard hk(hold_mu_);
        if (held_ && generation && *generation == hold_generation_.load()) {
            ++hold_generation_;
            token = std::move(std::exchange(held_, std::nullopt)->token);
        }
    }
    if (token) {
        core::base::log_info(kTarget, "sign-in: the held sign-in was cancelled; its token is handed back");
        hand_back(std::move(*token));
        return {CancelOutcome::Kind::HandedBack, 0};
    }
    std::lock_guard lk(session_mu_);
    std::lock_guard fk(finished_mu_);
    if (finished_hold_) {
        const auto wall = clock().system_now();
        const auto mono = clock().steady_now();
        const auto& f = finished_hold_->finished;
        if (mono - f.mono >= kCancelAfterFinish || wall < f.wall || wall - f.wall >= kCancelAfterFinish)
            finished_hold_.reset();
    }
    if (generation && current_ && finished_hold_ && finished_hold_->generation == *generation) {
        finished_hold_.reset();
        // Cancel was pressed on a held sign-in that had just become the session: it signs out.
        core::base::log_info(kTarget, "sign-in: Cancel came just after the held sign-in finished; it signs out");
        return {CancelOutcome::Kind::SignsOut, hold_generation_.load()};
    }
    return {};
}

}  // namespace velto::app::session
