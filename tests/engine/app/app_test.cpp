/*
 * Checks the application services a game asks of its platform: opening web addresses, quitting,
 * the frame rate cap and the data directory. These settings live in the process and not in an
 * object, so tests that change one put it back, through a fixture's destructor or a last call.
 * Addresses are first sent to a recording function, to see which get through, and then to the real
 * desktop opener, which finds a small script in place of xdg-open. Environment variables are
 * changed through a scoped helper that restores them.
 */
#include "platform/app.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

#include "platform/log.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using engine::LogCapture;
using engine::LogLevel;

namespace {

// Sets or clears an environment variable for the scope of a test.
class EnvVar {
public:
    // A null value removes the variable. The name is kept as a pointer, so it must outlive the
    // object; string literals do.
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied before the change, because setenv may overwrite or free the text
        // that getenv points to.
        if (const char* old = getenv(name)) old_ = old;
        // setenv makes its own copy, so callers can pass the text of a temporary string.
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    // A variable that did not exist before is removed again and not left empty. Objects for the
    // same variable nest, since the last one made is restored first.
    ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// ---- Addresses ---------------------------------------------------------------------

class AddressOpening : public testing::Test {
protected:
    AddressOpening() {
        // The function captures the fixture, so the destructor has to take it out again before a
        // later test opens anything.
        engine::setAddressOpener([this](std::string_view address) {
            opened.emplace_back(address);
            return openerSucceeds;
        });
    }
    ~AddressOpening() override { engine::setAddressOpener({}); }

    std::vector<std::string> opened;
    // Becomes the opener's return value, so a test can make the opener fail after the address has
    // passed the check.
    bool openerSucceeds = true;
};

TEST_F(AddressOpening, AcceptsOnlyWebAndStoreAddressesAndPassesThemUnchanged) {
    const char* accepted[] = {
        "https://www.example.com/privacy",
        "http://example.com",
        "HTTPS://EXAMPLE.COM/a?b=1#c",
        "market://details?id=com.example.shooter",
        "https://player@example.com:8443/path",
        "https://[::1]/",
        // Shell syntax is plain text to an opener that gets one argument.
        "https://example.com/?q=$(reboot);a&b|c`id`>x",
    };
    const char* refused[] = {
        "",
        "file:///etc/passwd",
        "javascript:alert(1)",
        "javascript://example.com/%0aalert(1)",
        "ftp://example.com/file",
        "intent://scan/#Intent;scheme=zxing;end",
        "mailto:someone@example.com",
        "data:text/html,<script>",
        "https:example.com",
        "https:/example.com",
        "https://",
        "https://:443/",
        "http:///path",
        "market://",
        "market:details?id=com.example.shooter",
        "//example.com",
        "www.example.com",
        " https://example.com",
        "-https://example.com",
        "https://example.com/a b",
        "https://example.com/\n--help",
        "https://example.com\t",
        "https://exämple.com",
    };
    for (const char* address : accepted) {
        opened.clear();
        EXPECT_TRUE(engine::isOpenableAddress(address)) << address;
        EXPECT_TRUE(engine::openAddress(address)) << address;
        // Comparing the whole list shows that the opener ran exactly once and got the text
        // unchanged, upper case and shell characters included.
        EXPECT_EQ(opened, std::vector<std::string>{address});
    }
    for (const char* address : refused) {
        // A new capture for each address, so the count of one error belongs to that address alone.
        LogCapture log;
        opened.clear();
        EXPECT_FALSE(engine::isOpenableAddress(address)) << address;
        EXPECT_FALSE(engine::openAddress(address)) << address;
        EXPECT_TRUE(opened.empty()) << address;
        EXPECT_EQ(log.count(LogLevel::Error), 1) << address;
        EXPECT_TRUE(log.contains(address)) << address;
    }
}

TEST_F(AddressOpening, AFailingOpenerIsReportedAsFailure) {
    openerSucceeds = false;
    EXPECT_FALSE(engine::openAddress("https://www.example.com/"));
    // The opener was called, so the false above came from the opener and not from a refused
    // address.
    EXPECT_EQ(opened.size(), 1u);
}

TEST(AddressLogging, LogsTheAddressInsteadOfOpeningIt) {
    LogCapture log;
    EXPECT_TRUE(engine::logAddress("https://www.example.com/developer"));
    EXPECT_TRUE(log.contains("https://www.example.com/developer"));
}

// The real opener, with a stand-in xdg-open on PATH that records its arguments.
class DesktopOpener : public testing::Test {
protected:
    DesktopOpener() {
        const fs::path script = bin.path / "xdg-open";
        // The script writes the number of arguments and the first one to a .part file, then
        // renames it. The record thus appears complete, and a waiting test cannot read half of it.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > \"" << record().string()
                              << ".part\"\nmv \"" << record().string() << ".part\" \""
                              << record().string() << "\"\n";
        fs::permissions(script, fs::perms::owner_all);
        // Set only once the script exists. The directory goes in front, so this xdg-open is found
        // first, while the rest of PATH still supplies mv.
        path.emplace("PATH", (bin.path.string() + ":" + getenv("PATH")).c_str());
    }
    ~DesktopOpener() override { engine::setAddressOpener({}); }

    fs::path record() const { return bin.path / "arguments"; }

