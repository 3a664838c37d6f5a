/*
 * Holds the process-wide services the rest of the engine calls by free function: opening
 * addresses, the quit request, the target frame rate, the data directory and the hooks for levels
 * and bots. An address is checked first, then goes to the installed opener or, without one, to the
 * desktop. The opener and the directory override share one mutex, the quit flag and frame rate are
 * atomics, and the level and bot hooks have no lock, so they must be set while no other thread
 * uses them.
 */
#include "platform/app.h"

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/log.h"
#include "platform/settings.h"

extern char** environ;

namespace engine {
namespace {

struct AppState {
    std::mutex mutex;
    AddressOpener opener;
    std::string dataDirectory;
};

// Built on first use, so it is ready even for a caller that runs during static initialisation.
AppState& state() {
    static AppState s;
    return s;
}

// An atomic rather than a member of AppState because the frame loop's signal handler sets it
// through requestQuit(), and a handler must not wait for a mutex.
std::atomic<bool> quitFlag{false};
std::atomic<int> frameRate{-1};

// Lowers only `a`, so `b` must already be lower case: "HTTP" matches "http", but not the other way
// round. Only A to Z are folded, whatever the locale.
bool sameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != b[i]) return false;
    }
    return true;
}

}  // namespace

// ---- Addresses ---------------------------------------------------------------------

bool isOpenableAddress(std::string_view address) {
    for (unsigned char c : address) {
        if (c <= ' ' || c >= 0x7f) return false;  // spaces, controls and non-ASCII
    }
    // An empty address passes the loop above and is refused here, for want of a colon.
    auto colon = address.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view scheme = address.substr(0, colon);
    std::string_view rest = address.substr(colon + 1);
    // substr() shortens at the end of the text, so "http:" or "http:/" compares unequal here and
    // is refused without reading past the end.
    if (rest.substr(0, 2) != "//") return false;
    rest.remove_prefix(2);

    // A market address has no host to check; anything after the slashes will do.
    if (sameLetters(scheme, "market")) return !rest.empty();
    if (!sameLetters(scheme, "http") && !sameLetters(scheme, "https")) return false;
    // Without a path, query or fragment the search gives npos and the authority is the whole rest.
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // Only an empty host matters here ("https://", "https://:443"); the opener judges the rest.
    std::string_view host = authority.substr(0, authority.rfind(':'));
    return !host.empty();
}

bool openAddress(std::string_view address) {
    if (!isOpenableAddress(address)) {
        logError("app: refused to open \"" + std::string(address) +
                 "\": only http, https and market addresses are opened");
        return false;
    }
    // The opener is copied under the lock and called after its release, so it may take its time or
    // call setAddressOpener() itself without a deadlock.
    AddressOpener opener;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        opener = s.opener;
    }
    return opener ? opener(address) : openWithDesktop(address);
}

// An empty opener brings back openWithDesktop().
void setAddressOpener(AddressOpener opener) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.opener = std::move(opener);
}

// True means that xdg-open was started, not that it opened the address; a later failure is only
// logged.
bool openWithDesktop(std::string_view address) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty counts as no display.
    if (!(x11 && *x11) && !(wayland && *wayland)) {
        logInfo("app: no desktop to open " + std::string(address));
        return false;
    }
    // argv needs writable, null-terminated text, which a string_view does not promise. The address
    // goes as one argument with no shell in between, so "&" and "?" need no quoting.
    std::string argument(address);
    char program[] = "xdg-open";
    char* argv[] = {program, argument.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets an empty standard input instead of sharing ours.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself, hence strerror(rc) and not errno.
    if (rc != 0) {
        logError("app: cannot start xdg-open for " + argument + ": " + std::strerror(rc));
        return false;
    }
    logInfo("app: opening " + argument);
    // The opener may stay until the browser closes; reap it off the main thread.
    try {
        // The pid is captured by value because this function returns while the thread still waits.
        std::thread([pid] {
            int status = 0;
            // The logged number is the raw wait status: on Linux an exit code of 3 shows as 768.
            // Death by a signal counts as failure too.
            if (waitpid(pid, &status, 0) == pid &&
                !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                logError("app: xdg-open failed with status " + std::to_string(status));
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the finished opener stays a zombie until exit, which is harmless.
    }
    return true;
}

// An opener for runs without a desktop: it opens nothing, yet returns true so that callers go on
// as after a success.
bool logAddress(std::string_view address) {
    logInfo("app: would open " + std::string(address));
    return true;
}

// ---- Quitting ----------------------------------------------------------------------

void requestQuit() {
    quitFlag = true;
}
bool quitRequested() {
    return quitFlag;
}
// The flag stays set until this is called; a frame loop started before that would end without a
// single step.
void clearQuitRequest() {
    quitFlag = false;
}

// ---- Identity and pacing -----------------------------------------------------------

std::string packageId() {
    return settings().packageId;
}

void setTargetFrameRate(int framesPerSecond) {
    frameRate = framesPerSecond;
}
int targetFrameRate() {
    return frameRate;
}

// ---- The data directory ------------------------------------------------------------

std::string defaultDataDirectory() {
    constexpr const char* folder = "/shooter";
    // Relative XDG paths are to be ignored.
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // With XDG_DATA_HOME=/data the result is /data/shooter. An unset, empty or relative value
    // falls through to HOME.
    if (xdg && xdg[0] == '/') return std::string(xdg) + folder;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share" + folder;
    // Reached when HOME is of no use. getpwuid() may reuse its storage on the next call, so the
    // path is copied at once.
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir && user->pw_dir[0] == '/') {
        return std::string(user->pw_dir) + "/.local/share" + folder;
    }
    return std::string("shooter-data");  // no home at all: beside the working directory
}

std::string dataDirectory() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // An empty override means none was set. The default is worked out anew on each call and takes
    // no lock, so calling it with the mutex held is fine.
    return s.dataDirectory.empty() ? defaultDataDirectory() : s.dataDirectory;
}

void setDataDirectory(std::string path) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.dataDirectory = std::move(path);
}

bool createDataDirectory() {
    // One copy serves both checks and the messages, even if the directory is changed meanwhile.
    const std::string dir = dataDirectory();
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // The error code is tested and not the return value, which is also false when the directory
    // was there already.
    if (ec) {
        logError("app: cannot create the data directory " + dir + ": " + ec.message());
        return false;
    }
    if (!std::filesystem::is_directory(dir, ec)) {
        logError("app: the data directory " + dir + " is not a directory");
        return false;
    }
    return true;
}

// ---- Starting in a level -----------------------------------------------------------

namespace {
LevelStartHooks& levelStart() {
    static LevelStartHooks hooks;
    return hooks;
}
}  // namespace

void setLevelStartHooks(LevelStartHooks hooks) {
    levelStart() = std::move(hooks);
}

// Returns a reference to the stored hooks, so a later setLevelStartHooks() changes what its holder
// sees.
const LevelStartHooks& levelStartHooks() {
    return levelStart();
}

namespace {
BotStarter& botStarter() {
    static BotStarter s;
    return s;
}
}  // namespace

void setBotStarter(BotStarter starter) {
    botStarter() = std::move(starter);
}

// False means that no starter is installed; true says only that it was called.
bool startBot(World& world, const BotStart& start) {
    if (!botStarter()) return false;
    botStarter()(world, start);
    return true;
}

}  // namespace engine
