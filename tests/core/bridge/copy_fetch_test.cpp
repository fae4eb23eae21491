/*
 * Checks how an answer fetched for a copy is decoded, limited and kept. The first test hands bytes
 * made in memory to the decoding functions; the second runs fetch_for_copy against a fake HTTP
 * service and looks at the headers sent, the answer returned and the key in the read store. The
 * size limit counts twice, for the bytes received and for the bytes decoded.
 */
#include "core/bridge/copy_fetch.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include "core/base/url.h"
#include "tests/support/fake_http_service.h"
#include "tests/support/store_rig.h"

namespace velto::test::copy_fetch_test {

using namespace core::bridge;

// 64 MiB. fetch_for_copy is not passed this number, so it must be no lower than the limit that
// function holds by itself, or the oversized answer in the second test would get through.
constexpr std::size_t kLimit = 64u * 1024u * 1024u;

// deflateBound sizes the output for the worst case, so one deflate call with Z_FINISH reaches the
// end; the string is then cut to the bytes written.
std::string gzip(std::string_view plain) {
    z_stream z{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(plain.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

TEST(CopyAnswerBody, DecodesGzipOrNothingAndHoldsTheLimitBeforeAndAfter) {
    const std::string plain = R"({"items":[]})";
    // Names match in any case, and no encoding, an empty one or identity passes the bytes through.
    // Other names are refused, even a list that starts with gzip. An empty body marked gzip reads
    // as empty, although it is no gzip stream.
    const struct {
        std::optional<std::string> encoding;
        std::string raw;
        std::optional<std::string> body;  // none: refused
    } cases[] = {
        {std::nullopt, plain, plain},
        {"", plain, plain},
        {"Identity", plain, plain},
        {"gzip", gzip(plain), plain},
        {"GZIP", gzip(plain), plain},
        {"x-gzip", gzip(plain), plain},
        {"gzip", "", ""},
        {"br", plain, std::nullopt},
        {"deflate", plain, std::nullopt},
        {"gzip, br", gzip(plain), std::nullopt},
        {"g\xC3\xBCzip", plain, std::nullopt},
        {"gzip", plain, std::nullopt},                      // not gzip
        {"gzip", gzip(plain).substr(0, 10), std::nullopt},  // cut off
    };
    for (const auto& c : cases) {
        const auto got = read_answer_body(c.encoding, c.raw, 1024);
        if (c.body)
            EXPECT_EQ(got, *c.body) << c.encoding.value_or("(none)");
        else
            EXPECT_EQ(got, std::unexpected(CopyFetchFailure::Refused)) << c.encoding.value_or("(none)");
    }
    // Exactly the limit passes, one byte more does not; decoded too.
    EXPECT_TRUE(read_answer_body(std::nullopt, std::string(kLimit, 'x'), kLimit));
    EXPECT_FALSE(read_answer_body(std::nullopt, std::string(kLimit + 1, 'x'), kLimit));
    // A run of equal bytes packs to far less than the limit, so only the check on the decoded size
    // can refuse this one.
    const std::string zipped = gzip(std::string(kLimit + 1, 'x'));
    EXPECT_EQ(read_answer_body("gzip", zipped, kLimit), std::unexpected(CopyFetchFailure::Refused));
    EXPECT_EQ(gunzip_limited(gzip(std::string(kLimit, 'x')), kLimit).value().size(), kLimit);

    EXPECT_TRUE(needs_time_zone("/v1/action-items"));
    EXPECT_TRUE(needs_time_zone("/v1/me/today"));
    // The whole path has to match: a slash at the end is enough to miss.
    EXPECT_FALSE(needs_time_zone("/v1/action-items/"));
    EXPECT_FALSE(needs_time_zone("/v1/me"));
}

TEST(CopyFetch, SendsTheSessionLanguageAndTimeZoneAndRefusesAnAnswerOverTheLimit) {
    FakeHttpService service;
    StoreRig rig;
    rig.open_for("ann");
    core::base::Runtime runtime{2, 2};
    Bridge bridge(core::base::parse_absolute_url(service.base_url()).value(), rig.store);
    // The fetch takes the zone from the bridge, so it has to be noted first.
    bridge.note_time_zone({{"X-Mirt-Timezone", "Europe/Berlin"}});
    // The service may compress the answer (it was asked for gzip): it reads the same either way.
    service.on("GET", "/v1/action-items", ScriptedResponse::json(200, R"({"items":[{"id":"a"}]})"));
    const auto got = fetch_for_copy(bridge, runtime, "ann", "secret", "/v1/action-items?limit=100", "de");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, R"({"items":[{"id":"a"}]})");
    const auto sent = service.requests_to("GET", "/v1/action-items");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].header("authorization"), "Bearer secret");
    EXPECT_EQ(sent[0].header("accept"), "application/json");
    EXPECT_EQ(sent[0].header("accept-language"), "de");
    EXPECT_EQ(sent[0].header("x-mirt-timezone"), "Europe/Berlin");
    EXPECT_EQ(sent[0].header("accept-encoding"), "gzip");
    // Kept as the page's own request would be: with the time zone known, under its path and query.
    EXPECT_TRUE(rig.store->has("/v1/action-items?limit=100"));

    service.on("GET", "/v1/me", ScriptedResponse::json(200, std::string(kLimit + 1, ' ')));
    EXPECT_EQ(fetch_for_copy(bridge, runtime, "ann", "secret", "/v1/me", std::nullopt),
              std::unexpected(CopyFetchFailure::Refused));
    // The service did answer, if with too much, so the refusal does not mark the bridge offline.
    EXPECT_FALSE(bridge.is_offline());
}

}  // namespace velto::test::copy_fetch_test