    // The opener runs on its own; wait a bounded time for its record.
    std::string awaitRecord() {
        // At most 500 waits of 10 ms, about 5 s. If no record comes, the read gives an empty
        // string and the comparison in the test fails instead of hanging.
        for (int i = 0; i < 500 && !fs::exists(record()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(record());
        return {std::istreambuf_iterator<char>(in), {}};
    }

    TempDir bin;
    // Declared after bin and so destroyed before it: PATH stops naming the directory before the
    // directory object goes.
    std::optional<EnvVar> path;
};

TEST_F(DesktopOpener, GetsTheAddressAsItsOneArgumentWithoutAShell) {
    EnvVar display("DISPLAY", ":99");
    const std::string marker = (bin.path / "marker").string();
    // A shell would split this at the semicolon and run touch on the marker. ${IFS} stands for the
    // blank, since an address with a space is refused.
    const std::string address = "https://example.com/?a=1&b=2;touch${IFS}" + marker + "|$(id)";
    engine::setAddressOpener({});  // the default: the desktop's opener
    ASSERT_TRUE(engine::openAddress(address));
    // The leading 1 is the argument count: the address arrived whole.
    EXPECT_EQ(awaitRecord(), "1\n" + address + "\n");
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(DesktopOpener, WithoutADisplayLogsAndOpensNothing) {
    EnvVar x11("DISPLAY", nullptr);
    EnvVar wayland("WAYLAND_DISPLAY", nullptr);
    LogCapture log;
    EXPECT_FALSE(engine::openWithDesktop("https://www.example.com/"));
    EXPECT_TRUE(log.contains("https://www.example.com/"));
    // Opening would happen in another process, so a wrongly started script gets a moment to leave
    // its record before the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(record()));
}

TEST_F(DesktopOpener, AMissingOpenerIsAnError) {
    EnvVar display("DISPLAY", ":99");
    // PATH now holds only this directory, so removing the script leaves no xdg-open to find, even
    // on a machine that has one installed.
    EnvVar emptyPath("PATH", bin.path.string().c_str());
    fs::remove(bin.path / "xdg-open");
    LogCapture log;
    EXPECT_FALSE(engine::openWithDesktop("https://www.example.com/"));
    EXPECT_EQ(log.count(LogLevel::Error), 1);
}

// ---- Quit and frame rate -----------------------------------------------------------

TEST(Quit, IsAFlagTheFrameLoopReadsUntilCleared) {
    EXPECT_FALSE(engine::quitRequested());
    engine::requestQuit();
    engine::requestQuit();
    EXPECT_TRUE(engine::quitRequested());
    // Two requests were made and one clear is enough: it is a flag, not a count.
    engine::clearQuitRequest();
    EXPECT_FALSE(engine::quitRequested());
}

TEST(FrameRate, IsUncappedUntilSet) {
    EXPECT_EQ(engine::targetFrameRate(), -1);
    engine::setTargetFrameRate(60);
    EXPECT_EQ(engine::targetFrameRate(), 60);
    // The cap would otherwise stay at 60 for tests that run later in the same process.
    engine::setTargetFrameRate(-1);
    EXPECT_EQ(engine::targetFrameRate(), -1);
}

// ---- Data directory ----------------------------------------------------------------

TEST(DataDirectory, DefaultFollowsTheXdgDataHome) {
    struct Case {
        // An absolute path here wins over HOME. Unset or relative, it is passed over for
        // .local/share under HOME.
        const char* xdg;
        const char* home;
        const char* expected;
    } cases[] = {
        {"/data/xdg", "/home/player", "/data/xdg/shooter"},
        {nullptr, "/home/player", "/home/player/.local/share/shooter"},
        {"", "/home/player", "/home/player/.local/share/shooter"},
        {"relative/xdg", "/home/player", "/home/player/.local/share/shooter"},
    };
    for (const Case& c : cases) {
        EnvVar xdg("XDG_DATA_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(engine::defaultDataDirectory(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST(DataDirectory, IsTheSetOneAndIsCreatedOnRequest) {
    TempDir root;
    EnvVar xdg("XDG_DATA_HOME", root.path.c_str());
    EXPECT_EQ(engine::dataDirectory(), root.path.string() + "/shooter");

    // Neither a nor b exists yet, so creating the directory has to create its parent too.
    const std::string chosen = (root.path / "a" / "b").string();
    engine::setDataDirectory(chosen);
    EXPECT_EQ(engine::dataDirectory(), chosen);
    EXPECT_TRUE(engine::createDataDirectory());
    EXPECT_TRUE(fs::is_directory(chosen));
    EXPECT_TRUE(engine::createDataDirectory());  // already there

    // An ordinary file at the chosen path makes creation fail, and the log must name that path.
    std::ofstream(root.path / "file") << "in the way";
    engine::setDataDirectory((root.path / "file").string());
    LogCapture log;
    EXPECT_FALSE(engine::createDataDirectory());
    EXPECT_TRUE(log.contains((root.path / "file").string()));

    // Goes back to the default, so the chosen directory does not carry over into other tests.
    engine::setDataDirectory("");
    EXPECT_EQ(engine::dataDirectory(), root.path.string() + "/shooter");
}

}  // namespace
