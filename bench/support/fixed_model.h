#pragma once
// What benchmarks of the on-device engine give it: one model file (no updates, nothing dropped)
// and a memory probe with a fixed, ample answer, so that the engine keeps the model loaded.
#include <optional>
#include <vector>

#include "core/update/model_update.h"
#include "platform/memory.h"
#include "speech/engine/engine_thread.h"

namespace velto::bench {

class OneModel final : public speech::engine::ModelSource {
public:
    explicit OneModel(core::update::ModelCandidate c) : c_(std::move(c)) {}
    std::vector<core::update::ModelCandidate> candidates() override { return {c_}; }
    void reject(const core::update::ModelCandidate&) override {}

private:
    core::update::ModelCandidate c_;
};

class FixedProbe final : public platform::MemoryProbe {
public:
    std::optional<platform::MemoryStatus> memory_status() const override {
        return platform::MemoryStatus{16ull << 30, 8ull << 30};
    }
};

}  // namespace velto::bench
