// The local ad service: requests are queued with their delays and answered at the start
// of a later frame by a world system, so no answer ever arrives inside the call that
// asked for it. What each request will answer is decided from the settings when it is
// made.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ads.h"
#include "platform/app.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "platform/settings.h"
#include "sdk/ads/ad_overlay.h"

namespace sdk::ads {

// ---- Listener tokens -----------------------------------------------------------------

Listener::Listener() : token_(std::make_shared<Listener*>(this)) {}
// A copy gets a token of its own that points at the copy. Sharing the original's token would keep
// it alive after the original was destroyed, and a queued answer would then reach a dead object.
Listener::Listener(const Listener&) : token_(std::make_shared<Listener*>(this)) {}
// Destroying token_ is all the cleanup needed: the weak tokens held by queued answers then fail to
// lock, and those answers skip their callbacks.
Listener::~Listener() = default;

namespace {

using Token = std::weak_ptr<Listener*>;

// A null listener becomes an empty token that cannot be locked, so a request without a listener
// takes the same path as any other and its callbacks are simply skipped.
Token tokenOf(Listener* l) {
    return l ? Token(l->listenerToken()) : Token();
}

// The listener behind a token, or null once it has been destroyed.
template <class L>
L* resolve(const Token& token) {
    // The cast also yields null when the object is not an L, so callers test one pointer for both
    // cases. The lock keeps the token alive, not the listener, so use the result at once and do
    // not store it.
    auto alive = token.lock();
    return alive && *alive ? dynamic_cast<L*>(*alive) : nullptr;
}

// The casts matter: std::tolower is undefined for a negative char, which a non-ASCII byte can be
// where char is signed.
bool sameLetters(char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
}

// The word may stand anywhere and in any case: "level_Reward_2" and "REWARDED" count as rewarded,
// "level_end" does not. The answer picks the ad's length and whether it can be closed from the
// start.
bool isRewardedPlacement(std::string_view id) {
    constexpr std::string_view word = "reward";
    return std::search(id.begin(), id.end(), word.begin(), word.end(), sameLetters) != id.end();
}

// ---- What the settings ask of the service --------------------------------------------

struct Config {
    bool fill = true;
    // These stay false unless the adFailure setting names them; currentConfig overwrites the other
    // members from the settings.
    bool failInitialize = false, failLoad = false, failShow = false, failBanner = false;
    float initializeDelay = 0, loadDelay = 0, showDelay = 0;
    float interstitialLength = 10, skipAfter = 5, rewardedLength = 15;
};

// The adFailure text last complained about. The settings are read again for new requests, so
// without this memory the same mistake would be logged each time.
std::string& lastReportedFailure() {
    static std::string reported;
    return reported;
}

// Takes a fresh snapshot of the settings, so a change affects requests made afterwards and not
// those already queued. Negative times become 0, and so does NaN, because std::max returns its
// first argument when the comparison is false.
Config currentConfig() {
    const engine::Settings& s = engine::settings();
    Config c;
    c.fill = s.adFill;
    c.initializeDelay = std::max(0.0f, s.adInitializeDelaySeconds);
    c.loadDelay = std::max(0.0f, s.adDelaySeconds);
    c.showDelay = std::max(0.0f, s.adShowDelaySeconds);
    c.interstitialLength = std::max(0.0f, s.adInterstitialSeconds);
    c.skipAfter = std::max(0.0f, s.adInterstitialSkipSeconds);
    c.rewardedLength = std::max(0.0f, s.adRewardedSeconds);
    // "adFailure": words among initialize, load, show and banner, separated by commas.
    std::string_view rest = s.adFailure;
    std::string unknown;
    // Each turn cuts off the text before the next comma. With "load, show" the first word is
    // "load" and rest becomes " show"; the second turn finds no comma, takes all of it, trims it
    // to "show" and empties rest, which ends the loop. Empty words are ignored.
    while (!rest.empty()) {
        std::size_t end = rest.find(',');
        std::string_view word = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
        while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
        if (word == "initialize")
            c.failInitialize = true;
        else if (word == "load")
            c.failLoad = true;
        else if (word == "show")
            c.failShow = true;
        else if (word == "banner")
            c.failBanner = true;
        else if (!word.empty())
            unknown = word;
    }
    // If several words are unknown, the last one is reported. Another log line appears only once
    // the setting's text has changed.
    if (!unknown.empty() && lastReportedFailure() != s.adFailure) {
        lastReportedFailure() = s.adFailure;
        engine::logError("ads: unknown failure \"" + unknown +
                         "\" in adFailure; known are initialize, load, show and banner");
    }
    return c;
}

// The name must match positionName exactly, including case. The loop runs from 0 up to Center, so
// a position numbered after Center would not be found.
BannerPosition positionFromSettings() {
    const std::string& name = engine::settings().adBannerPosition;
    for (int i = 0; i <= static_cast<int>(BannerPosition::Center); ++i) {
        auto p = static_cast<BannerPosition>(i);
        if (name == positionName(p)) return p;
    }
    // The setting is read whenever the position is needed, so a bad name is logged when it first
    // turns up and not on each read.
    static std::string reported;
    if (reported != name) {
        reported = name;
        engine::logError("ads: unknown banner position \"" + name +
                         "\" in adBannerPosition; using TopCenter");
    }
    return BannerPosition::TopCenter;
}

// ---- The service's state ---------------------------------------------------------------

enum class Phase : std::uint8_t {
    // The one phase in which show() accepts a request. From here a show goes to WaitingLoad, or
    // straight to Starting if its placement is loaded, then to Up and back to Idle; a failure on
    // the way also returns to Idle.
    Idle,
    WaitingLoad,  // the placement loads first
    Starting,     // the show delay runs
    Up,           // on screen
};

// loaded and loading may both be true: loading a placement again leaves its present ad usable, and
// it stays so even if the new load fails.
struct Placement {
    bool loaded = false;
    bool loading = false;
    bool loadSucceeds = false;   // the answer of the running load
    std::vector<Token> waiters;  // load listeners of the running load
};

// The single full-screen show in progress. Lengths, delays and the planned failure are copied in
// by show(), so later changes of the settings do not touch it. Assigning FullScreen{} is how it
// returns to Idle.
struct FullScreen {
    Phase phase = Phase::Idle;
    std::string placement;
    bool rewarded = false;
    Token listener;
    float length = 0, skipAfter = 0, showDelay = 0;
    bool failShow = false;
    double elapsed = 0;
    // Set by skipShowing and acted on in advance, so the ad does not end inside the call that
    // skips it.
    bool skipRequested = false;
};

// One queued answer. due is a moment on the service's clock, not a delay.
struct Timed {
    double due;
    std::uint64_t order;
    std::function<void()> run;
};

// All state of the service sits in this one object, so resetService can start over with a single
// assignment that drops the queued answers too. The object itself stays in place, so references to
// it remain valid across a reset.
struct Service {
    double clock = 0;  // real seconds of frames seen
    std::uint64_t nextOrder = 0;
    std::vector<Timed> timed;
    std::vector<Timed> running;  // reused: the items of this frame

