#include "app/dictation/dictionary_sync.h"

#include <chrono>
#include <exception>

#include "core/base/log.h"
#include "core/service/dictionary_entries.h"

namespace velto::app::dictation {
namespace {

constexpr std::string_view kTarget = "velto_windows_lib::dictation";

std::uint64_t now_ms(core::base::Clock& clock) {
    const auto since =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock.system_now().time_since_epoch()).count();
    return since < 0 ? 0 : static_cast<std::uint64_t>(since);
}

}  // namespace

void sync_dictionary_now(const DictionarySyncContext& context, const std::string& person_id, const std::string& token) {
    auto entries = core::service::dictionary_entries(context.client, token);
    if (!entries) {
        core::base::log_info(kTarget, "dictionary not refreshed: {}", entries.error().display());
        return;
    }
    auto dictionary = core::dictionary::from_entries(std::move(*entries));
    auto* cache = context.cache;
    auto* runtime = context.runtime;
    auto saved = runtime->spawn_blocking([cache, runtime, person_id, dictionary = std::move(dictionary)]() mutable {
        core::dictionary::save(*cache, person_id, std::move(dictionary), now_ms(runtime->clock()));
    });
    try {
        saved.get();
    } catch (const std::exception& e) {
        core::base::log_warn(kTarget, "dictionary: {}", e.what());
    } catch (...) {
        core::base::log_warn(kTarget, "dictionary: the save step failed");
    }
}

std::future<void> sync_dictionary(DictionarySyncContext context, std::string person_id, std::string token) {
    auto* runtime = context.runtime;
    return runtime->spawn([context = std::move(context), person_id = std::move(person_id), token = std::move(token)] {
        sync_dictionary_now(context, person_id, token);
    });
}

}  // namespace velto::app::dictation
