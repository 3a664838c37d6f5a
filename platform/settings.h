// Settings outside the code: advertising ids, the addresses the menus open, and the knobs
// of the local ad and analytics services. They come from content/settings.json, then a
// user file settings.json in the data directory overrides them key by key.
//
// A bad file never stops the game: a syntax error skips that file, a key of the wrong
// type or an unknown key is skipped; each logs an error naming the file and the key (or
// line and column) and the value from before that file stays.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// ---- The settings ------------------------------------------------------------------

// To add a setting: a field here with its default, and one line in the field table of
// engine/app/settings.cpp that gives its key in the files.
struct Settings {
    std::string advertisingGameId = "";                       // "advertisingGameId"
    bool advertisingTestMode = true;                          // "advertisingTestMode"
    std::string storeAddressPrefix = "market://details?id=";  // + packageId: our store page
    std::string packageId = "com.example.shooter";            // "packageId"
    std::string developerPage = "";                           // "developerPage", an address
    std::string privacyPage = "";                             // "privacyPage", an address
    std::string promotedGamePage = "";                        // "promotedGamePage", an address

    // The local ad and analytics services, so every path of theirs can be driven.
    bool adFill = true;                                   // "adFill": ads are available
    std::string adFailure = "";                           // "adFailure": "" or a failure to report
    float adDelaySeconds = 0.0f;                          // "adDelaySeconds": load time
    std::string analyticsDependencyStatus = "available";  // "analyticsDependencyStatus"
    float adInitializeDelaySeconds = 0.0f;   // "adInitializeDelaySeconds": initialisation time
    float adShowDelaySeconds = 0.0f;         // "adShowDelaySeconds": from show to the ad on screen
    float adInterstitialSeconds = 10.0f;     // "adInterstitialSeconds": length of an interstitial
    float adInterstitialSkipSeconds = 5.0f;  // "adInterstitialSkipSeconds": until it can be skipped
    float adRewardedSeconds = 15.0f;         // "adRewardedSeconds": length of a rewarded video
    std::string adBannerPosition = "TopCenter";         // "adBannerPosition": until one is set
    std::string analyticsStatusAfterFix = "available";  // "analyticsStatusAfterFix"
};

// ---- Loading -----------------------------------------------------------------------

// Applies one JSON file over `settings`; returns the problems found, each already logged.
// A missing file is a problem only when `required`.
std::vector<std::string> applySettingsFile(Settings& settings, const std::string& path,
                                           bool required);

// Defaults, then the content file (required), then the user file (optional).
Settings loadSettings(const std::string& contentFile, const std::string& userFile);

// ---- The active settings -----------------------------------------------------------

const Settings& settings();           // defaults until useSettings is called
void useSettings(Settings settings);  // at start, on the main thread

}  // namespace engine
