#include <gtest/gtest.h>

#include "app/options.h"

using app::parseOptions;

namespace {

TEST(OptionsTest, ReadsEveryOption) {
    auto r = parseOptions({"--headless", "--scene", "content/scenes/sample.json", "--frames", "100",
                           "--seconds", "2.5", "--fixed-dt", "0.02", "--seed", "7", "--data-dir",
                           "/tmp/x", "--summary", "--screenshot", "out.png"});
    ASSERT_EQ(r.error, "");
    EXPECT_TRUE(r.options.headless);
    EXPECT_EQ(r.options.scene, "content/scenes/sample.json");
    EXPECT_EQ(*r.options.frames, 100);
    EXPECT_DOUBLE_EQ(*r.options.seconds, 2.5);
    EXPECT_DOUBLE_EQ(*r.options.fixedDt, 0.02);
    EXPECT_EQ(*r.options.seed, 7u);
    EXPECT_EQ(r.options.dataDir, "/tmp/x");
    EXPECT_TRUE(r.options.summary);
    EXPECT_EQ(r.options.screenshot, "out.png");
    auto level = parseOptions({"--mode", "2", "--level", "4"});
    EXPECT_EQ(level.error, "");
    EXPECT_EQ(*level.options.mode, 2);
}

TEST(OptionsTest, RefusesBadCommandLines) {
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
    };
    for (const auto& args : bad) {
        auto r = parseOptions(args);
        EXPECT_FALSE(r.error.empty()) << args[0];
    }
    EXPECT_NE(parseOptions({"--bogus"}).error.find("--bogus"), std::string::npos);
}

}  // namespace
