#pragma once
// Process environment behind a narrow interface, so that code reading variables can be tested
// with a fixed map instead of the real environment.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velto::platform {

class Environment {
public:
    virtual ~Environment() = default;
    // The variable's value, or nothing when it is not set.
    virtual std::optional<std::string> get(std::string_view name) const = 0;
};

class SystemEnvironment final : public Environment {
public:
    std::optional<std::string> get(std::string_view name) const override;
};

class MapEnvironment final : public Environment {
public:
    MapEnvironment() = default;
    explicit MapEnvironment(std::map<std::string, std::string, std::less<>> vars) : vars_(std::move(vars)) {}
    void set(std::string name, std::string value) { vars_[std::move(name)] = std::move(value); }
    void unset(std::string_view name);
    std::optional<std::string> get(std::string_view name) const override;

private:
    std::map<std::string, std::string, std::less<>> vars_;
};

// The process-wide system environment.
const Environment& system_environment();

}  // namespace velto::platform
