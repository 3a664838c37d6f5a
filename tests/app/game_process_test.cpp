// The game executable as a person at the command line meets it: exit status, the lines
// it prints, and what it leaves in the progress store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

const std::string kGame = SHOOTER_BINARY_DIR "/app/game";
const std::string kScenes = SHOOTER_SOURCE_DIR "/content/scenes/";

using Env = std::map<std::string, std::optional<std::string>>;

// A nullopt removes the variable from the child's environment, so the game sees no display even
// when the test runs on a desktop.
const Env kNoDisplay = {{"DISPLAY", std::nullopt},
                        {"WAYLAND_DISPLAY", std::nullopt},
                        {"SDL_VIDEODRIVER", std::nullopt}};

bool haveDisplay() {
    const char* d = std::getenv("DISPLAY");
    // A DISPLAY that is set but empty counts as none.
    return d && *d;
}

// All runs of one test share a data directory, so progress stored by one run is seen by the next.
// The directory belongs to the fixture object, so each test starts with an empty store.
class GameRun : public testing::Test {
protected:
    TempDir dir{"game-run"};
    int runs = 0;

    Outcome game(std::vector<std::string> args, const Env& env = {}) {
        // Each run gets its own output folder, run0, run1 and so on, so a later run does not
        // overwrite the files of an earlier one.
        std::string out = dir.str() + "/run" + std::to_string(runs++);
        fs::create_directory(out);
        // The program path must come first, as it becomes argv[0]. The data directory is added
        // last, so tests list only the options they are about.
        args.insert(args.begin(), kGame);
        args.insert(args.end(), {"--data-dir", dir.str() + "/data"});
        return runProcess(args, out, env);
    }
    // The progress a later run reports.
    std::string progress() {
        Outcome o = game({"--headless", "--frames", "1", "--summary"});
        EXPECT_EQ(o.status, 0) << o.err;
        // Keeps the summary up to its result field, which leaves mode and level. The expected
        // strings below therefore have no closing brace.
        auto cut = o.out.find(", \"result\"");
        return o.out.substr(0, cut);
    }
};

TEST_F(GameRun, ALevelTheModeDoesNotHaveIsRefusedAndNothingIsStored) {
    // Stores a known mode and level first, so that anything written by the refused runs would show
    // as a change.
    ASSERT_EQ(game({"--headless", "--mode", "1", "--level", "3", "--frames", "1"}).status, 0);
    ASSERT_EQ(progress(), "{\"mode\": 1, \"level\": 3");

    // 30 is the first number past the end of the table, 99 is far outside it.
    for (const char* level : {"30", "99"}) {
        Outcome o = game({"--headless", "--mode", "0", "--level", level, "--frames", "1"});
        EXPECT_EQ(o.status, 2);
        ASSERT_EQ(o.errLines().size(), 1u) << o.err;
        EXPECT_NE(o.err.find(std::string("--level ") + level), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("0 to 29"), std::string::npos) << o.err;
    }
    EXPECT_EQ(progress(), "{\"mode\": 1, \"level\": 3");
    // The last valid level goes through in the same mode, which shows that the refusals came from
    // the level number and that the store can still change.
    EXPECT_EQ(game({"--headless", "--mode", "0", "--level", "29", "--frames", "1"}).status, 0);
    EXPECT_EQ(progress(), "{\"mode\": 0, \"level\": 29");
}

TEST_F(GameRun, AScreenshotIntoAMissingFolderIsRefusedAtOnce) {
    const std::string folder = dir.str() + "/no/such/folder";
    auto start = std::chrono::steady_clock::now();
    // No display either: the folder is the first thing said, before any frame.
    Outcome o = game({"--screenshot", folder + "/shot.png", "--frames", "100000"}, kNoDisplay);
    // Tells a refusal at the start from one made after drawing: at 60 frames a second, 100000
    // frames would take about 28 minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(o.status, 2);
    ASSERT_EQ(o.errLines().size(), 1u) << o.err;
    EXPECT_NE(o.err.find("the folder " + folder + " does not exist"), std::string::npos) << o.err;
}

TEST_F(GameRun, AScreenshotThatCannotBeWrittenSaysWhy) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display";
    // The folder exists; the device refuses every byte, even to root.
    Outcome o =
        game({"--scene", kScenes + "sample.json", "--frames", "2", "--screenshot", "/dev/full"},
             {{"ALSOFT_DRIVERS", "null"}});
    // Status 1 is for a run that started and then failed. The command lines refused up front in
    // the other tests give 2.
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find("cannot write /dev/full: No space left on device"), std::string::npos)
        << o.err;
}

