#include "app/pages/embedded_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/config/app_context.h"
#include "app/pages/packing.h"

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
        if (p.ends_with(".js")) want.push_back(script_source(*file(p)));
    std::sort(want.begin(), want.end());
    ASSERT_EQ(script_sources().size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(script_sources()[i], want[i]);
        EXPECT_EQ(script_sources()[i].size(), 53u);
    }
    for (auto page : {"/index.html", "/indicator.html", "/idle-bar.html"}) EXPECT_TRUE(page_sources(page).empty());
}

TEST(EmbeddedFiles, RequestsFallBackToTheHomePage) {
    const auto policy = config::base_content_security_policy();
    const std::pair<std::string, std::string> cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/indicator", "/indicator.html"},
        {"/nope/x", "/index.html"},
        {"/INDICATOR.html", "/index.html"},
        {"/idle-bar.html?x=1", "/idle-bar.html"},
        {"/i18n-loader.js", "/i18n-loader.js"},
    };
    for (const auto& [request, served] : cases) EXPECT_EQ(serve(request, policy).path, served) << request;
    const auto script = serve("/text-direction.js", policy);
    EXPECT_TRUE(script.headers.empty());
    EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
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
    EXPECT_NE(a.headers[0].second.find("style-src 'self' 'unsafe-inline' 'nonce-1000';"), std::string::npos)
        << a.headers[0].second;
    EXPECT_NE(a.body.find("<style nonce=\"1000\">"), std::string::npos);
    EXPECT_NE(b.body.find("<style nonce=\"1001\">"), std::string::npos);
    EXPECT_EQ(a.body.find("{{velto-"), std::string::npos);
}

TEST(EmbeddedFiles, DirectivesAreExtendedOrCreatedAndSelfIsNotRepeated) {
    int n = 0;
    auto nonce = [&] { return std::to_string(7 + n++); };
    const auto served = serve("/indicator.html", "default-src 'none';  script-src 'self' https://x.example", nonce);
    std::string sources;
    for (auto s : script_sources()) sources += " " + std::string(s);
    EXPECT_EQ(served.headers[0].second,
              "default-src 'none'; script-src 'self' https://x.example" + sources + "; style-src 'self' 'nonce-7'");
}

TEST(Packing, PagesGetNoncePlaceholdersAndInlineScriptSources) {
    const std::string style(kStyleNoncePlaceholder);
    const std::string script(kScriptNoncePlaceholder);
    struct Case {
        std::string html;
        std::string packed;
        std::vector<std::string> inline_sources;
    };
    const Case cases[] = {
        {"<html><STYLE media=x>a{}</style></html>",
         "<html><STYLE nonce=\"" + style + "\" media=x>a{}</style></html>",
         {}},
        {"<script src=\"a.js\"></script><stylesheet>", "<script src=\"a.js\"></script><stylesheet>", {}},
        {"<script defer src='HTTPS://cdn.example/x.js'></script>",
         "<script nonce=\"" + script + "\" defer src='HTTPS://cdn.example/x.js'></script>",
         {}},
        {"<script>if (a < b) x('</style>')</script>",
         "<script>if (a < b) x('</style>')</script>",
         {script_source("if (a < b) x('</style>')")}},
        {"<!-- <style> --><p title=\"<script>\">", "<!-- <style> --><p title=\"<script>\">", {}},
        {"<style", "<style", {}},
        {"<style>unclosed", "<style nonce=\"" + style + "\">unclosed", {}},
    };
    for (const auto& c : cases) {
        const auto packed = pack_page(c.html);
        EXPECT_EQ(packed.html, c.packed) << c.html;
        EXPECT_EQ(packed.inline_script_sources, c.inline_sources) << c.html;
    }
    EXPECT_EQ(script_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(CppLiteral, EscapesWhatAStringLiteralCannotHoldAsItIs) {
    // Two question marks and a third character would read as a trigraph in this file too.
    const std::string_view bytes("a?\?=b\"\\\x01\xff", 9);
    EXPECT_EQ(cpp_literal(bytes), R"("a\?\?=b\"\\\001\377")");
}

}  // namespace
}  // namespace velto::app::pages
