#pragma once
// Reading a long JSON array one element at a time: the elements are handed over as the parser
// completes them and dropped, so that the tree of the whole array is never held and the time per
// element stays that of a short array. Pure functions; no state, no locks.
#include <functional>

#include "core/base/record.h"
#include "core/base/strict_json.h"

namespace velto::core::base {

// Like parse_located, but each element of a top-level array goes to `each` as soon as it is complete
// (its positions those in the whole text) and is not kept: the root comes back with no elements. The
// first error `each` returns ends the handing over and is the answer, unless the text fails further
// on: that failure is the answer then, as a reader of the whole tree would have met it first.
using LocatedElementReader = std::function<std::expected<void, JsonError>(const LocatedJson& element)>;
std::expected<LocatedJson, JsonError> parse_located_elements(std::string_view text, const LocatedElementReader& each);

// As from_text<std::vector<T>>, each element read as soon as the parser has it.
template <class T>
std::expected<std::vector<T>, JsonError> vector_from_text(std::string_view text) {
    const Source src{text};
    std::vector<T> out;
    auto root = parse_located_elements(text, [&](const LocatedJson& element) -> Result {
        T item{};
        if (auto r = read_value(src, element, item); !r) return r;
        out.push_back(std::move(item));
        return {};
    });
    if (!root) return std::unexpected(root.error());
    if (root->kind != LocatedJson::Kind::Array) {
        if (auto r = read_value(src, *root, out); !r) return std::unexpected(r.error());
    }
    return out;
}

}  // namespace velto::core::base