    bool initialized = false, initializing = false, testMode = false;
    // Counts the initializations actually begun; calls that join a running one or come after
    // success do not add to it.
    int initializations = 0;
    std::vector<Token> initListeners;

    // std::less<> lets isLoaded search with a string_view without building a std::string.
    std::map<std::string, Placement, std::less<>> placements;
    FullScreen show;

    BannerPosition bannerPosition = BannerPosition::TopCenter;
    // Until setPosition is called the position follows the settings; afterwards the one given in
    // code wins.
    bool bannerPositionSet = false;
    // Independent flags: bannerWanted records the last show or hide, the other two record the
    // load. The banner is drawn when it is both wanted and loaded, whichever came first.
    bool bannerLoaded = false, bannerLoading = false, bannerWanted = false;
    std::string bannerPlacement;

    bool metaLoaded = false;
    struct Entry {
        std::string category, key, value;
    };
    // Searched in order, so the first entry matching a category and key decides. setMetaData
    // updates a match instead of adding a second one.
    std::vector<Entry> meta;

    AdOverlay overlay;
};

Service& service() {
    static Service s;
    return s;
}

void advance(engine::World& world, double dt);

// Runs the service's part of every frame: answers that fell due, the ad on screen.
class AdFrames final : public engine::WorldSystem {
public:
    int order() const override { return -850; }  // after the UI has routed this frame's taps
    void beginFrame(engine::World& world) override {
        // The clock moves only here, so delays stand still while no world is running frames.
        advance(world, world.time().realDeltaTime());
    }
};

// Asked for again whenever work is queued, because the current world may not be the one that was
// there last time. Without a world the work just stays in the queue.
void ensureFrames() {
    if (engine::hasWorld()) engine::world().system<AdFrames>();
}

// At clock 2.0 a delay of 0.5 falls due at 2.5. A delay of 0 is due at once but still waits for
// advance to run it. fn outlives the caller, so it must capture values and tokens, not references
// to locals or listener pointers.
void after(double seconds, std::function<void()> fn) {
    Service& s = service();
    s.timed.push_back({s.clock + std::max(0.0, seconds), s.nextOrder++, std::move(fn)});
    ensureFrames();
}

// ---- Banner on screen --------------------------------------------------------------------

BannerPosition currentBannerPosition() {
    Service& s = service();
    return s.bannerPositionSet ? s.bannerPosition : positionFromSettings();
}

// Without a world nothing is drawn; advance puts up a wanted and loaded banner once frames run.
void putBannerUp() {
    Service& s = service();
    if (!engine::hasWorld()) return;
    s.overlay.showBanner(engine::world(), currentBannerPosition(), s.bannerPlacement, s.testMode);
}

// The outcome is settled here and carried in error, where an empty string means success. A forced
// failure takes precedence over missing fill.
void loadBanner(const std::string& placement, BannerLoadOptions options, const Config& c) {
    Service& s = service();
    s.bannerLoading = true;
    s.bannerPlacement = placement;
    std::string error;
    if (c.failBanner)
        error = "The ad service failed to load the banner " + placement;
    else if (!c.fill)
        error = "No fill for placement " + placement;
    after(c.loadDelay, [options = std::move(options), error] {
        Service& s = service();
        // Cleared before the callbacks, so that one of them may ask for a banner again and have a
        // new load begin.
        s.bannerLoading = false;
        if (!error.empty()) {
            if (options.error) options.error(error);
            // bannerWanted is left as it was. Nothing retries by itself; a later show() starts
            // another load.
            return;
        }
        s.bannerLoaded = true;
        if (options.loaded) options.loaded();
        // Tested after the callback, which may itself have shown or hidden the banner.
        if (s.bannerWanted && !s.overlay.bannerUp()) putBannerUp();
    });
}

// ---- Full-screen ads ---------------------------------------------------------------------

void failShow(const Token& listener, const std::string& placement, ShowError error,
              const std::string& message) {
    // Reports a refused request without touching s.show, so an ad that is already in progress
    // carries on.
    after(0, [listener, placement, error, message] {
        if (auto* l = resolve<ShowListener>(listener)) l->showFailed(placement, error, message);
    });
}

void endShow(ShowCompletionState state) {
    Service& s = service();
    // The show is moved out and the service is Idle before the listener hears of it, so
    // showCompleted may call show() for the next ad without being told that another is showing.
    FullScreen ended = std::move(s.show);
    s.show = FullScreen{};
    s.overlay.closeFullScreen();
    if (auto* l = resolve<ShowListener>(ended.listener)) l->showCompleted(ended.placement, state);
}

// Expects s.show to be filled in and its placement loaded. Both show() and a finished load come
// through here.
void startShowing() {
    Service& s = service();
    s.show.phase = Phase::Starting;
    after(s.show.showDelay, [] {
        Service& s = service();
        // A reset made by a listener does not recall the answers already taken out for this frame.
        // They still run, find the phase Idle and must do nothing.
        if (s.show.phase != Phase::Starting) return;
        // This comes before loaded is cleared, so a failed show does not use up the ad and the
        // placement can be shown again without a new load.
        if (s.show.failShow) {
            FullScreen failed = std::move(s.show);
            s.show = FullScreen{};
            if (auto* l = resolve<ShowListener>(failed.listener))
                l->showFailed(failed.placement, ShowError::InternalError,
                              "The ad service failed to show " + failed.placement);
            return;
        }
        s.placements[s.show.placement].loaded = false;  // a shown ad is used up
        s.show.phase = Phase::Up;
        s.show.elapsed = 0;
        // Without a world the ad still counts as up, and advance opens its canvas on the next
        // frame.
        if (engine::hasWorld())
            s.overlay.openFullScreen(engine::world(), s.show.placement, s.show.rewarded, s.testMode,
                                     consentGiven());
        // Called last, so the listener already sees the ad as up and may query or skip it.
        if (auto* l = resolve<ShowListener>(s.show.listener)) l->showStarted(s.show.placement);
    });
}

// Callers check that no load of this placement is running, which keeps it to one pending answer.
// What that answer will be is fixed here.
void beginLoad(const std::string& placement, const Config& c) {
    Service& s = service();
    Placement& p = s.placements[placement];
    p.loading = true;
    p.loadSucceeds = c.fill && !c.failLoad;
    // Filled in even when the load will succeed; both values are used only when it fails. A forced
    // failure outranks missing fill.
    const LoadError error = c.failLoad ? LoadError::InternalError : LoadError::NoFill;
    const std::string message = c.failLoad ? "The ad service failed to load " + placement
                                           : "No fill for placement " + placement;
    after(c.loadDelay, [placement, error, message] {
        Service& s = service();
        auto it = s.placements.find(placement);
        // The entry is gone if an earlier answer in the same frame reset the service.
        if (it == s.placements.end()) return;
        Placement& p = it->second;
        const bool ok = p.loadSucceeds;
        p.loading = false;
        if (ok) p.loaded = true;
        // Moved out before anyone is called: a listener may load the same placement again, which
        // adds to p.waiters and would upset a loop over it. As loading is already false, that call
        // starts a new load.
        std::vector<Token> waiters = std::move(p.waiters);
        p.waiters.clear();
        for (const Token& w : waiters) {
            if (auto* l = resolve<LoadListener>(w)) {
                if (ok)
                    l->adLoaded(placement);
                else
                    l->adFailedToLoad(placement, error, message);
            }
        }
        // Load listeners hear first, then the show that was waiting. The name is compared because
        // another placement's load can finish while this show waits.
        if (s.show.phase == Phase::WaitingLoad && s.show.placement == placement) {
            if (ok) {
                startShowing();
            } else {
                // The show listener gets NotReady with the load's own message, and the service is
                // Idle again by then.
                FullScreen failed = std::move(s.show);
                s.show = FullScreen{};
                if (auto* l = resolve<ShowListener>(failed.listener))
                    l->showFailed(placement, ShowError::NotReady, message);
            }
        }
    });
}

// The order matters. The ad on screen ages before answers run, so one that starts this frame
// begins at 0 and is not charged for the frame before it. Drawing comes last and shows the state
// the answers left.
void advance(engine::World& world, double dt) {
    Service& s = service();
    s.clock += dt;

    // An ad already up runs on; it ends by itself at its length.
    if (s.show.phase == Phase::Up) {
        s.show.elapsed += dt;
        // Tested before the length, so a skip asked for just before the end still reports Skipped.
        // The small tolerance below absorbs rounding: a hundred steps of 0.1 add up to slightly
        // under 10 and would otherwise cost one more frame.
        if (s.show.skipRequested)
            endShow(ShowCompletionState::Skipped);
        else if (s.show.elapsed + 1e-6 >= s.show.length)
            endShow(ShowCompletionState::Completed);
    }

    if (!s.timed.empty()) {
        auto notDue = [&](const Timed& t) { return t.due > s.clock + 1e-9; };
        // Items not yet due move to the front and due ones to the back, both still in the order
        // they were queued.
        auto split = std::stable_partition(s.timed.begin(), s.timed.end(), notDue);
        // Taken out of the service while they run: an answer may queue more, or reset it.
        std::vector<Timed> running;
        running.swap(s.running);
        running.assign(std::make_move_iterator(split), std::make_move_iterator(s.timed.end()));
        // The due items leave the queue before any of them runs. Whatever an answer queues now,
        // even with delay 0, therefore waits for a later frame, and answers that keep queuing more
        // cannot hold up this one.
        s.timed.erase(split, s.timed.end());
        // After a long frame several items may be due: one due at 2.5 runs before one due at 2.9
        // even if it was queued later. Equal times keep their queue order.
        std::stable_sort(running.begin(), running.end(),
                         [](const Timed& a, const Timed& b) { return a.due < b.due; });
        for (Timed& t : running) {
            // Guarded one by one, so an exception from one answer does not stop the others due
            // this frame.
            try {
                t.run();
            } catch (const std::exception& e) {
                engine::logError(std::string("ads: a listener failed: ") + e.what());
            } catch (...) {
                engine::logError("ads: a listener failed");
            }
        }
        running.clear();
        service().running.swap(running);  // keeps the capacity for the next frame
    }

    // The overlay of a world that was replaced is gone: draw it again in this one.
    if (s.show.phase == Phase::Up) {
        if (!s.overlay.fullScreenUp())
            s.overlay.openFullScreen(world, s.show.placement, s.show.rewarded, s.testMode,
                                     consentGiven());
        s.overlay.updateFullScreen(static_cast<float>(s.show.elapsed), s.show.length,
                                   s.show.skipAfter);
    }
    if (s.bannerWanted && s.bannerLoaded && !s.overlay.bannerUp())
        s.overlay.showBanner(world, currentBannerPosition(), s.bannerPlacement, s.testMode);
}

// ---- Metadata on disk --------------------------------------------------------------------

std::string metaDataPath() {
    return engine::dataDirectory() + "/" + metaDataFileName;
}

// One record a line, tab-separated; tabs and line breaks inside values become spaces.
std::string clean(std::string_view text) {
    // The length stays the same: "a", tab, "b" becomes "a b". A tab left in a category or key
    // would shift the fields when the line is read back, and a line break would split the record.
    std::string out(text);
    for (char& ch : out)
        if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
    return out;
}

void ensureMetaData() {
    Service& s = service();
    if (s.metaLoaded) return;
    // Set before reading, so a missing file counts as no metadata and is not tried again on later
    // calls.
    s.metaLoaded = true;
    std::ifstream in(metaDataPath());
    std::string line;
    while (std::getline(in, line)) {
        // The first two tabs split the line and the value takes the rest. For gdpr, consent and
        // true the tabs are at 4 and 12, giving substr(0, 4), substr(5, 7) and substr(13). A line
        // with fewer than two tabs is skipped.
        std::size_t a = line.find('\t');
        std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos) continue;
        s.meta.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
}

// Writes all entries to a second file and then renames it over the real one. If any step fails,
// the values in memory still hold for this run.
void storeMetaData() {
    Service& s = service();
    const std::string path = metaDataPath();
    const std::string temporary = path + ".new";
    std::error_code ec;
    // The result is not looked at: if the directory cannot be made, opening the file fails and is
    // reported below.
    std::filesystem::create_directories(engine::dataDirectory(), ec);
    {
        // The inner block closes the stream before the rename, since some platforms refuse to
        // rename an open file.
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& e : s.meta) out << e.category << '\t' << e.key << '\t' << e.value << '\n';
        // Pushes the buffered text out now, so that a full disk shows up in the check that
        // follows. The same check catches a file that could not be opened.
        out.flush();
        if (!out) {
            engine::logError("ads: cannot store the consent metadata in " + path +
                             "; it holds for this run only");
            std::filesystem::remove(temporary, ec);
            return;
        }
    }
    // A rename replaces the file whole, so a kill midway leaves the old one.
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        engine::logError("ads: cannot store the consent metadata in " + path + ": " + ec.message() +
                         "; it holds for this run only");
        std::filesystem::remove(temporary, ec);
    }
}

}  // namespace

