/*
 * Pure functions over their arguments: nothing is stored between calls, so the caller of
 * plan_id_update carries the remembered id and the elapsed time from one plan to the next. The two
 * text readers lean on the wider readers of move_records and turn their Other into none.
 */
#include "core/velto_move/move_helpers.h"

#include "core/base/strict_json.h"

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "core/base/ascii.h"
#include "core/base/url.h"

namespace velto::core::velto_move {

std::optional<std::string> links_url(std::string_view base, std::string_view suffix) {
    // A fragment may stay, so the base is read as a whole URI.
    const auto parsed = boost::urls::parse_uri(base);
    if (!parsed || !base::host_is_whole(*parsed)) return std::nullopt;
    auto url = std::optional<boost::urls::url>(*parsed);
    std::string path(url->encoded_path());
    while (!path.empty() && path.back() == '/') path.pop_back();
    url->set_encoded_path(path + std::string(kRelayLinksPath) + std::string(suffix));
    url->remove_query();
    return std::string(url->buffer());
}

bool is_handover_disabled(std::string_view body) {
    // Read strictly: a body from outside passes the depth limit before anything walks it.
    const auto value = base::parse_strict(body);
    if (!value || !value->is_object()) return false;
    const auto it = value->find("error");
    return it != value->end() && it->is_string() && it->get_ref<const std::string&>() == "key_handover_disabled";
}

std::vector<IdStep> plan_id_update(const std::optional<std::string>& remembered,
                                   std::optional<std::chrono::seconds> since_last_step,
                                   const std::optional<std::string>& listed) {
    using K = IdStep::Kind;
    if (remembered && listed) {
        // Ids that differ only in ASCII case are one device; the refresh carries the listed
        // spelling. At 299 s the plan is empty, at 300 s it refreshes.
        if (base::equals_ignore_ascii_case(*remembered, *listed)) {
            if (!since_last_step || *since_last_step >= kIdRefreshAfter) return {{K::Refresh, *listed}};
            return {};
        }
        // The old id goes first, so a caller running the steps in order never has both reported.
        return {{K::Remove, *remembered}, {K::Add, *listed}};
    }
    if (remembered) return {{K::Remove, *remembered}};
    if (listed) return {{K::Add, *listed}};
    return {};
}

std::optional<ClientKind> client_kind(std::string_view text) {
    const auto kind = device_kind(text);
    if (kind == DeviceKind::Other) return std::nullopt;
    return kind;
}

std::optional<BusyReason> busy_reason(std::string_view text) {
    const auto reason = busy_reason_or_other(text);
    if (reason == BusyReason::Other) return std::nullopt;
    return reason;
}

}  // namespace velto::core::velto_move
