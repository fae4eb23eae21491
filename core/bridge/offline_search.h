#pragma once
// The answer to the web application's note search ("/v1/recordings/search") while the bridge counts
// as offline: the local search over the notes of the offline copies, from the note list cached
// until the store changes. A search that the local search does not answer (a parameter it does not
// handle, a query without words) gets no answer here, and the relay then answers it as offline; it
// is not sent to a service that cannot be reached.
//
// Blocking (a stale cache is rebuilt on the calling thread, which must be a blocking-pool thread);
// the cache's lock is held only to read or replace its snapshot.
#include <optional>
#include <string>
#include <string_view>

#include "core/bridge/note_list.h"

namespace velto::core::bridge {

inline constexpr std::string_view kSearchPath = "/v1/recordings/search";

// The search answer's JSON text, or nothing.
std::optional<std::string> answer_local_search(NoteListCache& cache, const store::ReadStore& store,
                                               std::string_view url, std::optional<std::string_view> workspace);

}  // namespace velto::core::bridge