// ---- Names ---------------------------------------------------------------------------------

const char* positionName(BannerPosition position) {
    switch (position) {
        case BannerPosition::TopLeft:
            return "TopLeft";
        case BannerPosition::TopCenter:
            return "TopCenter";
        case BannerPosition::TopRight:
            return "TopRight";
        case BannerPosition::BottomLeft:
            return "BottomLeft";
        case BannerPosition::BottomCenter:
            return "BottomCenter";
        case BannerPosition::BottomRight:
            return "BottomRight";
        case BannerPosition::Center:
            return "Center";
    }
    // Reached only for a value that is not one of the enumerators.
    return "TopCenter";
}

const char* stateName(ShowCompletionState state) {
    switch (state) {
        case ShowCompletionState::Skipped:
            return "Skipped";
        case ShowCompletionState::Completed:
            return "Completed";
        case ShowCompletionState::Unknown:
            return "Unknown";
    }
    return "Unknown";
}

// ---- Initialisation ------------------------------------------------------------------------

bool isSupported() {
    return true;
}

bool isInitialized() {
    return service().initialized;
}

bool testMode() {
    return service().testMode;
}

void initialize(std::string_view gameId, bool testMode, InitializationListener* listener) {
    Service& s = service();
    Token token = tokenOf(listener);
    // The answer is queued here too, so callers can rely on never being called back from inside
    // initialize. The game id and test mode of such a late call are ignored.
    if (s.initialized) {
        after(0, [token] {
            if (auto* l = resolve<InitializationListener>(token)) l->initializationCompleted();
        });
        return;
    }
    s.initListeners.push_back(token);
    // The listener is already on the list and gets the running one's answer; this call's game id
    // and test mode have no effect.
    if (s.initializing) return;  // joins the running one
    s.initializing = true;
    s.testMode = testMode;
    ++s.initializations;

    const Config c = currentConfig();
    InitializationError error = InitializationError::Unknown;
    std::string message;
    // An empty message stands for success in the answer below, so each failure must set one.
    if (gameId.empty()) {
        error = InitializationError::InvalidArgument;
        message = "The game id is empty";
    } else if (c.failInitialize) {
        error = InitializationError::InternalError;
        message = "The ad service failed to initialize";
    }
    after(c.initializeDelay, [error, message] {
        Service& s = service();
        const bool ok = message.empty();
        s.initializing = false;
        // After a failure both flags are false, so initialize can be called again.
        s.initialized = ok;
        // Taken off the service first, so a listener that calls initialize from its callback joins
        // a new list, not the one being walked.
        std::vector<Token> listeners = std::move(s.initListeners);
        s.initListeners.clear();
        for (const Token& t : listeners) {
            if (auto* l = resolve<InitializationListener>(t)) {
                if (ok)
                    l->initializationCompleted();
                else
                    l->initializationFailed(error, message);
            }
        }
        // A banner asked for before the service was up loads now, unless a listener
        // already asked for it.
        if (ok && s.bannerWanted && !s.bannerLoaded && !s.bannerLoading) {
            engine::logInfo("ads: banner " + s.bannerPlacement +
                            " is not loaded; loading it before the show");
            // Empty options mean that nobody is told of the result. The settings are read again
            // because they may have changed during the delay.
            loadBanner(s.bannerPlacement, {}, currentConfig());
        }
    });
}

