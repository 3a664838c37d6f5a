/*
 * Checks how engine::loadSettings layers a user file over a content file over the built-in
 * defaults, and what it logs when one of them is missing or bad. The fixture writes both files
 * into a temporary directory, and a LogCapture opened before the load collects the errors to
 * compare. Bad user files run as a table of BadCase rows through one test body. The last tests
 * load the settings file in the source tree and swap the process-wide active settings, which have
 * to be put back afterwards.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/app.h"
#include "platform/log.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using engine::LogCapture;
using engine::LogLevel;
using engine::Settings;

namespace {

class SettingsFiles : public testing::Test {
protected:
    // Binary mode keeps the text byte for byte, so the line and column in an expected error match
    // the literal. The stream is a temporary that closes at the end of its statement, so the file
    // is complete before its path is returned.
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return (dir / name).string();
    }

    TempDir temp{"settings-test"};

    // Must stay declared after temp: members are initialised in order of declaration, and this one
    // reads temp.path.
    const fs::path dir = temp.path;
};

TEST_F(SettingsFiles, TheUserFileOverridesTheContentFileKeyByKey) {
    auto content = write("content.json", R"({
        "packageId": "org.example.content",
        "adFill": false,
        "adDelaySeconds": 1.5,
        "developerPage": "https://www.example.com/dev"
    })");
    auto user = write("user.json", R"({"packageId": "org.example.user", "adDelaySeconds": 2})");

    LogCapture log;
    Settings s = engine::loadSettings(content, user);
    EXPECT_EQ(log.count(LogLevel::Error), 0);
    EXPECT_EQ(s.packageId, "org.example.user");                 // user over content
    EXPECT_EQ(s.adDelaySeconds, 2.0f);                          // a whole number is a number
    EXPECT_FALSE(s.adFill);                                     // content over default
    EXPECT_EQ(s.developerPage, "https://www.example.com/dev");  // content only
    EXPECT_EQ(s.analyticsDependencyStatus, "available");        // default only
    EXPECT_EQ(s.adFailure, "");
    EXPECT_TRUE(s.advertisingTestMode);
}

TEST_F(SettingsFiles, OnlyAMissingContentFileIsAnError) {
    auto content = write("content.json", R"({"packageId": "org.example.content"})");
    LogCapture log;
    // A user file that does not exist is normal: nothing is logged and the content values stand.
    EXPECT_EQ(engine::loadSettings(content, (dir / "absent.json").string()).packageId,
              "org.example.content");
    EXPECT_EQ(log.count(LogLevel::Error), 0);

    const std::string missing = (dir / "no-content.json").string();
    Settings s = engine::loadSettings(missing, "");
    // Exactly one error, and it holds the path that was tried; the package id then falls back to
    // its default.
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_TRUE(log.contains(missing));
    EXPECT_EQ(s.packageId, Settings{}.packageId);
}

// A good content file, then a bad user file: the error names the user file and the key
// (or the line and column), and what the user file could not set keeps the content value.
struct BadCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters and digits.
    const char* name;
    std::string userText;
    // Each fragment has to turn up somewhere in the log, not necessarily all in the same line.
    std::vector<std::string> expectedInError;
    std::function<void(const Settings&)> check;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

class BadSettings : public SettingsFiles, public testing::WithParamInterface<BadCase> {};

TEST_P(BadSettings, AreReportedAndTheRestStillApplies) {
    auto content =
        write("content.json", R"({"packageId": "org.example.content", "adFill": false})");
    auto user = write("user.json", GetParam().userText);

    LogCapture log;
    Settings s = engine::loadSettings(content, user);
    auto lines = log.lines();
    // An ASSERT, because the failure message below reads lines[0], which does not exist in an
    // empty log.
    ASSERT_GE(lines.size(), 1u);
    for (auto& line : lines) EXPECT_EQ(line.level, LogLevel::Error) << line.text;
    for (auto& fragment : GetParam().expectedInError) {
        EXPECT_TRUE(log.contains(fragment))
            << "no error holds " << fragment << "; first error: " << lines[0].text;
    }
    EXPECT_TRUE(log.contains(user));
    GetParam().check(s);
}

// For files refused as a whole. The syntax error and trailing comma cases give a well-formed
// packageId before the fault, and even that must not be applied.
void fileSkipped(const Settings& s) {
    EXPECT_EQ(s.packageId, "org.example.content");
    EXPECT_FALSE(s.adFill);
}

// The first four cases lose the whole file, the others only the key at fault. Positions count from
// 1 and point at the last character read: in the syntax error, 3:15 is the final letter of true,
// found where a colon was due, and 1:34 is the brace after the trailing comma. Values are not
// converted to fit: 0 is no boolean, and 1e300 is a number but far beyond the range of a float, so
// the delay keeps its default of 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSettings,
    testing::Values(BadCase{"SyntaxError",
                            "{\n  \"packageId\": \"org.example.user\",\n  \"adFill\" true\n}",
                            {"user.json:3:15:", "expected ':'", "skipped"},
                            fileSkipped},
                    BadCase{"TrailingComma",
                            "{\"packageId\": \"org.example.user\",}",
                            {"user.json:1:34:"},
                            fileSkipped},
                    BadCase{"EmptyFile", "", {"user.json:1:1:"}, fileSkipped},
                    BadCase{"NotAnObject", "[\"packageId\"]", {"array"}, fileSkipped},
                    BadCase{"WrongType",
                            R"({"adFill": "yes", "packageId": "org.example.user"})",
                            {"user.json: adFill: expected true or false", "\"yes\""},
                            [](const Settings& s) {
                                EXPECT_FALSE(s.adFill);  // the content value, not the bad one
                                // Comes after the bad key in the file and is still applied.
                                EXPECT_EQ(s.packageId, "org.example.user");
                            }},
                    BadCase{"NumberForABool",
                            R"({"advertisingTestMode": 0})",
                            {"user.json: advertisingTestMode: expected true or false"},
                            [](const Settings& s) { EXPECT_TRUE(s.advertisingTestMode); }},
                    BadCase{"NullForAString",
                            R"({"packageId": null, "adFailure": "no-fill"})",
                            {"user.json: packageId: expected a string"},
                            [](const Settings& s) {
                                // A null does not clear the value beneath it.
                                EXPECT_EQ(s.packageId, "org.example.content");
                                EXPECT_EQ(s.adFailure, "no-fill");
                            }},
                    BadCase{"NumberOutOfRange",
                            R"({"adDelaySeconds": 1e300})",
                            {"user.json: adDelaySeconds: expected a number"},
                            [](const Settings& s) { EXPECT_EQ(s.adDelaySeconds, 0.0f); }},
                    BadCase{"UnknownKey",
                            R"({"packageID": "org.example.typo", "adDelaySeconds": 3})",
                            {"user.json: packageID: unknown key \"packageID\""},
                            [](const Settings& s) {
                                // Keys are case-sensitive: packageID is reported as unknown and
                                // does not set packageId.
                                EXPECT_EQ(s.packageId, "org.example.content");
                                EXPECT_EQ(s.adDelaySeconds, 3.0f);
                            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsFiles, ADirectoryInPlaceOfTheUserFileIsReportedNotFatal) {
    auto content = write("content.json", R"({"packageId": "org.example.content"})");
    // The path exists but cannot be read as a file, so unlike an absent user file it counts as an
    // error.
    fs::create_directory(dir / "user.json");
    LogCapture log;
    Settings s = engine::loadSettings(content, (dir / "user.json").string());
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_EQ(s.packageId, "org.example.content");
}

TEST(ShippedSettings, LoadCleanlyAndTheirAddressesCanBeOpened) {
    LogCapture log;
    // The macro is a string literal joined to the path at compile time, so the test does not
    // depend on the working directory.
    Settings s = engine::loadSettings(SHOOTER_SOURCE_DIR "/content/settings.json", "");
    EXPECT_EQ(log.count(LogLevel::Error), 0);
    EXPECT_FALSE(s.packageId.empty());
    EXPECT_FALSE(s.advertisingGameId.empty());
    // The store prefix is an address only once the package id is appended, so the two are checked
    // joined.
    for (const std::string& address :
         {s.storeAddressPrefix + s.packageId, s.developerPage, s.privacyPage, s.promotedGamePage}) {
        EXPECT_TRUE(engine::isOpenableAddress(address)) << address;
    }
}

TEST(ActiveSettings, AreDefaultsUntilInstalledAndFeedThePackageId) {
    // Holds only while no earlier test in the same process has left other settings installed.
    EXPECT_EQ(engine::settings().packageId, Settings{}.packageId);
    Settings s;
    s.packageId = "org.example.installed";
    engine::useSettings(s);
    EXPECT_EQ(engine::settings().packageId, "org.example.installed");
    EXPECT_EQ(engine::packageId(), "org.example.installed");
    // Puts the defaults back, since the active settings are shared by every test in the process.
    engine::useSettings(Settings{});
}

}  // namespace
