#pragma once
// The question the notes sync asks while it picks the notes to read: whether a note's detail copy
// is in the read store. The pass finds the ids once, before picking, and asks this set. Pure.
#include <set>
#include <string>
#include <string_view>

namespace velto::core::sync {

// True exactly when the id (compared byte for byte) is in the set of ids with a detail copy.
inline bool has_detail_copy(const std::set<std::string, std::less<>>& with_copy, std::string_view id) {
    return with_copy.contains(id);
}

}  // namespace velto::core::sync
