#include "platform/page_arguments.h"

#include <fmt/format.h>

namespace velto::platform {
namespace {

using Json = nlohmann::ordered_json;

// Follows only the nesting of a JSON text and stops at the first value one level too deep.
struct DepthCheck {
    std::size_t depth = 0;
    bool too_deep = false;

    bool enter() {
        if (++depth <= kJsonDepthLimit) return true;
        too_deep = true;
        return false;
    }
    bool leave() {
        --depth;
        return true;
    }
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
    bool string(Json::string_t&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return enter(); }
    bool key(Json::string_t&) { return true; }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return enter(); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

}  // namespace

std::expected<Json, std::string> read_page_arguments(std::string_view text) {
    DepthCheck check;
    if (!Json::sax_parse(text, &check) && check.too_deep)
        return std::unexpected(fmt::format("the arguments nest deeper than {} levels", kJsonDepthLimit));
    auto args = Json::parse(text, nullptr, false);
    if (args.is_discarded()) return std::unexpected(std::string("the arguments are not JSON"));
    return args;
}

}  // namespace velto::platform
