#pragma once
// Running one piece of the bridge's disk work on the run time's blocking pool and waiting for it:
// a job that throws gives nothing, and its failure is logged as the offline copy's. No locks.
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/base/log.h"
#include "core/base/runtime.h"

namespace velto::core::bridge {

template <class F>
auto on_blocking_pool(base::Runtime& runtime, F&& job) -> std::optional<std::invoke_result_t<F>> {
    try {
        return runtime.spawn_blocking(std::forward<F>(job)).get();
    } catch (const std::exception& e) {
        base::log_warn("velto_core::bridge", "offline copy: a job failed: {}", e.what());
    } catch (...) {
        base::log_warn("velto_core::bridge", "offline copy: a job failed");
    }
    return std::nullopt;
}

}  // namespace velto::core::bridge
