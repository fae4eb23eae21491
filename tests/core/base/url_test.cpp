#include "core/base/url.h"

#include <gtest/gtest.h>

namespace velto::core::base {
namespace {

TEST(Url, OriginDropsDefaultPortsAndLowerCases) {
    EXPECT_EQ(url_origin(parse_absolute_url("HTTPS://Api.Example.com:443/v1/me?x=1").value()),
              "https://api.example.com");
    EXPECT_EQ(url_origin(parse_absolute_url("http://127.0.0.1:8080/a").value()), "http://127.0.0.1:8080");
    EXPECT_FALSE(parse_absolute_url("/relative"));
    EXPECT_EQ(resolve_url(parse_absolute_url("https://a.test/v1/x").value(), "../y?q").value().buffer(),
              "https://a.test/y?q");
}

}  // namespace
}  // namespace velto::core::base
