// Application services: opening addresses in the browser or the store, quitting, the
// package id, the frame rate cap, the directory where the player's data lives, starting
// in a level, and the executable's frame loop.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace engine {

// ---- Opening addresses -------------------------------------------------------------

// Addresses come from settings and from scene data, so they are checked before anything
// runs: only http:// and https:// with a host and the store's market:// with a target,
// in printable ASCII without spaces. Accepted addresses go to the opener as one argument,
// never through a shell.
using AddressOpener = std::function<bool(std::string_view address)>;

bool isOpenableAddress(std::string_view address);  // the rule above, nothing logged
bool openAddress(std::string_view address);   // false when refused (logged) or the opener fails
void setAddressOpener(AddressOpener opener);  // tests record here; empty: back to openWithDesktop

// The default opener: xdg-open with the address as its argument. Without a display
// (DISPLAY or WAYLAND_DISPLAY) it logs instead and returns false.
bool openWithDesktop(std::string_view address);
bool logAddress(std::string_view address);  // an opener for headless runs: logs, returns true

// ---- Quitting ----------------------------------------------------------------------

void requestQuit();       // the frame loop ends after the current frame
bool quitRequested();     // read by the frame loop
void clearQuitRequest();  // for tests and for a loop that starts again

// ---- Identity and pacing -----------------------------------------------------------

std::string packageId();  // the app's package id, from settings()

void setTargetFrameRate(int framesPerSecond);  // -1 (or any value <= 0): no cap
int targetFrameRate();                         // -1 until set

// ---- The data directory ------------------------------------------------------------

// Where the preferences store, the analytics log and the user's settings.json live.
std::string defaultDataDirectory();       // $XDG_DATA_HOME, else ~/.local/share; plus "/shooter"
std::string dataDirectory();              // as set, else defaultDataDirectory()
void setDataDirectory(std::string path);  // e.g. from --data-dir; "" returns to the default
bool createDataDirectory();               // with its parents; false (logged) when it cannot

// ---- Starting in a level -----------------------------------------------------------

// `game --mode M --level L` starts where the menu's level buttons would. The progress
// keys belong to the mission code, which installs these when its module loads; until
// then no mode has a level.
struct LevelStartHooks {
    std::function<int(int mode)> levelCount;          // levels that can be started in a mode
    std::function<void(int mode, int level)> choose;  // stores the choice, as the menu does
    std::function<void()> undoChoice;                 // puts back what the last choose replaced
};
void setLevelStartHooks(LevelStartHooks hooks);
const LevelStartHooks& levelStartHooks();

// ---- The player bot ----------------------------------------------------------------

class World;

// `game --autoplay` hands the run to a bot that plays through the input devices, as a
// person would. The bot's module installs the starter when it loads.
struct BotStart {
    bool watchOnly = false;   // --autoplay idle: touches nothing, only sees the level end
    bool backToMenu = false;  // after a won level: the menu, not the next level
    int levelsToEnd = 0;      // the run ends once this many levels have ended; 0: never
    std::uint64_t seed = 1;   // the bot's own choices
};
using BotStarter = std::function<void(World& world, const BotStart& start)>;
void setBotStarter(BotStarter starter);
bool startBot(World& world, const BotStart& start);  // false when no bot is installed

// ---- The frame loop ----------------------------------------------------------------

struct FrameLoopOptions {
    bool headless = false;   // no window, silent audio
    long frames = -1;        // stop after this many frames; < 0: no limit
    double seconds = -1;     // stop after this much frame time; < 0: no limit
    double fixedDt = 0;      // every frame lasts this long; 0: measured (headless: 1/60 s)
    std::string screenshot;  // the last frame as PNG, written after the loop
    // Something in the run ends it (a bot that plays a number of levels): headless, it
    // then runs as fast as it can instead of keeping to real time.
    bool endsByItself = false;
    // Logs when the first frame is done, on the monotonic clock that other processes
    // read too, so that a start-up benchmark can time the start to the first frame.
    bool reportFirstFrame = false;
};

// The executable's run of `world`. First it makes sure the run can happen as asked:
// without `headless` it needs a display, opens the window and checks the sound device
// once (one line when there is none); headless it silences audio and logs addresses
// instead of opening them. Then `start` loads the first scene: a non-zero result ends
// the run with that status before any frame. Frames run until the run length, a closed
// window, requestQuit() or Ctrl+C; a headless run without a run length keeps to real
// time instead of spinning. Then the screenshot is written and `finish` runs.
// Every refusal or failure is one logged line. Returns the exit status: 0; 1 when the
// screenshot cannot be written; 2 when there is no display or no window.
int runFrameLoop(World& world, const FrameLoopOptions& options, const std::function<int()>& start,
                 const std::function<void()>& finish);

}  // namespace engine
