#pragma once
// Every built-in language carries worked examples of self-correction removal and of spoken lists.
// One table-driven test runs them all; the modules that implement those stages hook in here from
// their own test files, so the examples start running as soon as a stage exists:
//
//   static const velto::test::ExampleFunctionRegistration corrections_examples(
//       velto::test::ExampleKind::Correction,
//       [](const std::string& text, const std::vector<std::string>& codes) { return remove_corrections(text, codes);
//       });
#include <functional>
#include <string>
#include <vector>

namespace velto::test {

enum class ExampleKind {
    Correction,  // the `correction` and `noCorrection` examples: self-correction removal
    List,        // the `list` and `noList` examples: spoken lists
};

// The stage under test: a text and the language codes of that text in, the new text out.
using ExampleFunction = std::function<std::string(const std::string& text, const std::vector<std::string>& codes)>;

void register_example_function(ExampleKind kind, ExampleFunction function);
// Null while no module has registered the stage.
const ExampleFunction* example_function(ExampleKind kind);

struct ExampleFunctionRegistration {
    ExampleFunctionRegistration(ExampleKind kind, ExampleFunction function) {
        register_example_function(kind, std::move(function));
    }
};

}  // namespace velto::test
