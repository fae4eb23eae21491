/*
 * Parses addresses and reads them back through the helpers for query parameters, origin, effective
 * port and relative resolution. parse_absolute_url gives either a URL or an error text, and some
 * tests look for words of that text, so rewording a message breaks them. One test also goes around
 * it with a raw Boost view, to see how the port and origin helpers treat a port that the parser
 * refuses.
 */
#include "core/base/url.h"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>
#include <string>
#include <utility>
#include <vector>

namespace velto::core::base {
namespace {

// The query's parameters of an outside address, also of one whose query is empty and followed by
// a fragment (where the library's own params() walks past the query's end).
TEST(Url, QueryParamsAreReadFromTheQueryAlone) {
    struct Case {
        std::string address;
        std::vector<std::pair<std::string, std::string>> params;
    };
    // A lone & separates two empty parts and so gives two empty parameters, while an empty query
    // gives none. In values both + and %20 read as a space.
    const std::vector<Case> cases = {
        {"com.velto.dictation://signin/sso-callback/x?#code=c&state=s", {}},
        {"x://a?#", {}},
        {"x:?#f", {}},
        {"x://a/b?#c?d=e", {}},
        {"x://a/b?&#c", {{"", ""}, {"", ""}}},
        {"x://a/b?k=a+b%20c&flag#k=f", {{"k", "a b c"}, {"flag", ""}}},
        {"x://a/b", {}},
    };
    for (const auto& c : cases) {
        const auto address = boost::urls::parse_uri(c.address);
        ASSERT_TRUE(address) << c.address;
        std::vector<std::pair<std::string, std::string>> read;
        for (const auto& param : query_params(*address)) read.emplace_back(param.key, param.value);
        EXPECT_EQ(read, c.params) << c.address;
    }
}

TEST(Url, OriginDropsDefaultPortsAndLowerCases) {
    EXPECT_EQ(url_origin(parse_absolute_url("HTTPS://Api.Example.com:443/v1/me?x=1").value()),
              "https://api.example.com");
    EXPECT_EQ(url_origin(parse_absolute_url("http://127.0.0.1:8080/a").value()), "http://127.0.0.1:8080");
    EXPECT_FALSE(parse_absolute_url("/relative"));
    // The parser would read this host as 127.0.0.1 while a transport connects to the whole name.
    const auto misread = parse_absolute_url("http://127.0.0.1.example.test:8080/a");
    ASSERT_FALSE(misread);
    EXPECT_NE(misread.error().find("host is not followed by a path"), std::string::npos) << misread.error();
    // Against /v1/x the reference drops x, then .. drops v1, which leaves /y.
    EXPECT_EQ(resolve_url(parse_absolute_url("https://a.test/v1/x").value(), "../y?q").value().buffer(),
              "https://a.test/y?q");
}

TEST(Url, OriginKeepsIpv6BracketsAndRefusesPortsOutOfRange) {
    struct Case {
        const char* url;
        const char* origin;
        unsigned port;
    } cases[] = {
        {"http://[::1]:8080/a", "http://[::1]:8080", 8080},
        {"https://[2001:DB8::1]/", "https://[2001:db8::1]", 443},
        {"https://h:65535/", "https://h:65535", 65535},
        {"http://h:/x", "http://h", 80},
    };
    for (const auto& c : cases) {
        const auto u = parse_absolute_url(c.url);
        ASSERT_TRUE(u) << c.url;
        EXPECT_EQ(url_origin(*u), c.origin) << c.url;
        EXPECT_EQ(effective_port(*u), c.port) << c.url;
    }
    // 65979 would wrap to 443 in sixteen bits.
    for (const char* bad : {"https://h:65979/", "http://h:99999999999999999999/"}) {
        const auto r = parse_absolute_url(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_NE(r.error().find("port above 65535"), std::string::npos) << r.error();
        // By syntax a port is a run of digits of any length, so the view accepts both addresses
        // and the helpers have to do their own range check. Port 0 stands for one that cannot be
        // used.
        const boost::urls::url_view raw(bad);
        EXPECT_EQ(effective_port(raw), 0u) << bad;
        EXPECT_NE(url_origin(raw), "https://h") << bad;
    }
    // The reference brings its own host and port in place of the base's, so the range check has to
    // cover the resolved address too.
    EXPECT_FALSE(resolve_url(parse_absolute_url("https://a.test/").value(), "//a.test:70000/x"));
}

}  // namespace
}  // namespace velto::core::base
