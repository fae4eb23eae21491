#include "app/session/pending_revoke.h"

#include <openssl/crypto.h>

#include <limits>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/strict_json.h"
#include "core/store/file_ops.h"
#include "platform/sealer.h"

namespace velto::app::session {
namespace {

using Json = nlohmann::ordered_json;
constexpr std::string_view kTarget = "velto_windows_lib::session::pending_revoke";
constexpr std::uint64_t kBackoffCeilingS = 21'600;

std::mutex& file_lock() {
    static std::mutex mu;
    return mu;
}

void wipe(std::string& bytes) {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

std::uint64_t age(const Waiting& w, std::uint64_t now) { return now > w.at ? now - w.at : 0; }

bool drop_aged(std::vector<Waiting>& list, std::uint64_t now) {
    const auto before = list.size();
    std::erase_if(list, [&](const Waiting& w) { return age(w, now) > kRevokeAgeLimitMs; });
    return list.size() != before;
}

std::optional<std::vector<Waiting>> parse_list(std::string_view text) {
    auto doc = core::base::parse_strict(text);
    if (!doc || !doc->is_array()) return std::nullopt;
    std::vector<Waiting> list;
    for (const auto& item : *doc) {
        if (!item.is_object()) return std::nullopt;
        Waiting w;
        bool has_token = false, has_at = false, has_origin = false;
        for (const auto& [key, v] : item.items()) {
            if (key == "token") {
                if (!v.is_string()) return std::nullopt;
                w.token = v.get<std::string>();
                has_token = true;
            } else if (key == "origin") {
                if (!v.is_string()) return std::nullopt;
                w.origin = v.get<std::string>();
                has_origin = true;
            } else if (key == "at" || key == "next_at") {
                if (!v.is_number_unsigned()) return std::nullopt;
                (key == "at" ? w.at : w.next_at) = v.get<std::uint64_t>();
                has_at = has_at || key == "at";
            } else if (key == "tries") {
                if (!v.is_number_unsigned() || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
                    return std::nullopt;
                w.tries = static_cast<std::uint32_t>(v.get<std::uint64_t>());
            }
        }
        if (!has_token || !has_at || !has_origin) return std::nullopt;
        list.push_back(std::move(w));
    }
    return list;
}

}  // namespace

std::expected<std::string, std::string> seal_list(std::string_view plain) {
    return platform::user_sealer().seal(plain, kRevokeListLabel);
}

std::expected<std::string, std::string> open_list(std::string_view sealed) {
    return platform::user_sealer().open(sealed, kRevokeListLabel);
}

ListSealing system_list_sealing() { return {seal_list, open_list}; }

std::uint64_t revoke_backoff_s(std::uint32_t tries) {
    const std::uint32_t t = tries == 0 ? 1 : tries;
    if (t - 1 >= 6) return kBackoffCeilingS;
    return std::min<std::uint64_t>(600ull << (t - 1), kBackoffCeilingS);
}

std::uint64_t now_ms_since_epoch() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

PendingRevocations::PendingRevocations(std::filesystem::path data_folder, ListSealing sealing)
    : folder_(std::move(data_folder)), file_(folder_ / kRevokeListFile), sealing_(std::move(sealing)) {}

std::optional<std::vector<Waiting>> PendingRevocations::load() {
    auto bytes = core::base::read_file(file_);
    if (!bytes) {
        if (bytes.error().kind == core::base::ReadFailure::Missing) return std::vector<Waiting>{};
        // Locked, a folder, unreadable: the tokens in it must not be lost by writing over them.
        core::base::log_warn(kTarget, "sign-out: the waiting tokens cannot be read now; the list is left as it is: {}",
                             bytes.error().code.message());
        return std::nullopt;
    }
    auto plain = sealing_.open(*bytes);
    std::optional<std::vector<Waiting>> list;
    if (plain) {
        list = parse_list(*plain);
        wipe(*plain);
    }
    if (!list) {
        core::base::log_warn(kTarget, "sign-out: the waiting tokens cannot be opened; the file is deleted");
        (void)core::store::real_file_ops().remove(file_);
        return std::vector<Waiting>{};
    }
    return list;
}

bool PendingRevocations::save(const std::vector<Waiting>& list) {
    if (list.empty()) {
        const std::error_code ec = core::store::real_file_ops().remove(file_);
        return !ec || core::store::is_not_found(ec);
    }
    Json doc = Json::array();
    for (const auto& w : list)
        doc.push_back(
            {{"token", w.token}, {"at", w.at}, {"origin", w.origin}, {"tries", w.tries}, {"next_at", w.next_at}});
    std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    auto sealed = sealing_.seal(text);
    wipe(text);
    if (!sealed) {
        core::base::log_warn(kTarget, "sign-out: the token could not be sealed, so it is not kept");
        return false;
    }
    // Flushed before the rename, so a crash never leaves an empty list in place of the tokens.
    return core::base::write_file_atomic(
               file_, *sealed,
               {.mode = 0600, .create_parents = true, .temp_name = std::string(kRevokeListFile) + ".tmp"})
        .has_value();
}

bool PendingRevocations::remember(std::string_view origin, std::string_view token, std::uint64_t now_ms) {
    std::lock_guard lk(file_lock());
    auto list = load();
    if (!list) return false;
    drop_aged(*list, now_ms);
    std::erase_if(*list, [&](const Waiting& w) { return w.token == token; });
    list->push_back({std::string(token), now_ms, std::string(origin), 0, 0});
    if (list->size() > kRevokeListLimit) list->erase(list->begin(), list->end() - kRevokeListLimit);
    return save(*list);
}

void PendingRevocations::forget(std::string_view token) {
    std::lock_guard lk(file_lock());
    auto list = load();
    if (!list) return;
    std::erase_if(*list, [&](const Waiting& w) { return w.token == token; });
    if (!save(*list))
        core::base::log_warn(kTarget, "sign-out: a token that was revoked could not be dropped from the waiting list");
}

void PendingRevocations::note_failure(std::string_view token, std::uint64_t now_ms) {
    std::lock_guard lk(file_lock());
    auto list = load();
    if (!list) return;
    auto it = std::find_if(list->begin(), list->end(), [&](const Waiting& w) { return w.token == token; });
    if (it == list->end()) return;
    if (it->tries < std::numeric_limits<std::uint32_t>::max()) ++it->tries;
    const std::uint64_t wait_ms = revoke_backoff_s(it->tries) * 1000;
    it->next_at = now_ms > std::numeric_limits<std::uint64_t>::max() - wait_ms
                      ? std::numeric_limits<std::uint64_t>::max()
                      : now_ms + wait_ms;
    save(*list);
}

std::vector<std::string> PendingRevocations::take_due(std::string_view origin, std::uint64_t now_ms) {
    std::lock_guard lk(file_lock());
    auto list = load();
    if (!list) return {};
    if (drop_aged(*list, now_ms)) save(*list);
    std::vector<std::string> due;
    for (const auto& w : *list) {
        if (w.origin != origin) continue;
        // A clock set back never holds a record longer than one back-off.
        if (w.next_at <= now_ms || w.next_at - now_ms > revoke_backoff_s(w.tries) * 1000) due.push_back(w.token);
    }
    return due;
}

void PendingRevocations::settle(core::auth::RevokeOutcome outcome, std::string_view token, std::uint64_t now_ms) {
    if (outcome == core::auth::RevokeOutcome::NotTold) {
        core::base::log_info(
            kTarget, "sign-out: the server could not be told now; it is tried again later if the token is kept");
        note_failure(token, now_ms);
    } else {
        forget(token);
    }
}

bool keep_now(const core::auth::AuthClient& client, PendingRevocations& list, std::string_view token) {
    return list.remember(core::auth::origin_text(client.base()), token, now_ms_since_epoch());
}

core::auth::RevokeOutcome revoke(const core::auth::AuthClient& client, std::string_view token,
                                 PendingRevocations* list) {
    const auto outcome = core::auth::sign_out(client, token);
    if (list) {
        list->settle(outcome, token, now_ms_since_epoch());
    } else if (outcome == core::auth::RevokeOutcome::NotTold) {
        core::base::log_info(
            kTarget, "sign-out: the server could not be told now; it is tried again later if the token is kept");
    }
    return outcome;
}

void hand_back_in_background(const core::auth::AuthClient& client, std::string_view token, PendingRevocations* list) {
    revoke(client, token, list);
}

void retry_due(const core::auth::AuthClient& client, PendingRevocations& list) {
    const auto now = now_ms_since_epoch();
    for (const auto& token : list.take_due(core::auth::origin_text(client.base()), now)) {
        if (core::auth::sign_out(client, token) == core::auth::RevokeOutcome::NotTold)
            list.note_failure(token, now);
        else
            list.forget(token);
    }
}

std::function<void(std::string)> hand_back_to(core::auth::AuthClient client, std::shared_ptr<PendingRevocations> list,
                                              core::base::Runtime* runtime) {
    return [client = std::move(client), list = std::move(list), runtime](std::string token) {
        const bool kept = list && keep_now(client, *list, token);
        if (!runtime) {
            core::base::log_warn("velto_windows_lib::session",
                                 "sign-in: a held token was let go with no runtime to hand it back");
            return;
        }
        PendingRevocations* target = kept ? list.get() : nullptr;
        // The list outlives the call through the copy the task holds.
        runtime->spawn_blocking(
            [client, list, target, token = std::move(token)] { hand_back_in_background(client, token, target); });
    };
}

}  // namespace velto::app::session
