// The advertising service: banner, interstitial and rewarded placements with listeners,
// and consent metadata. The local service behind this header (sdk/ads) draws its ads as
// real overlays in the current world: a banner strip, a full-screen interstitial that
// can be skipped after a few seconds, and a rewarded video with a countdown that counts
// as completed only when it ran to its end. Nothing here ever blocks the game: every
// answer arrives later, through a listener, at the start of a frame.
//
//   sdk::ads::initialize(gameId, testMode, &listener);  // once per run
//   sdk::ads::load("Android_Rewarded", &listener);      // ... adLoaded
//   sdk::ads::show("Android_Rewarded", &listener);      // ... showStarted, showCompleted
//
// What each request will answer comes from engine::settings() (platform/settings.h), read
// when the request is made, so tests can drive every path:
//   "adFill"                     false: every load finds no ad (NoFill)
//   "adFailure"                  words that fail on purpose: "initialize", "load", "show",
//                                "banner", separated by commas
//   "adInitializeDelaySeconds", "adDelaySeconds" (loads), "adShowDelaySeconds"
//   "adInterstitialSeconds", "adInterstitialSkipSeconds", "adRewardedSeconds"
//   "adBannerPosition"           where the banner sits until setPosition is called
// Delays and ad lengths run in real time: ads go on while the game is paused.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sdk::ads {

// ---- Values the service reports ----------------------------------------------------

enum class BannerPosition : std::uint8_t {
    TopLeft,
    TopCenter,
    TopRight,
    BottomLeft,
    BottomCenter,
    BottomRight,
    Center,
};

enum class ShowCompletionState : std::uint8_t {
    Skipped,    // the player left before the end
    Completed,  // ran to its end
    Unknown,    // ended for another reason (the local service never reports it)
};

enum class InitializationError : std::uint8_t {
    Unknown,
    InternalError,    // the "initialize" failure of the settings
    InvalidArgument,  // an empty game id
};

enum class LoadError : std::uint8_t {
    Unknown,
    NotInitialized,   // load before initialisation completed
    InternalError,    // the "load" failure of the settings
    InvalidArgument,  // an empty placement id
    NoFill,           // "adFill" is false
};

enum class ShowError : std::uint8_t {
    NotInitialized,   // show before initialisation completed
    NotReady,         // the load the show waited for failed
    InternalError,    // the "show" failure of the settings
    InvalidArgument,  // an empty placement id
    AlreadyShowing,   // another full-screen ad is up or waiting to go up
};

const char* positionName(BannerPosition position);  // "TopCenter", ...
const char* stateName(ShowCompletionState state);   // "Skipped", "Completed", "Unknown"

// ---- Listeners ---------------------------------------------------------------------
// A listener that is destroyed before its answer arrives is simply not called: the
// base keeps a token that the service checks, so components can listen safely.
class Listener {
public:
    Listener();
    Listener(const Listener&);  // a copy gets a token of its own
    Listener& operator=(const Listener&) { return *this; }
    virtual ~Listener();
    const std::shared_ptr<Listener*>& listenerToken() const { return token_; }  // service use

private:
    std::shared_ptr<Listener*> token_;
};

class InitializationListener : public virtual Listener {
public:
    virtual void initializationCompleted() {}
    virtual void initializationFailed(InitializationError, std::string_view /*message*/) {}
};

class LoadListener : public virtual Listener {
public:
    virtual void adLoaded(std::string_view /*placementId*/) {}
    virtual void adFailedToLoad(std::string_view /*placementId*/, LoadError,
                                std::string_view /*message*/) {}
};

class ShowListener : public virtual Listener {
public:
    virtual void showFailed(std::string_view /*placementId*/, ShowError,
                            std::string_view /*message*/) {}
    virtual void showStarted(std::string_view /*placementId*/) {}
    virtual void showClicked(std::string_view /*placementId*/) {}
    virtual void showCompleted(std::string_view /*placementId*/, ShowCompletionState) {}
};

// ---- Initialisation ----------------------------------------------------------------

bool isSupported();    // the platform can show ads (always, here)
bool isInitialized();  // initialisation completed
// Starts initialisation; answers after "adInitializeDelaySeconds". A call while one is
// running joins it (its listener hears the same answer) instead of starting another;
// a call after it completed answers completed again without starting anything.
void initialize(std::string_view gameId, bool testMode, InitializationListener* listener);
bool testMode();  // as the last initialisation asked

// ---- Full-screen placements --------------------------------------------------------
// A placement id containing "reward" (any case) is a rewarded video; any other is an
// interstitial. A shown placement is used up: load it again before the next show.

// Loads after "adDelaySeconds"; fails with NoFill when "adFill" is false.
void load(std::string_view placementId, LoadListener* listener);
bool isLoaded(std::string_view placementId);
// Shows after "adShowDelaySeconds". A placement that is not loaded yet is loaded first
// (one log line says so) and shown once the load is done; a failed load fails the show.
void show(std::string_view placementId, ShowListener* listener);

// ---- Banner ------------------------------------------------------------------------

struct BannerLoadOptions {
    std::function<void()> loaded;                         // the banner is ready
    std::function<void(std::string_view message)> error;  // it could not be loaded
};

namespace banner {
void setPosition(BannerPosition position);  // where the strip sits; default "adBannerPosition"
BannerPosition position();
void load(std::string_view placementId, BannerLoadOptions options = {});
bool isLoaded();
// Shows the banner, now when it is loaded, else as soon as a load of it completes (a
// show after initialisation loads it, with one log line).
void show(std::string_view placementId);
void hide(bool destroy = false);  // hides it; destroy also forgets the loaded banner
bool isVisible();                 // the strip is on screen
}  // namespace banner

// ---- Consent metadata --------------------------------------------------------------
// Records such as category "gdpr" with "consent" = "true". The service keeps the
// latest value of every category and key, and stores them in the data directory
// (ads_metadata.txt), so consent given once holds in every later run.

struct MetaData {
    explicit MetaData(std::string category) : category(std::move(category)) {}
    void set(std::string key, std::string value);  // replaces an earlier value of the key
    std::string category;
    std::vector<std::pair<std::string, std::string>> entries;
};

void setMetaData(const MetaData& record);
std::string metaDataValue(std::string_view category, std::string_view key);  // "" if absent
bool consentGiven();  // "gdpr" and "privacy" both hold "consent" = "true"

inline constexpr const char* metaDataFileName = "ads_metadata.txt";  // in the data directory

// ---- What is on screen, for tests, tools and the demo ------------------------------

std::string showingPlacement();  // the full-screen ad up now, or ""
bool showingRewarded();          // it is a rewarded video
float showSecondsLeft();         // until it ends by itself; 0 when none is up
bool canSkip();                  // the skip (interstitial) or close (rewarded) control is up
bool skipShowing();              // as the player pressing it; false when it is not up
bool clickShowing();             // as the player tapping the ad; false when none is up
int initializationCount();       // initialisations started since the last reset

// Forgets everything a restart forgets: initialisation, placements, the banner, a
// showing ad and every pending answer (none is delivered). Stored metadata is read
// again on next use.
void resetService();

}  // namespace sdk::ads
