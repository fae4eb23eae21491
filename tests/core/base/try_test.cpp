/*
 * Two small functions that can fail feed a third, which unwraps them with VELTO_TRY, so a single
 * call shows what the macro yields and how an error leaves the enclosing function.
 */
#include "core/base/try.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velto::core::base {
namespace {

// An error one layer up, made from the lower layer's error.
struct WideError {
    std::string text;
    WideError(std::string t) : text(std::move(t)) {}
};

std::expected<std::unique_ptr<int>, std::string> make(bool ok) {
    if (ok) return std::make_unique<int>(4);
    return std::unexpected(std::string("not made"));
}

std::expected<void, std::string> check(bool ok) {
    if (ok) return {};
    return std::unexpected(std::string("not checked"));
}

// The error type differs from that of make and check, so their string has to become a WideError on
// its way out.
std::expected<int, WideError> both(bool made, bool checked) {
    auto value = VELTO_TRY(make(made));
    // A void result has no value to bind, so the macro stands alone as a statement.
    VELTO_TRY(check(checked));
    return *value + 1;
}

TEST(Try, YieldsTheValueOrReturnsTheFirstError) {
    EXPECT_EQ(both(true, true).value(), 5);
    EXPECT_EQ(both(false, true).error().text, "not made");
    EXPECT_EQ(both(true, false).error().text, "not checked");
}

}  // namespace
}  // namespace velto::core::base
