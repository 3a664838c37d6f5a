/*
 * Checks how command-line words become options, and the two checks that need more than the words:
 * a level against the size of its mode's table, and a screenshot path against the disk.
 * parseOptions takes the words without the program name and returns an error text beside the
 * options. An empty error means the line was accepted, so the tests look at it before they rely on
 * the options. The level and screenshot checks follow the same rule and return an empty text when
 * all is well. No game is started, and only the screenshot test touches the disk, in a temporary
 * folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/options.h"
#include "tests/support/temp_dir.h"

using app::parseOptions;

namespace {

TEST(OptionsTest, ReadsEveryOption) {
    auto r = parseOptions({"--scene", "content/scenes/sample.json", "--frames", "100", "--seconds",
                           "2.5", "--fixed-dt", "0.02", "--seed", "7", "--data-dir", "/tmp/x",
                           "--summary", "--screenshot", "out.png", "--debug-ai"});
    // Stops the test on an error, because the optional values below are dereferenced and may be
    // empty after a failed parse.
    ASSERT_EQ(r.error, "");
    EXPECT_FALSE(r.options.headless);
    // Parsed on its own because a headless run together with a screenshot is refused.
    EXPECT_TRUE(parseOptions({"--headless"}).options.headless);
    EXPECT_EQ(r.options.scene, "content/scenes/sample.json");
    EXPECT_EQ(*r.options.frames, 100);
    EXPECT_DOUBLE_EQ(*r.options.seconds, 2.5);
    EXPECT_DOUBLE_EQ(*r.options.fixedDt, 0.02);
    EXPECT_EQ(*r.options.seed, 7u);
    EXPECT_EQ(r.options.dataDir, "/tmp/x");
    EXPECT_TRUE(r.options.summary);
    EXPECT_EQ(r.options.screenshot, "out.png");
    EXPECT_TRUE(r.options.debugAi);
    EXPECT_FALSE(parseOptions({}).options.debugAi);
    auto level = parseOptions({"--mode", "2", "--level", "4"});
    EXPECT_EQ(level.error, "");
    EXPECT_EQ(*level.options.mode, 2);
}

TEST(OptionsTest, AutoplayTakesAnOptionalWord) {
    using app::Autoplay;
    const std::vector<std::pair<std::vector<std::string>, Autoplay>> cases = {
        {{}, Autoplay::Off},
        {{"--autoplay"}, Autoplay::Next},
        {{"--autoplay", "next"}, Autoplay::Next},
        {{"--autoplay", "menu"}, Autoplay::Menu},
        {{"--autoplay", "idle"}, Autoplay::Idle},
        {{"--autoplay", "--headless"}, Autoplay::Next},  // the next option is not its word
        {{"--headless", "--autoplay", "idle", "--summary"}, Autoplay::Idle},
    };
    for (const auto& [args, expected] : cases) {
        auto r = parseOptions(args);
        EXPECT_EQ(r.error, "") << ::testing::PrintToString(args);
        EXPECT_EQ(r.options.autoplay, expected) << ::testing::PrintToString(args);
    }
    auto five = parseOptions({"--autoplay", "--levels", "5"});
    EXPECT_EQ(five.error, "");
    // A missing value becomes 0 and fails the comparison, where dereferencing an empty optional
    // would be undefined.
    EXPECT_EQ(five.options.levels.value_or(0), 5);
    EXPECT_EQ(parseOptions({"--levels", "2"}).error, "--levels goes with --autoplay");
    EXPECT_NE(parseOptions({"--autoplay", "--levels", "0"}).error, "");
    auto bad = parseOptions({"--autoplay", "fast"});
    EXPECT_EQ(bad.error, "--autoplay takes next, menu or idle, got \"fast\"");
}

TEST(OptionsTest, RefusesBadCommandLines) {
    // Among the less obvious cases, "nan" reads as a number but is neither above nor below zero,
    // so a plain "is it negative" test would let it through. A scene and a build index both choose
    // what to open, and a mode needs its level.
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--frames"},
        {"--frames", "ten"},
        {"--frames", "-3"},
        {"--fixed-dt", "0"},
        {"--fixed-dt", "nan"},
        {"--seconds", "-1"},
        {"--seed", "x"},
        {"--build-index", "1.5"},
        {"--scene", "a.json", "--build-index", "1"},
        {"--mode", "1"},
        {"--mode", "3", "--level", "0"},
        {"--scene"},
        {"--headless", "--screenshot", "out.png"},  // a headless run draws no frame
    };
    for (const auto& args : bad) {
        auto r = parseOptions(args);
        EXPECT_FALSE(r.error.empty()) << args[0];
    }
    EXPECT_NE(parseOptions({"--bogus"}).error.find("--bogus"), std::string::npos);
}

TEST(OptionsTest, ALevelMustBeInTheModesTable) {
    // The last argument is the number of levels, so the highest valid one is a step below it: of
    // 30 levels, 29 passes and 30 is refused.
    EXPECT_EQ(app::checkLevel(0, 0, 30), "");
    EXPECT_EQ(app::checkLevel(2, 29, 30), "");
    EXPECT_EQ(app::checkLevel(0, 30, 30), "--level 30 is not a level of mode 0 (levels 0 to 29)");
    EXPECT_EQ(app::checkLevel(1, 99, 5), "--level 99 is not a level of mode 1 (levels 0 to 4)");
    // An empty table has its own message, as a range would read "0 to -1".
    EXPECT_EQ(app::checkLevel(1, 0, 0), "mode 1 has no levels");
}

TEST(OptionsTest, AScreenshotNeedsAnExistingFolder) {
    TempDir dir("screenshot-path");
    // Only the folder has to exist. The picture itself has not been written yet.
    EXPECT_EQ(app::checkScreenshotPath(dir.str() + "/shot.png"), "");
    EXPECT_EQ(app::checkScreenshotPath("shot.png"), "");  // the working directory
    const std::string missing = dir.str() + "/missing";
    EXPECT_EQ(app::checkScreenshotPath(missing + "/shot.png"),
              "--screenshot " + missing + "/shot.png: the folder " + missing + " does not exist");
    // A plain file where the folder should be: the path exists, so the message must differ from
    // the one for a missing folder.
    std::ofstream(dir.path / "file") << "x";
    EXPECT_NE(app::checkScreenshotPath(dir.str() + "/file/shot.png").find("is not a folder"),
              std::string::npos);
    EXPECT_NE(app::checkScreenshotPath(dir.str()).find("is a folder"), std::string::npos);
}

}  // namespace
