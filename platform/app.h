// Application services: opening addresses in the browser or the store, quitting, the
// package id, the frame rate cap and the directory where the player's data lives.
#pragma once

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

}  // namespace engine
