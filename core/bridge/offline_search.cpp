#include "core/bridge/offline_search.h"

#include "core/local_search/search.h"

namespace velto::core::bridge {

std::optional<std::string> answer_local_search(NoteListCache& cache, const store::ReadStore& store,
                                               std::string_view url, std::optional<std::string_view> workspace) {
    const auto snapshot = cache.snapshot(store);
    return local_search::search(snapshot->notes, url, workspace);
}

}  // namespace velto::core::bridge
