#include "app/pages/embedded_files.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/config/app_context.h"
#include "core/encoding.h"

namespace velto::app::pages {
namespace {

std::string source_file(const std::string& path) {
    std::ifstream in(std::string(VELTO_SOURCE_DIR) + "/pages" + path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(EmbeddedFiles, FilesComeBackAsStoredAndScriptSourcesMatchTheirBytes) {
    const auto js = file("/text-direction.js");
    ASSERT_TRUE(js);
    EXPECT_EQ(*js, source_file("/text-direction.js"));
    EXPECT_FALSE(file("/Text-Direction.js"));
    EXPECT_FALSE(file("text-direction.js"));

    std::vector<std::string> want;
    for (auto p : paths())
        if (p.ends_with(".js")) {
            const auto d = core::sha256(*file(p));
            want.push_back("'sha256-" + core::base64_encode(std::string_view(reinterpret_cast<const char*>(d.data()), d.size())) + "'");
        }
    std::sort(want.begin(), want.end());
    ASSERT_EQ(script_sources().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(script_sources()[i], want[i]);
        EXPECT_EQ(script_sources()[i].size(), 53u);
    }
    EXPECT_TRUE(page_sources("/index.html").empty());
}

TEST(EmbeddedFiles, RequestsFallBackToTheHomePage) {
    const auto policy = config::base_content_security_policy();
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/index.html"},           {"/index.html", "/index.html"},       {"/indicator", "/indicator.html"},
        {"/nope/x", "/index.html"},     {"/INDICATOR.html", "/index.html"},   {"/idle-bar.html?x=1", "/idle-bar.html"},
        {"/i18n-loader.js", "/i18n-loader.js"},
    };
    for (const auto& [request, served] : cases) EXPECT_EQ(serve(request, policy).path, served) << request;
    EXPECT_TRUE(serve("/text-direction.js", policy).headers.empty());
}

TEST(EmbeddedFiles, PagesCarryThePolicyWithScriptSourcesAndFreshStyleNonces) {
    const auto policy = config::base_content_security_policy();
    int n = 0;
    auto nonce = [&] { return std::to_string(1000 + n++); };
    std::string sources;
    for (auto s : script_sources()) sources += " " + std::string(s);

    const auto home = serve("/index.html", policy, nonce);
    ASSERT_EQ(home.headers.size(), 1u);
    EXPECT_EQ(home.headers[0].first, "Content-Security-Policy");
    EXPECT_EQ(home.headers[0].second, policy + "; script-src 'self'" + sources);
    EXPECT_EQ(n, 0) << "the home page has no inline style block";

    const auto a = serve("/indicator.html", policy, nonce);
    const auto b = serve("/indicator.html", policy, nonce);
    EXPECT_NE(a.headers[0].second, b.headers[0].second);
    EXPECT_NE(a.headers[0].second.find("style-src 'self' 'unsafe-inline' 'nonce-1000';"), std::string::npos) << a.headers[0].second;
    EXPECT_NE(a.body.find("<style nonce=\"1000\">"), std::string::npos);
    EXPECT_NE(b.body.find("<style nonce=\"1001\">"), std::string::npos);
    EXPECT_EQ(a.body.find("{{velto-"), std::string::npos);
}

}  // namespace
}  // namespace velto::app::pages
