#include "app/session/removal_queue.h"

namespace velto::app::session {

std::shared_ptr<StoredWake> removal_wake() {
    static const auto wake = std::make_shared<StoredWake>();
    return wake;
}

std::shared_ptr<RemovalQueue> removal_queue() {
    static const auto queue = std::make_shared<RemovalQueue>(removal_wake());
    return queue;
}

}  // namespace velto::app::session
