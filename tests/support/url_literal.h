#pragma once
// An address written in a test, parsed as a URI (fragment allowed); a typo throws and fails the test.
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <string_view>

namespace velto::test {

inline boost::urls::url url_of(std::string_view text) { return boost::urls::url(boost::urls::parse_uri(text).value()); }

}  // namespace velto::test
