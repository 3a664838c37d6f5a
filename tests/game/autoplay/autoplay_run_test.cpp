// `game --autoplay` run as a person runs it: the bot plays a level from its objective to
// its completion panel, headless and reproducibly, and the idle bot loses to enemies
// that shoot. The level is named once, at the top, so the same checks run on any level.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/process.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kGame = SHOOTER_BINARY_DIR "/app/game";
// A level with a mission controller and waves of standing enemies: "--scene FILE", or
// "--mode M --level L" for a level of the build list.
const std::vector<std::string> kLevel = {"--scene",
                                         SHOOTER_SOURCE_DIR "/content/scenes/mission_test.json"};
// A level whose enemies hunt the player and shoot.
const std::vector<std::string> kShootingLevel = {
    "--scene", SHOOTER_SOURCE_DIR "/tests/game/autoplay/scenes/shooting_level.json"};

struct Summary {
    std::string line;
    std::string text(const std::string& key) const {
        auto at = line.find("\"" + key + "\": ");
        if (at == std::string::npos) return "(none)";
        at += key.size() + 4;
        auto end = line.find_first_of(",}", at);
        std::string v = line.substr(at, end - at);
        if (!v.empty() && v.front() == '"') v = v.substr(1, v.size() - 2);
        return v;
    }
    int number(const std::string& key) const { return std::stoi(text(key)); }
};

class AutoplayRun : public testing::Test {
protected:
    TempDir dir{"autoplay-run"};
    int runs = 0;

    // One headless run over its own fresh data directory unless one is given.
    Summary game(std::vector<std::string> args, std::string data = "",
                 std::chrono::seconds timeout = std::chrono::seconds(60)) {
        std::string out = dir.str() + "/run" + std::to_string(runs++);
        std::filesystem::create_directory(out);
        if (data.empty()) data = out + "/data";
        args.insert(args.begin(), kGame);
        for (const char* a : {"--headless", "--fixed-dt", "0.02", "--summary", "--data-dir"})
            args.push_back(a);
        args.push_back(data);
        Outcome o = Process(args, out, {{"ALSOFT_DRIVERS", "null"}}).wait(timeout);
        EXPECT_EQ(o.status, 0) << o.err;
        return {o.out.substr(0, o.out.find('\n'))};
    }
    static std::vector<std::string> with(std::vector<std::string> a,
                                         const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    }
};

TEST_F(AutoplayRun, WinsTheLevelAndTheSameRunGivesTheSameSummary) {
    const auto args = with(kLevel, {"--autoplay", "--seed", "1"});
    Summary first = game(args);
    EXPECT_EQ(first.text("result"), "complete") << first.line;
    EXPECT_EQ(first.number("kills"), first.number("totalAI")) << first.line;
    EXPECT_GT(first.number("kills"), 0);
    EXPECT_EQ(first.number("cash"), 300) << first.line;  // from a fresh store
    EXPECT_EQ(first.number("unlock"), first.number("level") + 1) << first.line;
    Summary again = game(args);
    EXPECT_EQ(again.line, first.line);
}

TEST_F(AutoplayRun, GoesOnToTheNextLevelsAndKeepsWhatItWon) {
    const std::string data = dir.str() + "/kept";
    Summary two = game(with(kLevel, {"--autoplay", "next", "--levels", "2", "--seed", "4"}), data);
    EXPECT_EQ(two.text("result"), "complete") << two.line;
    EXPECT_EQ(two.number("level"), 1) << two.line;
    EXPECT_EQ(two.number("unlock"), 2) << two.line;
    EXPECT_GE(two.number("cash"), 600) << two.line;  // and a bundle when it walked over one
    EXPECT_EQ(two.number("kills"), two.number("totalAI"));
    // The run ended on the completion panel, before next level: a later run replays the
    // second level, which pays again and unlocks nothing more.
    Summary again = game(with(kLevel, {"--autoplay", "--seed", "4"}), data);
    EXPECT_EQ(again.number("level"), 1) << again.line;
    EXPECT_EQ(again.text("result"), "complete") << again.line;
    EXPECT_EQ(again.number("unlock"), 2) << again.line;
    EXPECT_GE(again.number("cash"), two.number("cash") + 300) << again.line;
}

TEST_F(AutoplayRun, TheIdleBotTouchesNothingAndLosesToEnemiesThatShoot) {
    Summary idle = game(with(kShootingLevel, {"--autoplay", "idle", "--seed", "1"}));
    EXPECT_EQ(idle.text("result"), "failed") << idle.line;
    EXPECT_EQ(idle.number("kills"), 0);
    EXPECT_EQ(idle.number("unlock"), 0);
    // Where nothing comes for the player, idle stays idle: the objective is never closed.
    Summary calm = game(with(kLevel, {"--autoplay", "idle", "--frames", "300"}));
    EXPECT_EQ(calm.text("result"), "running") << calm.line;
    EXPECT_EQ(calm.number("totalAI"), 3);
    EXPECT_EQ(calm.number("kills"), 0);
    EXPECT_EQ(calm.number("frames"), 300);
}

// The shipped levels, one per mission mode (build indexes 1 to 3), from a fresh store.
class ShippedLevel : public AutoplayRun, public testing::WithParamInterface<int> {
protected:
    std::vector<std::string> level(int n) const {
        return {"--mode", std::to_string(GetParam()), "--level", std::to_string(n)};
    }
};

TEST_P(ShippedLevel, TheBotWinsTheFirstLevelWithEveryEnemyKilled) {
    Summary won = game(with(level(0), {"--autoplay", "--seed", "1"}));
    EXPECT_EQ(won.text("result"), "complete") << won.line;
    EXPECT_EQ(won.number("mode"), GetParam());
    EXPECT_GT(won.number("totalAI"), 0);
    EXPECT_EQ(won.number("kills"), won.number("totalAI")) << won.line;
    EXPECT_EQ(won.number("cash"), 300) << won.line;
    EXPECT_EQ(won.number("unlock"), 1) << won.line;
}

TEST_P(ShippedLevel, TheBotPlaysFiveLevelsInARow) {
    // Five levels are some 150 to 230 simulated seconds.
    Summary five =
        game(with(level(0), {"--autoplay", "--levels", "5", "--seed", "1", "--seconds", "600"}), "",
             std::chrono::seconds(300));
    EXPECT_EQ(five.text("result"), "complete") << five.line;
    EXPECT_EQ(five.number("level"), 4) << five.line;
    EXPECT_EQ(five.number("unlock"), 5) << five.line;
    EXPECT_GE(five.number("cash"), 1500) << five.line;
    EXPECT_EQ(five.number("kills"), five.number("totalAI")) << five.line;
}

TEST_P(ShippedLevel, AnIdlePlayerIsKilledOnceTheMissionBeginsWithoutHim) {
    // The objective panel starts the mission by itself when nobody closes it.
    Summary idle = game(with(level(0), {"--autoplay", "idle", "--seconds", "60"}));
    EXPECT_EQ(idle.text("result"), "failed") << idle.line;
    EXPECT_EQ(idle.number("unlock"), 0);
    EXPECT_EQ(idle.number("cash"), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ShippedLevel, testing::Values(0, 1, 2));

TEST_F(AutoplayRun, FromTheMenuTheBotConsentsPicksALevelAndWinsIt) {
    Summary won = game({"--autoplay", "--levels", "1", "--seed", "1", "--seconds", "300"});
    EXPECT_EQ(won.text("result"), "complete") << won.line;
    EXPECT_EQ(won.number("kills"), won.number("totalAI")) << won.line;
    EXPECT_EQ(won.number("unlock"), 1) << won.line;
}

}  // namespace