// ---- Full-screen placements ----------------------------------------------------------------

void load(std::string_view placementId, LoadListener* listener) {
    Service& s = service();
    Token token = tokenOf(listener);
    std::string placement(placementId);
    // Refusals are queued like any other answer, so a listener is never called from inside load.
    // The inner lambda copies everything, as these locals are gone when it runs.
    auto fail = [&](LoadError error, std::string message) {
        after(0, [token, placement, error, message] {
            if (auto* l = resolve<LoadListener>(token))
                l->adFailedToLoad(placement, error, message);
        });
    };
    if (placement.empty()) return fail(LoadError::InvalidArgument, "The placement id is empty");
    if (!s.initialized) return fail(LoadError::NotInitialized, "The ad service is not initialized");
    Placement& p = s.placements[placement];
    // Added before the load begins. Calls made while a load is running share its single answer,
    // and each of them is notified.
    p.waiters.push_back(token);
    if (!p.loading) beginLoad(placement, currentConfig());
}

bool isLoaded(std::string_view placementId) {
    Service& s = service();
    auto it = s.placements.find(placementId);
    return it != s.placements.end() && it->second.loaded;
}

void show(std::string_view placementId, ShowListener* listener) {
    Service& s = service();
    Token token = tokenOf(listener);
    std::string placement(placementId);
    if (placement.empty())
        return failShow(token, placement, ShowError::InvalidArgument, "The placement id is empty");
    if (!s.initialized)
        return failShow(token, placement, ShowError::NotInitialized,
                        "The ad service is not initialized");
    // One show at a time: a request that is still loading or waiting out its delay blocks others
    // just as an ad on screen does.
    if (s.show.phase != Phase::Idle)
        return failShow(token, placement, ShowError::AlreadyShowing,
                        "Another ad is showing: " + s.show.placement);

    const Config c = currentConfig();
    s.show = FullScreen{};
    s.show.placement = placement;
    s.show.rewarded = isRewardedPlacement(placement);
    s.show.listener = token;
    s.show.length = s.show.rewarded ? c.rewardedLength : c.interstitialLength;
    s.show.skipAfter = c.skipAfter;
    s.show.showDelay = c.showDelay;
    s.show.failShow = c.failShow;

    Placement& p = s.placements[placement];
    if (p.loaded) return startShowing();
    // Set before beginLoad, whose answer looks for this phase to carry the show on. The show does
    // not join the waiters; the load's answer finds it through s.show.
    s.show.phase = Phase::WaitingLoad;
    if (p.loading) {
        engine::logInfo("ads: " + placement + " is still loading; it shows once loaded");
    } else {
        engine::logInfo("ads: " + placement + " is not loaded; loading it before the show");
        beginLoad(placement, c);
    }
}

