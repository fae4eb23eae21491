// The program's update description (latest.json) as downloaded, read against its feed's address: a
// release that reads has an https installer address and a version that compares with itself.
#include <cstdlib>

#include <boost/url/parse.hpp>

#include "core/update/app_release.h"
#include "tests/fuzz/support/fuzz_support.h"

namespace update = velto::core::update;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const boost::urls::url feed(
        boost::urls::parse_uri("https://updates.velto.test/windows/latest.json").value());
    const auto text = velto::fuzz::text_of(data, size);
    (void)update::compare_versions(text, "1.2.3-pre.4");
    const auto release = update::parse_latest(text, feed);
    if (!release) return 0;
    if (release->url.scheme_id() != boost::urls::scheme::https) std::abort();
    if (const auto same = update::compare_versions(release->version, release->version);
        same && *same != std::strong_ordering::equal)
        std::abort();
    return 0;
}
