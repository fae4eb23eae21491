#include "platform/network_state.h"

namespace velto::platform::network_state {

bool cost_is_metered(const ConnectionCost& cost) {
    const bool charged = cost.cost_type && (*cost.cost_type == static_cast<std::uint32_t>(CostType::Fixed) ||
                                            *cost.cost_type == static_cast<std::uint32_t>(CostType::Variable));
    return charged || cost.roaming.value_or(false) || cost.over_data_limit.value_or(false);
}

}  // namespace velto::platform::network_state