// ---- Banner --------------------------------------------------------------------------------

namespace banner {

void setPosition(BannerPosition position) {
    Service& s = service();
    s.bannerPosition = position;
    s.bannerPositionSet = true;
    if (s.overlay.bannerUp()) putBannerUp();  // moves it
}

BannerPosition position() {
    return currentBannerPosition();
}

void load(std::string_view placementId, BannerLoadOptions options) {
    Service& s = service();
    // A refusal changes none of the banner's state, so one that is already up stays up.
    if (placementId.empty() || !s.initialized) {
        std::string message =
            placementId.empty() ? "The placement id is empty" : "The ad service is not initialized";
        after(0, [options = std::move(options), message] {
            if (options.error) options.error(message);
        });
        return;
    }
    loadBanner(std::string(placementId), std::move(options), currentConfig());
}

bool isLoaded() {
    return service().bannerLoaded;
}

void show(std::string_view placementId) {
    Service& s = service();
    s.bannerWanted = true;
    if (s.bannerPlacement != placementId) {
        s.bannerPlacement = std::string(placementId);
        if (s.overlay.bannerUp()) putBannerUp();
    }
    if (s.bannerLoaded) {
        if (!s.overlay.bannerUp()) putBannerUp();
        return;
    }
    // If the service is not up yet, bannerWanted is enough: the end of initialization starts the
    // load. If a load is already running, its answer puts the banner up.
    if (s.initialized && !s.bannerLoading) {
        engine::logInfo("ads: banner " + s.bannerPlacement +
                        " is not loaded; loading it before the show");
        loadBanner(s.bannerPlacement, {}, currentConfig());
    }
    ensureFrames();
}

// Without destroy the banner stays loaded and the next show() brings it back at once. A load still
// running goes on, but it finds the banner unwanted and does not draw it.
void hide(bool destroy) {
    Service& s = service();
    s.bannerWanted = false;
    s.overlay.hideBanner();
    if (destroy) s.bannerLoaded = false;
}

bool isVisible() {
    return service().overlay.bannerUp();
}

}  // namespace banner

