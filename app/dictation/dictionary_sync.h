#pragma once
// Refreshes the person's stored dictionary from the service: fetch the active entries, build the
// dictionary, save it for the person on the blocking pool. Fire and forget: a failure leaves the
// stored dictionary as it was and is logged once.
#include <future>
#include <string>

#include "core/base/runtime.h"
#include "core/dictionary/dictionary.h"
#include "core/service/client.h"

namespace velto::app::dictation {

// What one sync needs of the application's shared state.
struct DictionarySyncContext {
    core::service::ApiClient client;  // the shared client, without a workspace
    core::dictionary::DictionaryCache* cache = nullptr;
    core::base::Runtime* runtime = nullptr;
};

// The sync itself; returns when it is done (the save waited for).
void sync_dictionary_now(const DictionarySyncContext& context, const std::string& person_id, const std::string& token);

// Starts the sync as a task of the run time; the caller may drop the handle.
std::future<void> sync_dictionary(DictionarySyncContext context, std::string person_id, std::string token);

}  // namespace velto::app::dictation
