// The local analytics service: dependency status from the settings, events appended to
// the data directory, and events dropped without fuss when they cannot be written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "platform/analytics.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/settings.h"
#include "tests/support/temp_dir.h"

namespace sdk::analytics {
namespace {

// Runs the analytics service against a temporary data directory and settings chosen by each test,
// then checks its results, its counters and the lines in its events file. The service is shared by
// the process, so it is reset before and after every test. Dependency tests choose a device state
// first, which also sets the counters back to zero; event tests log through the service and read
// the file back from disk.
class AnalyticsService : public ::testing::Test {
protected:
    void SetUp() override {
        engine::setDataDirectory(data.str());
        resetService();
    }
    void TearDown() override {
        engine::useSettings({});
        engine::setDataDirectory("");
        resetService();
    }
    // Starts from default settings, so nothing carries over from an earlier device. The reset
    // comes after the new settings are installed, and the counts a test then checks begin at zero.
    void device(const char* before, const char* afterFix) {
        engine::Settings s;
        s.analyticsDependencyStatus = before;
        s.analyticsStatusAfterFix = afterFix;
        engine::useSettings(s);
        resetService();
    }
    // A missing file gives an empty list, the same as a file without lines.
    std::vector<std::string> lines() const {
        std::ifstream in(data.path / eventsFileName);
        std::vector<std::string> out;
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    }
    TempDir data{"shooter-analytics"};
};

TEST_F(AnalyticsService, StatusNamesReadBack) {
    // Relies on the statuses being numbered from 0 without gaps and on Other being the last; a
    // status added after it would not be tested.
    for (int i = 0; i <= int(DependencyStatus::Other); ++i) {
        auto s = static_cast<DependencyStatus>(i);
        DependencyStatus back = DependencyStatus::Available;
        EXPECT_TRUE(statusFromName(statusName(s), back));
        EXPECT_EQ(back, s);
    }
    DependencyStatus untouched = DependencyStatus::Missing;
    // Names are case-sensitive: "missing" is known, "Missing" is not. A failed lookup returns
    // false and leaves the output as it was.
    EXPECT_FALSE(statusFromName("Missing", untouched));
    EXPECT_EQ(untouched, DependencyStatus::Missing);
}

TEST_F(AnalyticsService, AFixTurnsTheDeviceIntoItsStatusAfterAFix) {
    device("missing", "available");
    EXPECT_EQ(checkDependencies().result(), DependencyStatus::Missing);
    // The fix must be finished before the second check, which would otherwise race with the change
    // of status.
    fixDependencies().wait();
    EXPECT_EQ(checkDependencies().result(), DependencyStatus::Available);
    EXPECT_EQ(counts().checks, 2);
    EXPECT_EQ(counts().fixes, 1);

    device("updating", "updateRequired");
    // This one call checks, fixes and checks again, hence two checks and one fix, and returns what
    // the second check found. A fix may still leave the device unusable, as here with
    // UpdateRequired.
    EXPECT_EQ(checkAndFixDependencies().result(), DependencyStatus::UpdateRequired);
    EXPECT_EQ(counts().checks, 2);
    EXPECT_EQ(counts().fixes, 1);

    device("available", "missing");  // nothing to fix: no fix runs
    EXPECT_EQ(checkAndFixDependencies().result(), DependencyStatus::Available);
    EXPECT_EQ(counts().fixes, 0);
}

TEST_F(AnalyticsService, AnUnknownStatusInTheSettingsCountsAsOther) {
    // Starts before the settings are installed, so the complaint is caught whether it comes from
    // the reset or from the check.
    engine::LogCapture log;
    device("broken", "available");
    EXPECT_EQ(checkDependencies().result(), DependencyStatus::Other);
    EXPECT_TRUE(log.contains("analytics: unknown dependency status \"broken\""));
}

TEST_F(AnalyticsService, EventsAreAppendedOneLineEachWithTimeAndName) {
    EXPECT_TRUE(logEvent("level_start"));
    // Each control character becomes one question mark, so the name is stored as "bad?name?" and
    // the file gains a single line.
    EXPECT_TRUE(logEvent("bad\nname\x01"));  // cannot add a line of its own
    std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), 2u);
    // Group 1 is everything after the timestamp and its space. The whole line must match, so stray
    // text before the time fails too. The match results point into the strings of `got`, which
    // therefore has to stay alive.
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z (.*))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(got[0], m, line)) << got[0];
    EXPECT_EQ(m[1], "level_start");
    ASSERT_TRUE(std::regex_match(got[1], m, line)) << got[1];
    EXPECT_EQ(m[1], "bad?name?");
    EXPECT_EQ(counts().events, 2);
}

// What stands in the events file's way, and how it is cleared again.
struct Obstacle {
    const char* name;
    void (*block)(const std::filesystem::path& file);
};

class DroppedEvents : public AnalyticsService, public ::testing::WithParamInterface<Obstacle> {};

// Errors are reported once per run of failures: three events fail with one log line, though each
// counts as dropped. A success ends the run, so the next failure logs a second line.
TEST_P(DroppedEvents, AreDroppedWithOneErrorUntilTheFileCanBeWrittenAgain) {
    const std::filesystem::path file = data.path / eventsFileName;
    GetParam().block(file);
    engine::LogCapture log;
    EXPECT_FALSE(logEvent("one"));
    EXPECT_FALSE(logEvent("two"));
    EXPECT_FALSE(logEvent("three"));
    EXPECT_EQ(log.count(engine::LogLevel::Error), 1);
    EXPECT_TRUE(log.contains("analytics: cannot write " + file.string()));
    EXPECT_EQ(counts().dropped, 3);

    // Clears either obstacle: it deletes the directory, or the symbolic link without touching the
    // device it points to.
    std::filesystem::remove_all(file);
    EXPECT_TRUE(logEvent("four"));
    // Only "four" is in the file, so dropped events are not kept back and written later.
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find(" four"), std::string::npos);

    GetParam().block(file);  // failing again after a success reports again
    EXPECT_FALSE(logEvent("five"));
    EXPECT_EQ(log.count(engine::LogLevel::Error), 2);
}

INSTANTIATE_TEST_SUITE_P(
    AnalyticsService, DroppedEvents,
    ::testing::Values(Obstacle{"UnwritableFile",
                               [](const std::filesystem::path& f) {
                                   // Each obstacle clears the path first because it is also put up
                                   // a second time, when a real events file stands there. Removing
                                   // a path that does not exist is no error.
                                   std::filesystem::remove_all(f);
                                   std::filesystem::create_directory(
                                       f);  // a directory cannot be appended to
                               }},
                      Obstacle{"FullDisk",
                               [](const std::filesystem::path& f) {
                                   // The two obstacles fail at different steps: a directory cannot
                                   // be opened for appending, while /dev/full on Linux opens
                                   // normally and refuses the write. The service must notice both.
                                   std::filesystem::remove_all(f);
                                   std::filesystem::create_symlink("/dev/full",
                                                                   f);  // every write: no space
                               }}),
    [](const ::testing::TestParamInfo<Obstacle>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace sdk::analytics