// ---- Consent metadata ----------------------------------------------------------------------

void MetaData::set(std::string key, std::string value) {
    // Setting a key again replaces its value in place, so a key set this way appears once and
    // keeps its first position.
    for (auto& e : entries) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    entries.emplace_back(std::move(key), std::move(value));
}

void setMetaData(const MetaData& record) {
    // The stored entries must be read first, because storeMetaData rewrites the whole file from
    // memory and would otherwise drop them.
    ensureMetaData();
    Service& s = service();
    const std::string category = clean(record.category);
    for (const auto& [rawKey, rawValue] : record.entries) {
        // Cleaned before the search, because the stored keys are cleaned too; a raw key with a tab
        // would miss its own entry and be added again.
        const std::string key = clean(rawKey), value = clean(rawValue);
        auto it = std::find_if(s.meta.begin(), s.meta.end(), [&](const Service::Entry& e) {
            return e.category == category && e.key == key;
        });
        if (it != s.meta.end())
            it->value = value;
        else
            s.meta.push_back({category, key, value});
    }
    storeMetaData();
}

std::string metaDataValue(std::string_view category, std::string_view key) {
    ensureMetaData();
    for (const auto& e : service().meta)
        if (e.category == category && e.key == key) return e.value;
    // A missing entry and one stored with an empty value look the same to the caller.
    return {};
}

