#include "app/session/vault.h"

#include <openssl/crypto.h>

#include <nlohmann/json.hpp>

#include "core/base/log.h"
#include "core/base/strict_json.h"
#include "core/base/utf8.h"
#include "core/crash/known_secrets.h"

namespace velto::app::session {
namespace {

using Json = nlohmann::ordered_json;
constexpr std::string_view kTarget = "velto_windows_lib::session::vault";

// A JSON string, or null for none, as optional text; false for any other value.
bool read_optional_text(const Json& v, std::optional<std::string>& out) {
    if (v.is_null()) return true;
    if (!v.is_string()) return false;
    out = v.get<std::string>();
    return true;
}

std::optional<User> read_user(const Json& v) {
    User user;
    if (v.is_array()) {
        if (v.size() != 3 || !v[0].is_string()) return std::nullopt;
        user.id = v[0].get<std::string>();
        if (!read_optional_text(v[1], user.email) || !read_optional_text(v[2], user.name)) return std::nullopt;
        return user;
    }
    if (!v.is_object()) return std::nullopt;
    auto id = v.find("id");
    if (id == v.end() || !id->is_string()) return std::nullopt;
    user.id = id->get<std::string>();
    if (auto e = v.find("email"); e != v.end() && !read_optional_text(*e, user.email)) return std::nullopt;
    if (auto n = v.find("name"); n != v.end() && !read_optional_text(*n, user.name)) return std::nullopt;
    return user;
}

void wipe(std::string& bytes) {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    bytes.clear();
}

}  // namespace

std::string stored_json(const Stored& session) {
    core::crash::remember_session_secret(session.token);
    const auto text = [](const std::optional<std::string>& s) { return s ? Json(*s) : Json(nullptr); };
    Json doc = {
        {"token", session.token},
        {"user", {{"id", session.user.id}, {"email", text(session.user.email)}, {"name", text(session.user.name)}}}};
    return doc.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<Stored> parse_stored(std::string_view bytes) {
    if (!core::base::is_valid_utf8(bytes)) return std::nullopt;
    auto doc = core::base::parse_strict(bytes);
    if (!doc) return std::nullopt;
    Stored s;
    const Json* token = nullptr;
    const Json* user = nullptr;
    if (doc->is_array()) {
        if (doc->size() != 2) return std::nullopt;
        token = &(*doc)[0];
        user = &(*doc)[1];
    } else if (doc->is_object()) {
        auto t = doc->find("token");
        auto u = doc->find("user");
        if (t == doc->end() || u == doc->end()) return std::nullopt;
        token = &*t;
        user = &*u;
    } else {
        return std::nullopt;
    }
    if (!token->is_string()) return std::nullopt;
    auto person = read_user(*user);
    if (!person) return std::nullopt;
    s.token = token->get<std::string>();
    core::crash::remember_session_secret(s.token);
    s.user = std::move(*person);
    return s;
}

std::optional<std::string> Vault::read_item() const { return store_->read(kSessionItem); }

bool Vault::write_item(std::string bytes) const {
    auto written = store_->write(kSessionItem, bytes);
    wipe(bytes);
    if (!written) {
        core::base::log_error(kTarget, "credential store: {}", written.error());
        return false;
    }
    return true;
}

bool Vault::delete_item() const {
    auto removed = store_->remove(kSessionItem);
    if (!removed) {
        core::base::log_error(kTarget, "credential store: {}", removed.error());
        return false;
    }
    return true;
}

std::optional<Stored> Vault::load() const {
    auto bytes = read_item();
    if (!bytes) return std::nullopt;
    auto session = parse_stored(*bytes);
    // Only the length: the damaged bytes may still hold the token.
    if (!session)
        core::base::log_warn(
            kTarget, "session: the stored session is damaged ({} bytes) and is not used; sign in again", bytes->size());
    wipe(*bytes);
    return session;
}

bool Vault::save(const std::optional<Stored>& session) const {
    if (!session) return delete_item();
    return write_item(stored_json(*session));
}

}  // namespace velto::app::session
