#include "app/signin/presence.h"

#include "core/base/atomic_file.h"
#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/recorder_keys/item_name.h"

namespace velto::app::signin {
namespace {

namespace vm = core::velto_move;
constexpr std::string_view kTarget = "velto_windows_lib::velto_connect::moving";

// Loads the cache once (the caller holds its lock); false while the file cannot be read.
bool ensure_loaded(ProvenListCache& cache, const std::filesystem::path& file) {
    if (cache.loaded) return true;
    auto text = core::base::read_file(file);
    if (!text && text.error().kind != core::base::ReadFailure::Missing) {
        core::base::log_warn(kTarget,
                             "Your velto: the list of keys seen working on this PC could not be read; it is read "
                             "again next time");
        return false;
    }
    cache.list = text ? vm::parse_proven_file(*text) : vm::ProvenList{};
    cache.loaded = true;
    return true;
}

// Drops the person's entries of one kind and writes the file back when something went.
void forget_in_list(const std::filesystem::path& file, std::string_view tag,
                    bool (*forget)(vm::ProvenList&, std::string_view)) {
    auto& cache = proven_list_cache();
    std::lock_guard lk(cache.mu);
    if (!ensure_loaded(cache, file) || !forget(cache.list, tag)) return;
    if (!write_durable(file, vm::proven_file_text(cache.list)))
        core::base::log_warn(kTarget, "Your velto: the list of keys seen working on this PC could not be written");
}

std::optional<std::string> client_id(const std::filesystem::path& file) {
    auto text = core::base::read_file(file);
    if (!text) return std::nullopt;
    const std::string id(core::base::trim_white(*text));
    if (!vm::is_uuid_v4(id)) return std::nullopt;
    return id;
}

}  // namespace

std::expected<core::velto_move::MoveClient, std::string> move_client(const state::AppState& state) {
    if (!state.api || !state.session) return std::unexpected("nobody is signed in: the live server is not asked");
    const auto token = state.session->token();
    if (!token) return std::unexpected("nobody is signed in: the live server is not asked");
    auto client = core::velto_move::MoveClient::live(state.api->base().buffer(), *token);
    if (!client) return std::unexpected("live server refused: " + client.error());
    return client;
}

std::optional<std::string> current_person_tag(const state::AppState& state,
                                              const std::optional<core::auth::User>& user) {
    if (!user || !state.session) return std::nullopt;
    const auto now = state.session->signed_in_user();
    if (!now || now->id != user->id) return std::nullopt;
    return core::recorder_keys::person_tag(user->id);
}

std::expected<void, std::string> write_durable(const std::filesystem::path& path, std::string_view bytes) {
    return core::base::write_file_atomic(path, bytes);
}

std::timed_mutex& move_call_lock() {
    static std::timed_mutex lock;
    return lock;
}

void forget_proven(const state::AppState& state, std::string_view person, std::string_view recorder_id) {
    std::string id(recorder_id);
    for (auto& c : id)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const auto file = state.data_folder / vm::kProvenFile;
    auto& cache = proven_list_cache();
    std::lock_guard lk(cache.mu);
    if (!ensure_loaded(cache, file)) return;
    const std::pair<std::string, std::string> pair{std::string(person), id};
    const bool changed = cache.list.proven.erase(pair) + cache.list.owed.erase(pair) > 0;
    if (changed && !write_durable(file, vm::proven_file_text(cache.list)))
        core::base::log_warn(kTarget, "Your velto: the list of keys seen working on this PC could not be written");
}

void note_proven(const state::AppState& state, std::string_view person, std::string_view recorder_id,
                 std::string_view fingerprint) {
    const auto file = state.data_folder / vm::kProvenFile;
    auto& cache = proven_list_cache();
    std::lock_guard lk(cache.mu);
    if (!ensure_loaded(cache, file) || !vm::proven_add(cache.list, person, recorder_id, fingerprint)) return;
    if (!write_durable(file, vm::proven_file_text(cache.list)))
        core::base::log_warn(kTarget, "Your velto: the list of keys seen working on this PC could not be written");
}

ProvenListCache& proven_list_cache() {
    static ProvenListCache cache;
    return cache;
}

void forget_person_on_this_pc(state::AppState& state, const platform::Environment& env) {
    const auto tag = current_person_tag(state, state.session ? state.session->signed_in_user() : std::nullopt);
    if (!tag) return;
    std::unique_lock call(move_call_lock(), std::defer_lock);
    if (!call.try_lock_for(kMoveCallWait))
        core::base::log_info(kTarget, "Your velto: a presence call was still under way at the sign-out");
    const auto proven_file = state.data_folder / vm::kProvenFile;
    forget_in_list(proven_file, *tag, vm::proven_forget_person);

    if (!RecorderSwitches::from_env(true, env).connects()) return;
    const auto client = move_client(state);
    const auto id = client_id(state.data_folder / vm::kClientFile);
    if (!client || !id) return;
    const auto answer = client->remove_presence(*id);
    if (!answer) {
        core::base::log_info(kTarget, "Your velto: the sign-out's presence removal got no answer");
    } else if (answer->status < 200 || answer->status > 299) {
        core::base::log_info(kTarget, "Your velto: the sign-out's presence removal answered {}", answer->status);
    } else {
        forget_in_list(proven_file, *tag, vm::owed_forget_person);
        core::base::log_info(kTarget, "Your velto: the server no longer counts this PC as a key holder");
    }
}

}  // namespace velto::app::signin