// Both records must hold exactly "true". A missing one, or "True", counts as no consent.
bool consentGiven() {
    return metaDataValue("gdpr", "consent") == "true" &&
           metaDataValue("privacy", "consent") == "true";
}

// ---- What is on screen -----------------------------------------------------------------------

std::string showingPlacement() {
    const Service& s = service();
    return s.show.phase == Phase::Up ? s.show.placement : std::string();
}

bool showingRewarded() {
    const Service& s = service();
    return s.show.phase == Phase::Up && s.show.rewarded;
}

// A 10 second ad that has run for 3.2 gives 6.8. It is 0 when nothing is up, and also when the
// last frame ran past the end.
float showSecondsLeft() {
    const Service& s = service();
    if (s.show.phase != Phase::Up) return 0;
    return std::max(0.0f, s.show.length - static_cast<float>(s.show.elapsed));
}

bool canSkip() {
    const Service& s = service();
    if (s.show.phase != Phase::Up) return false;
    // A rewarded ad can be closed at any time, and closing it reports Skipped. Others wait for
    // skipAfter: with 5 seconds, 4.99995 already passes thanks to the tolerance.
    return s.show.rewarded || s.show.elapsed + 1e-4 >= s.show.skipAfter;
}

bool skipShowing() {
    if (!canSkip()) return false;
    service().show.skipRequested = true;  // ends at the start of the next frame
    return true;
}

bool clickShowing() {
    Service& s = service();
    if (s.show.phase != Phase::Up) return false;
    // Token and name are copied because the ad may have ended, and s.show been cleared, by the
    // time this runs.
    after(0, [token = s.show.listener, placement = s.show.placement] {
        if (auto* l = resolve<ShowListener>(token)) l->showClicked(placement);
    });
    return true;
}

int initializationCount() {
    return service().initializations;
}

void resetService() {
    Service& s = service();
    // The canvases are taken down first, while the overlay still holds its handles to them; the
    // assignment below replaces those handles. No listener is told that its request was dropped.
    s.overlay.closeFullScreen();
    s.overlay.hideBanner();
    s = Service{};
    lastReportedFailure().clear();
}

}  // namespace sdk::ads
