#pragma once
// Passing an error up in one line. `VELTO_TRY(expr)` evaluates `expr`, a std::expected; when it
// holds an error, the enclosing function returns that error at once (converted to the function's
// own error type); otherwise the macro yields the value (nothing for std::expected<void, E>).
// It takes the error and the value out of the result, so pass a temporary or a result that is
// not read again.
//
//   std::expected<Profile, ApiError> load(ApiClient& client) {
//       auto text = VELTO_TRY(fetch_text(client));  // fetch_text's error goes up as it is
//       VELTO_TRY(check_size(text));                 // std::expected<void, ApiError>
//       return parse_profile(text);
//   }
//
// It uses a statement expression (a GNU extension that g++ and clang accept in every mode).
#include <expected>
#include <utility>

#define VELTO_TRY(...)                                                                        \
    ({                                                                                        \
        auto&& velto_try_result_ = (__VA_ARGS__);                                             \
        if (!velto_try_result_) return std::unexpected(std::move(velto_try_result_).error()); \
        std::move(velto_try_result_).value();                                                 \
    })
