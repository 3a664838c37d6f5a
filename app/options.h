// Command-line options of the game executable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

// What `--autoplay` asks of the bot.
enum class Autoplay {
    Off,   // a person plays
    Next,  // --autoplay, --autoplay next: wins levels and goes on to the next one
    Menu,  // --autoplay menu: wins a level, then back to the menu to pick the next
    Idle,  // --autoplay idle: touches nothing
};

struct Options {
    bool headless = false;
    std::string scene;                  // --scene FILE
    std::optional<int> buildIndex;      // --build-index N
    std::optional<int> mode, level;     // --mode M --level L: start in a level
    std::optional<long> frames;         // --frames N
    std::optional<double> seconds;      // --seconds S (simulated)
    std::optional<double> fixedDt;      // --fixed-dt SEC
    std::optional<std::uint64_t> seed;  // --seed N
    std::string dataDir;                // --data-dir DIR
    std::string screenshot;             // --screenshot FILE.png
    Autoplay autoplay = Autoplay::Off;  // --autoplay [next|menu|idle]
    std::optional<int> levels;          // --levels N: the bot's run ends after N levels
    bool summary = false;               // --summary
    bool debugAi = false;               // --debug-ai: the debug-draw layer on
    bool help = false;                  // --help
};

struct ParseResult {
    Options options;
    std::string error;  // empty when the command line is good
};

ParseResult parseOptions(const std::vector<std::string>& args);
const char* usage();

// Checks, before anything runs, that the screenshot can be written where it is asked
// for: its folder exists. "" when it can, else the reason naming the folder.
std::string checkScreenshotPath(const std::string& file);

// The --level check against the number of levels of the mode. "" when it is one.
std::string checkLevel(int mode, int level, int levelCount);

}  // namespace app
