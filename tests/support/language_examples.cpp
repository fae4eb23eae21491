#include "tests/support/language_examples.h"

#include <map>

namespace velto::test {
namespace {

// Filled by static registrations before main runs; a function-local static so that it exists
// whatever order those registrations run in.
std::map<ExampleKind, ExampleFunction>& registry() {
    static std::map<ExampleKind, ExampleFunction> functions;
    return functions;
}

}  // namespace

void register_example_function(ExampleKind kind, ExampleFunction function) { registry()[kind] = std::move(function); }

const ExampleFunction* example_function(ExampleKind kind) {
    const auto it = registry().find(kind);
    return it == registry().end() ? nullptr : &it->second;
}

}  // namespace velto::test
