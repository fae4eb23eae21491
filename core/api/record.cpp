/*
 * Puts a located JSON value into words by its kind, with the value itself for scalars and just
 * "sequence" or "map" for containers.
 */
#include "core/api/record.h"

namespace velto::core::api::record {

std::string describe(const LocatedJson& v) {
    using K = LocatedJson::Kind;
    switch (v.kind) {
        case K::Null: return "null";
        case K::Boolean: return fmt::format("boolean `{}`", v.boolean);
        case K::Integer: return fmt::format("integer `{}`", v.integer);
        case K::Unsigned: return fmt::format("integer `{}`", v.unsigned_value);
        case K::Float: return fmt::format("floating point `{}`", v.number);
        // A text of 40 is shown whole; from 41 on, the first 40 and three dots.
        case K::String: return fmt::format("string \"{}\"", v.text.size() > 40 ? v.text.substr(0, 40) + "..." : v.text);
        case K::Array: return "sequence";
        case K::Object: return "map";
    }
    return "value";
}

}  // namespace velto::core::api::record