TEST_F(GameRun, TheSameSceneReportsTheSameResultHoweverItWasOpened) {
    // The menu is build index 0 and what a run without options opens; only the scene
    // with the menu's controller is "menu", a demo is "running".
    Outcome byFile =
        game({"--headless", "--scene", kScenes + "menu.json", "--frames", "1", "--summary"});
    Outcome byIndex = game({"--headless", "--build-index", "0", "--frames", "1", "--summary"});
    Outcome plain = game({"--headless", "--frames", "1", "--summary"});
    Outcome demo =
        game({"--headless", "--scene", kScenes + "render_demo.json", "--frames", "1", "--summary"});
    // Three ways to open the same menu scene must agree. The pointers avoid copying the captured
    // output.
    for (const Outcome* o : {&byFile, &byIndex, &plain}) {
        ASSERT_EQ(o->status, 0) << o->err;
        EXPECT_NE(o->out.find("\"result\": \"menu\""), std::string::npos) << o->out;
    }
    ASSERT_EQ(demo.status, 0) << demo.err;
    EXPECT_NE(demo.out.find("\"result\": \"running\""), std::string::npos) << demo.out;
}

TEST_F(GameRun, WithoutADisplayAWindowedRunSaysSoInOneLine) {
    // The empty list is a run without options, the second names a scene and a frame count. Both
    // need a window and must be refused in the same way.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, {"--scene", kScenes + "sample.json", "--frames", "5"}}) {
        Outcome o = game(args, kNoDisplay);
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        ASSERT_EQ(o.errLines().size(), 1u) << o.err;
        EXPECT_NE(o.err.find("no display"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("--headless"), std::string::npos) << o.err;
    }
}

TEST_F(GameRun, AnEndlessHeadlessRunSaysHowToStopAndCtrlCEndsIt) {
    // Process does not create its output folder, and game() does so only for its own runs. That
    // helper cannot be used here because it returns only once the game has ended.
    fs::create_directory(dir.path / "endless");
    Process p({kGame, "--headless", "--summary", "--data-dir", dir.str() + "/data"},
              dir.str() + "/endless");
    ASSERT_TRUE(p.started());
    // Waiting for the hint makes sure the game is up before it is interrupted, and checks that the
    // hint is printed at all.
    ASSERT_TRUE(p.waitForErr("Ctrl+C", std::chrono::seconds(20))) << p.err();
    p.signal(SIGINT);
    Outcome o = p.wait(std::chrono::seconds(20));
    // A game simply killed by SIGINT would be reported as 130, which is 128 + 2, so 0 shows that
    // it handled the signal and shut down by itself.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out.rfind("{\"mode\": 0", 0), 0u) << o.out;  // the summary still comes
}

TEST_F(GameRun, AWindowedRunWithoutASoundCardSaysOneLineAboutSound) {
    if (!haveDisplay()) GTEST_SKIP() << "needs a display";
    struct Case {
        const char* driver;
        const char* needsMissing;  // a machine with this device would have sound
    };
    int ran = 0;
    for (Case c : {Case{"alsa", "/dev/snd"}, Case{"oss", "/dev/dsp"}}) {
        // With the device present the driver might open it, and the run would not be silent, so
        // that case is left out.
        if (fs::exists(c.needsMissing)) continue;
        ++ran;
        Outcome o = game({"--scene", kScenes + "sample.json", "--frames", "3"},
                         {{"ALSOFT_DRIVERS", c.driver}});
        EXPECT_EQ(o.status, 0) << o.err;
        int sound = 0;
        for (const std::string& line : o.errLines()) {
            // rfind with position 0 matches only at the start of the line, so a result of 0 means
            // the line has this prefix. The sound libraries' own messages must not reach the user.
            EXPECT_NE(line.rfind("ALSA lib", 0), 0u) << c.driver << ": " << line;
            EXPECT_NE(line.rfind("AL lib", 0), 0u) << c.driver << ": " << line;
            EXPECT_NE(line.rfind("error:", 0), 0u) << c.driver << ": " << line;
            // Adds 1 for each exact match. The check after the loop wants one such line, so both
            // silence and a repeated message fail.
            sound += line == "audio: no sound device, running silent";
        }
        EXPECT_EQ(sound, 1) << c.driver << ": " << o.err;
    }
    // If both devices exist nothing was checked, and the test is reported as skipped rather than
    // passed.
    if (ran == 0) GTEST_SKIP() << "this machine has sound devices";
}

}  // namespace
