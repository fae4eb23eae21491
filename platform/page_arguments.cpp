#include "platform/page_arguments.h"

#include <fmt/format.h>

#include "platform/json_object.h"

namespace velto::platform {

std::expected<nlohmann::ordered_json, std::string> read_page_arguments(std::string_view text) {
    if (text.size() > kPageMessageByteLimit)
        return std::unexpected(fmt::format("the arguments are larger than {} bytes", kPageMessageByteLimit));
    if (!json_nesting_within(text))
        return std::unexpected(fmt::format("the arguments nest deeper than {} levels", kJsonDepthLimit));
    // Linear in the size of the text, however many members an object has.
    auto args = parse_json(text);
    if (args.is_discarded()) return std::unexpected(std::string("the arguments are not JSON"));
    return args;
}

}  // namespace velto::platform
