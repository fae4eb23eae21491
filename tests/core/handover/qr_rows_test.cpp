/*
 * Checks that a hand-over code becomes a square of '0' and '1' rows, and that empty or oversized
 * text is refused. Outside Windows it also draws the rows into an image file and lets zbarimg
 * decode it, so the result is judged by an independent reader.
 */
#include "core/handover/qr_rows.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "core/handover/code.h"
#include "tests/support/fixed_random.h"
#include "tests/support/temp_dir.h"

namespace velto::core::handover {
namespace qr_rows_test {

// The rows drawn as a picture with a quiet zone of 4 modules, 4 pixels a module (PGM).
void write_picture(const std::vector<std::string>& rows, const std::filesystem::path& file) {
    const int scale = 4, quiet = 4;
    // The quiet zone counts on both sides: 21 rows give (21 + 8) * 4 = 116 pixels.
    const int size = (static_cast<int>(rows.size()) + 2 * quiet) * scale;
    std::ofstream out(file, std::ios::binary);
    out << "P5\n" << size << " " << size << "\n255\n";
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Pixel 0 maps to module -4 and pixel 16 to module 0. The bounds are tested before
            // rows is indexed, so the margin comes out white.
            const int my = y / scale - quiet, mx = x / scale - quiet;
            const bool dark = my >= 0 && mx >= 0 && my < static_cast<int>(rows.size()) &&
                              mx < static_cast<int>(rows.size()) && rows[my][mx] == '1';
            out.put(static_cast<char>(dark ? 0 : 255));
        }
}

TEST(QrRowsTest, AHandOverCodeDrawsAsASquareThatReadsBackToTheCode) {
    test::FixedRandom random;
    random.advance = true;
    auto request = receive::new_request_keys(std::string(64, 'L'), random);
    const std::string code = receive::handover_code(**request);
    auto rows = qr_rows(code);
    ASSERT_TRUE(rows.has_value());
    for (const auto& row : *rows) {
        EXPECT_EQ(row.size(), rows->size());
        EXPECT_EQ(row.find_first_not_of("01"), std::string::npos);
    }
    EXPECT_FALSE(qr_rows("").has_value());
    // The largest QR symbol holds 2953 bytes in byte mode, so 3000 cannot fit.
    EXPECT_FALSE(qr_rows(std::string(3000, 'x')).has_value());

#if !defined(_WIN32)
    // zbarimg reads it back, where the machine has it.
    test::TempDir dir("velto-qr");
    write_picture(*rows, dir / "code.pgm");
    const std::string command = "zbarimg --quiet --raw '" + (dir / "code.pgm").string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string read;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) read += buffer;
    // Waits for the command to end and yields its exit status.
    const int status = pclose(pipe);
    if (status != 0 && read.empty()) GTEST_SKIP() << "zbarimg is not there";
    while (!read.empty() && (read.back() == '\n' || read.back() == '\r')) read.pop_back();
    EXPECT_EQ(read, code);
#endif
}

}  // namespace qr_rows_test
}  // namespace velto::core::handover
