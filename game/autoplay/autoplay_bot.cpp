/*
 * Plays the game through scripted mouse and keyboard input, from the menu through level after
 * level. `onFrame` is a chain of early returns: a click in progress comes first, then recognising
 * a new scene, then waiting, then the menu or the level's panels, and fighting comes last. The
 * buttons are gathered at intervals into `buttons_`, and the menu and panel steps choose from that
 * list. Clicks and held keys share one input device, so `releaseAll` runs before a click, on a new
 * scene and at the end. Timing is counted in frames, not seconds.
 */
#include "game/autoplay/autoplay_bot.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/app.h"
#include "platform/fpskit.h"
#include "platform/log.h"
#include "platform/navigation.h"
#include "platform/physics.h"
#include "platform/reflection.h"
#include "platform/ui.h"

namespace game::autoplay {
namespace {

using engine::KeyCode;
using engine::Vector2;
using engine::Vector3;

// The default keyboard and mouse layout, as the controls screen shows it to a person.
constexpr KeyCode kForward = KeyCode::W, kBack = KeyCode::S, kLeft = KeyCode::A,
                  kRight = KeyCode::D, kReload = KeyCode::R, kGrenade = KeyCode::G,
                  kUse = KeyCode::F, kJump = KeyCode::Space, kSwitch = KeyCode::Q;

constexpr int kSettleFrames = 20;      // after a scene appears, before the first action
constexpr int kAfterClickFrames = 12;  // after a click, before the next look at the screen
constexpr int kScanFrames = 30;        // between two gatherings of the buttons
constexpr int kPathFrames = 20;        // between two path queries
constexpr int kFrozenFrames = 100;     // a still game with nothing to answer, before pausing
constexpr int kLeavingFrames = 600;    // a way out clicked, before the bot tries it again
// Heights above an enemy's origin that `canSee` tries, the chest first.
constexpr float kChestHeight = 1.1f, kHeadHeight = 1.55f;
constexpr float kStandAndShoot = 14;  // a visible enemy closer than this is fought from here
constexpr float kSightsBeyond = 5;    // an enemy farther than this is shot down the sights
constexpr int kPlayerLayer = 10;

// The line of sight starts at the camera, so the player's own layer is taken out of the mask;
// otherwise the player's body could block it.
const engine::LayerMask kSightMask{engine::kDefaultCastLayers.bits & ~(1u << kPlayerLayer)};

// Brings a difference of angles into -180 to 180, so a turn goes the short way round: 350 becomes
// -10.
float wrapDegrees(float a) {
    while (a > 180) a -= 360;
    while (a < -180) a += 360;
    return a;
}

Vector3 flat(Vector3 v) {
    return {v.x, 0, v.z};
}

// The first component of a type name on the object or below it, inactive ones too.
engine::Component* findTypeBelow(const engine::Transform& t, std::string_view type) {
    // A destroyed object is passed over together with what hangs below it.
    if (t.object().destroyed()) return nullptr;
    if (engine::Component* c = t.object().getByTypeName(type)) return c;
    for (const engine::Transform* child : t.children())
        if (engine::Component* c = findTypeBelow(*child, type)) return c;
    return nullptr;
}

engine::Component* findType(const engine::World& world, std::string_view type) {
    for (const engine::SceneObject* root : world.roots())
        if (engine::Component* c = findTypeBelow(root->transform(), type)) return c;
    return nullptr;
}

// A pop-up's close control: every listener of its click hides a panel it sits on.
bool closesItsPanel(const engine::Button& b) {
    const auto& listeners = b.onClick.persistentListeners();
    // Without this a button with no listeners would pass the loop untested and count as a close
    // control.
    if (listeners.empty()) return false;
    for (const engine::PersistentListener& l : listeners) {
        const engine::Component* c = l.target.get();
        if (!c || l.method != "Hide" || !c->typeInfo() || c->typeInfo()->name != "ActiveSwitch")
            return false;
        // The hidden object must hold the button; a button that hides some other object does not
        // close its own panel.
        if (!b.object().transform().isChildOf(c->object().transform())) return false;
    }
    return true;
}

// An object without an agent counts as hostile; one with an agent is judged against faction 1, the
// player's side here.
bool hostileToPlayer(const engine::SceneObject& o) {
    const auto* agent = o.get<fpskit::NpcAgent>();
    return !agent || fpskit::factionsHostile(1, agent->factionNum);
}

}  // namespace

void AutoplayBot::onCreate() {
    input_ = std::make_unique<engine::ScriptedInput>(object().world());
    random_.setSeed(static_cast<std::uint64_t>(seed));
    // This capacity is also the limit `play` keeps to when it collects enemies, so the list does
    // not grow during a fight.
    enemies_.reserve(128);
    path_.reserve(256);
}

void AutoplayBot::onDestroy() {
    // Keys and buttons still held would otherwise stay down with nobody left to let them go.
    if (input_) releaseAll();
}

void AutoplayBot::onFrame() {
    ++frame_;
    if (ended_) return;
    // A click takes whole frames to itself: nothing else may move the pointer or press a key
    // between its steps.
    if (click_.active) return stepClick();
    if (sceneChanged()) {
        // While the scene is unknown `nextScan_` spaces out the searches through the whole world,
        // one in 30 frames.
        if (frame_ < nextScan_) return;
        newScene();
        if (scene_ == Scene::Unknown) {
            nextScan_ = frame_ + kScanFrames;  // nothing the bot knows how to play yet
            return;
        }
    }
    if (frame_ < waitUntil_) return;
    if (frame_ >= nextScan_) {
        buttons_.gather(object().world());
        nextScan_ = frame_ + kScanFrames;
    }
    if (scene_ == Scene::Menu) {
        if (plan != static_cast<int>(Plan::Watch)) stepMenu();
        return;
    }
    // Runs under the Watch plan too, because wins and losses are counted there; that plan is kept
    // from playing by the next line.
    if (answerLevelPanels()) return;
    if (plan != static_cast<int>(Plan::Watch)) play();
}

bool AutoplayBot::sceneChanged() const {
    // A scene is recognised by one controller component. When the reference to it is empty, that
    // scene is taken to be gone and `newScene` looks again.
    return scene_ == Scene::Unknown || !sceneController_.get();
}

// Looks for a menu first, then a mission, then a bare player, and keeps what it found as the
// controller. The per-scene state is reset here, while the totals of won and lost levels carry on.
void AutoplayBot::newScene() {
    releaseAll();
    engine::World& world = object().world();
    scene_ = Scene::Unknown;
    sceneController_ = nullptr;
    if (engine::Component* menu = findType(world, "MenuManager")) {
        scene_ = Scene::Menu;
        sceneController_ = menu;
    } else if (engine::Component* level = findType(world, "GamePlayHandler")) {
        scene_ = Scene::Level;
        sceneController_ = level;
    } else if (auto* p = world.findComponent<fpskit::KitPlayer>()) {
        scene_ = Scene::Level;  // a scene with the player and no mission: just fight
        sceneController_ = p;
    }
    engine::Component* loading = findType(world, "Loadinscreeb");
    loading_ = loading ? &loading->object() : nullptr;
    player_ = nullptr;
    target_ = nullptr;
    goal_ = nullptr;
    modeChosen_ = levelChosen_ = levelEnded_ = false;
    triedPanels_ = 0;
    lastPanel_ = 0;
    // Far enough in the past that the first `nextCorner` asks for a path at once.
    pathFrame_ = -1000;
    leavingUntil_ = 0;
    leaveAttempts_ = 0;
    sceneStart_ = frame_;
    lastProgress_ = frame_;
    waitUntil_ = frame_ + kSettleFrames;
    // Makes the buttons be gathered in the first frame after the settling wait, before any step
    // looks at them.
    nextScan_ = 0;
}

// ---- The menu ----------------------------------------------------------------------

void AutoplayBot::stepMenu() {
    if (engine::SceneObject* l = loading_.get(); l && l->isRunning()) return;  // it loads
    Vector2 point;
    if (engine::Button* b = buttons_.findClickable({"AcceptPrivacy"}, point)) {
        startClick(b, point);
        return;
    }
    // The menu goes in stages, mode and then level and then start. A flag is set when the click
    // begins, not when its effect shows, so a stage is not repeated within this scene.
    if (!modeChosen_) {
        const Operation select("SelectMode", menuMode);
        if (engine::Button* b = buttons_.findClickable(select, point)) {
            modeChosen_ = true;
            // A new stage may need a panel already visited, so exploring starts afresh.
            triedPanels_ = 0;
            startClick(b, point);
        } else if (engine::Button* hidden = buttons_.findAny(select)) {
            // The button exists but cannot be clicked now: look for the panel that holds it.
            navigateTowards(hidden->object());
        }
        return;
    }
    if (!levelChosen_) {
        engine::Button* best = nullptr;
        engine::Button* anyLevel = nullptr;
        Vector2 bestPoint;
        int bestNo = -1;
        for (const auto& ref : buttons_.buttons()) {
            engine::Button* b = ref.get();
            if (!b) continue;
            engine::Component* level = b->object().getByTypeName("Level");
            engine::Value v;
            int no = 0;
            if (!level || !engine::readField(*level, "levelNo", v) || !v.toInt(no)) continue;
            // Remembers a level button even if it cannot be clicked, which tells the code below
            // that there is a panel to head for.
            anyLevel = anyLevel ? anyLevel : b;
            Vector2 p;
            if (!clickable(*b, p)) continue;
            // `menuLevel` counts from 0 and `levelNo` from 1: a `menuLevel` of 2 picks the button
            // with 3. A negative `menuLevel` takes the highest number that can be clicked.
            const bool wanted = menuLevel >= 0 ? no == menuLevel + 1 : no > bestNo;
            if (wanted) best = b, bestPoint = p, bestNo = no;
        }
        if (best) {
            levelChosen_ = true;
            triedPanels_ = 0;
            startClick(best, bestPoint);
        } else if (anyLevel) {
            navigateTowards(anyLevel->object());
        } else {
            explorePanels();
        }
        return;
    }
    // The control that shows the loading screen starts the level.
    if (engine::SceneObject* l = loading_.get())
        for (const auto& ref : buttons_.buttons())
            if (engine::Button* b = ref.get(); b && showsObject(*b, *l) && clickable(*b, point)) {
                startClick(b, point);
                return;
            }
    // No clickable button shows the loading screen yet, so another panel may hold it.
    explorePanels();
}

// Prefers a button that shows the wanted object directly and falls back to trying panels. Returns
// whether a click was started.
bool AutoplayBot::navigateTowards(const engine::SceneObject& wanted) {
    Vector2 point;
    for (const auto& ref : buttons_.buttons())
        if (engine::Button* b = ref.get(); b && showsObject(*b, wanted) && clickable(*b, point))
            return startClick(b, point);
    return explorePanels();
}

// Panels the bot has not looked at yet, forwards first: the way a person finds a screen.
bool AutoplayBot::explorePanels() {
    engine::Button* pick = nullptr;
    Vector2 pickPoint;
    int pickIndex = -1;
    bool pickForward = false;
    for (const auto& ref : buttons_.buttons()) {
        engine::Button* b = ref.get();
        if (!b) continue;
        const int i = operationArgument(*b, "ShowPanle");
        Vector2 p;
        // Visited panels are bits of `triedPanels_`, hence the limit of 32; a negative index means
        // the button opens no numbered panel.
        if (i < 0 || i >= 32 || (triedPanels_ & (1u << i)) || !clickable(*b, p)) continue;
        const bool forward = i > lastPanel_;
        // A panel after the last one beats one before it, and among equals the lower index wins.
        // After panel 3, a choice of 1, 4 and 6 gives 4; with just 1 and 2 left it gives 1.
        if (!pick || (forward && !pickForward) || (forward == pickForward && i < pickIndex))
            pick = b, pickPoint = p, pickIndex = i, pickForward = forward;
    }
    if (!pick) {
        triedPanels_ = 0;  // every way was tried: start over after a while
        waitUntil_ = frame_ + kScanFrames;
        return false;
    }
    triedPanels_ |= 1u << pickIndex;
    lastPanel_ = pickIndex;
    return startClick(pick, pickPoint);
}

// ---- The level's panels -------------------------------------------------------------

bool AutoplayBot::answerLevelPanels() {
    Vector2 point, nextPoint;
    const bool watching = plan == static_cast<int>(Plan::Watch);
    // A way out was taken: the level fades out before it reloads, with its panel still up.
    if (frame_ < leavingUntil_) return true;
    // A button for the next level is the sign of a win, as the restart button further down is the
    // sign of a loss. The win is tested first, so a panel that offers both counts as won.
    engine::Button* next = buttons_.findClickable({"NextLevel"}, nextPoint);
    if (next) {
        // The panel stays up for many frames; this flag counts the result once, until `newScene`
        // clears it.
        if (!levelEnded_) {
            levelEnded_ = true;
            ++levelsWon;
            lostInRow_ = 0;
            engine::logInfo("autoplay: level won");
            // A `levelsToEnd` of 0 or less sets no limit.
            if (levelsToEnd > 0 && levelsWon >= levelsToEnd) {
                endRun();
                return true;
            }
        }
        if (watching) return true;
        leavingUntil_ = frame_ + kLeavingFrames;
        // The menu when asked, or when the next level did not come the first time.
        if (plan == static_cast<int>(Plan::BackToMenu) || leaveAttempts_++ > 0)
            if (engine::Button* menu = buttons_.findClickable({"MainMenu"}, point))
                return startClick(menu, point);
        // Also reached when the menu was wanted but has no clickable button.
        return startClick(next, nextPoint);
    }
    if (engine::Button* restart = buttons_.findClickable({"RestartLevel"}, point)) {
        if (!levelEnded_) {
            levelEnded_ = true;
            ++levelsLost;
            ++lostInRow_;
            engine::logInfo("autoplay: level lost");
            // When watching with a limit set, a single loss ends the run. Otherwise
            // `failuresToQuit` losses in a row do, and a win in between sets that count back to 0.
            if ((watching && levelsToEnd > 0) ||
                (failuresToQuit > 0 && lostInRow_ >= failuresToQuit)) {
                endRun();
                return true;
            }
        }
        if (watching) return true;
        leavingUntil_ = frame_ + kLeavingFrames;
        // The first attempt restarts the level; if the panel is still up after the leaving wait,
        // the next one tries the main menu.
        if (leaveAttempts_++ > 0)
            if (engine::Button* menu = buttons_.findClickable({"MainMenu"}, point))
                return startClick(menu, point);
        return startClick(restart, point);
    }
    // From here on the buttons change the game, which a watching bot leaves to the person playing.
    if (watching) return false;
    // Play begins when the objective is closed; a rating request is answered by going on.
    for (const char* method : {"UpdateData", "LevelCompleted", "Resume"})
        if (engine::Button* b = buttons_.findClickable({method}, point))
            return startClick(b, point);
    // Last resort: a pop-up that can simply be closed. It comes after the named methods so that
    // these get their click first.
    for (const auto& ref : buttons_.buttons())
        if (engine::Button* b = ref.get(); b && closesItsPanel(*b) && clickable(*b, point))
            return startClick(b, point);
    // Nothing to answer, so `onFrame` may go on to fighting.
    return false;
}

void AutoplayBot::endRun() {
    releaseAll();
    // From the next frame on `onFrame` returns at once, so no more input is sent while the game
    // shuts down.
    ended_ = true;
    engine::logInfo("autoplay: done after " + std::to_string(levelsWon) + " won and " +
                    std::to_string(levelsLost) + " lost");
    engine::requestQuit();
}

// ---- Clicks and keys ------------------------------------------------------------------

bool AutoplayBot::startClick(engine::Button* button, Vector2 point) {
    if (!button) return false;
    // Fire uses the same mouse button as a click, so it has to be up before the click can press
    // it.
    releaseAll();
    click_.active = true;
    click_.point = point;
    click_.phase = 0;
    ++clicks;
    // Nothing has been pressed yet: `stepClick` does that from the next frame on.
    return true;
}

// Over three frames, as the devices report it: the pointer arrives, presses, lets go.
void AutoplayBot::stepClick() {
    // One phase per call, so the game sees the pointer arrive before the press, and the press
    // before the release.
    switch (click_.phase++) {
        case 0:
            input_->moveMouseTo(click_.point);
            break;
        case 1:
            input_->pressMouse(0);
            break;
        default:
            input_->releaseMouse(0);
            click_.active = false;
            // Gives the screen time to change; without the wait the same button could be found and
            // clicked again at once.
            waitUntil_ = frame_ + kAfterClickFrames;
            nextScan_ = waitUntil_;  // the click may have built or shown other controls
            break;
    }
}

// Sends a press or release just when the state changes, so callers can state the wanted position
// of a key in each frame.
void AutoplayBot::setKey(KeyCode key, bool down) {
    bool& held = held_[static_cast<int>(key)];
    if (held == down) return;
    held = down;
    if (down)
        input_->press(key);
    else
        input_->release(key);
}

void AutoplayBot::tapKey(KeyCode key) {
    // A key already held has to come up first, or the tap would not be a new press.
    setKey(key, false);
    input_->tap(key);
}

// Like `setKey`, remembers the state so that a repeated call sends nothing.
void AutoplayBot::setFire(bool down) {
    if (fireDown_ == down) return;
    fireDown_ = down;
    if (down)
        input_->pressMouse(0);
    else
        input_->releaseMouse(0);
}

void AutoplayBot::setAim(bool down) {
    if (aimDown_ == down) return;
    aimDown_ = down;
    if (down)
        input_->pressMouse(1);
    else
        input_->releaseMouse(1);
}

void AutoplayBot::releaseAll() {
    // Goes by the bot's own record of what is down; keys it did not press are left alone.
    for (int k = 0; k < static_cast<int>(KeyCode::Count); ++k)
        if (held_[k]) setKey(static_cast<KeyCode>(k), false);
    setFire(false);
    setAim(false);
}

// Mouse movement that turns the view towards a point: the part `gain` of the angle that
// is left, in pixels of the player's own mouse sensitivity.
void AutoplayBot::turnTowards(Vector3 point, float gain) {
    engine::SceneObject* camera = object().world().mainCameraObject();
    fpskit::KitPlayer* p = player_.get();
    if (!camera || !p) return;
    const Vector3 eye = camera->transform().position();
    const Vector3 f = camera->transform().forward();
    const Vector3 d = point - eye;
    // A point at the eye itself has no direction to turn to.
    if (d.lengthSquared() < 1e-6f) return;
    // Yaw is 0 along +z and grows towards +x, for the view and the wanted direction alike.
    const float yaw = std::atan2(f.x, f.z) * engine::kRadToDeg;
    // Rounding can push the component just past 1, where the arc sine has no value.
    const float pitch = std::asin(std::clamp(f.y, -1.0f, 1.0f)) * engine::kRadToDeg;
    const float wantYaw = std::atan2(d.x, d.z) * engine::kRadToDeg;
    const float wantPitch = std::atan2(d.y, flat(d).length()) * engine::kRadToDeg;
    // Stands in for a player without a `KitInput`: a sensitivity of 2.
    float degreesPerPixel = engine::input::kMouseAxisPerPixel * 2.0f;
    bool invert = false;
    if (auto* in = p->get<fpskit::KitInput>()) {
        degreesPerPixel = engine::input::kMouseAxisPerPixel * in->mouseSensitivity;
        invert = in->invertY;
    }
    if (auto* look = p->getInChildren<fpskit::KitLook>())
        degreesPerPixel *= look->sensitivityScale();
    // Keeps the divisions below away from zero when the sensitivity or its scale is next to
    // nothing.
    if (degreesPerPixel < 1e-4f) return;
    // With 10 degrees left, a gain of 0.6 and 0.1 degrees per pixel this moves 60 pixels. Wrapping
    // makes the turn from 170 to -170 one of 20 degrees, not -340.
    float px = wrapDegrees(wantYaw - yaw) * gain / degreesPerPixel;
    float py = (wantPitch - pitch) * gain / degreesPerPixel;
    if (invert) py = -py;
    // Limits one frame's movement, so a target behind the player is reached by several quick turns
    // instead of one jump.
    px = std::clamp(px, -400.0f, 400.0f);
    py = std::clamp(py, -400.0f, 400.0f);
    if (std::fabs(px) > 0.01f || std::fabs(py) > 0.01f) input_->moveMouseBy({px, py});
}

// Keys of the movement that head for the point's next path corner, from where the view
// looks; sideways for a while when the player has stopped getting anywhere.
void AutoplayBot::walkTowards(Vector3 point) {
    fpskit::KitPlayer* p = player_.get();
    engine::SceneObject* camera = object().world().mainCameraObject();
    if (!p || !camera) return;
    const Vector3 at = p->transform().position();
    Vector3 corner;
    if (!nextCorner(at, point, corner)) corner = point;
    Vector3 dir = flat(corner - at);
    Vector3 fwd = flat(camera->transform().forward());
    // Standing on the corner or looking straight up or down leaves no direction to normalise, so
    // the movement keys are let go.
    if (dir.lengthSquared() < 1e-4f || fwd.lengthSquared() < 1e-6f) {
        setKey(kForward, false), setKey(kBack, false), setKey(kLeft, false), setKey(kRight, false);
        return;
    }
    dir = dir.normalized();
    fwd = fwd.normalized();
    // The view's right on the ground: looking along +z gives +x.
    const Vector3 right{fwd.z, 0, -fwd.x};
    float f = Vector3::dot(dir, fwd), r = Vector3::dot(dir, right);
    // About once in 60 frames the position is compared with the one noted last time; less than
    // half a unit of movement counts as stuck.
    if (frame_ - lastProgress_ > 60) {
        if (flat(at - progressPoint_).length() < 0.5f) {  // stuck on something
            strafe_ = random_.value() < 0.5f ? -1 : 1;
            strafeUntil_ = frame_ + 40;
            if (frame_ - lastJump_ > 120) {
                tapKey(kJump);
                lastJump_ = frame_;
            }
        }
        lastProgress_ = frame_;
        progressPoint_ = at;
    }
    // Overrides the path for 40 frames: 0.5 is above the key threshold, so forward stays down
    // together with the sideways key.
    if (frame_ < strafeUntil_) r = static_cast<float>(strafe_), f = 0.5f;
    // 0.38 is about the sine of 22.5 degrees, which splits the circle into eight directions. A
    // corner 45 degrees to the right gives 0.71 both ways and presses forward and right; at 10
    // degrees the sideways part is 0.17 and forward alone is held.
    setKey(kForward, f > 0.38f);
    setKey(kBack, f < -0.38f);
    setKey(kRight, r > 0.38f);
    setKey(kLeft, r < -0.38f);
}

bool AutoplayBot::nextCorner(Vector3 from, Vector3 to, Vector3& corner) {
    // The last path is reused until it is more than 20 frames old or the goal has moved over 2
    // units, since both `play` and `walkTowards` ask in the same frame.
    if (frame_ - pathFrame_ > kPathFrames || flat(to - pathGoal_).length() > 2) {
        pathFrame_ = frame_;
        pathGoal_ = to;
        auto* nav = object().world().findSystem<engine::NavigationWorld>();
        // Without a mesh or a path the way is a straight line, so the bot still moves in scenes
        // with no navigation.
        if (!nav || !nav->hasMesh() || !nav->findPath(from, to, path_)) {
            path_.clear();
            path_.push_back(from);
            path_.push_back(to);
        }
    }
    // Index 0 is where the path began. Corners within 0.6 units count as reached and are skipped.
    for (std::size_t i = 1; i < path_.size(); ++i)
        if (flat(path_[i] - from).length() > 0.6f) {
            corner = path_[i];
            return true;
        }
    // Everything left is close by; the callers then head for the goal itself.
    return false;
}

// ---- Fighting ---------------------------------------------------------------------------

bool AutoplayBot::canSee(Vector3 eye, const engine::SceneObject& enemy, Vector3& aim) const {
    const Vector3 base = enemy.transform().position();
    for (float height : {kChestHeight, kHeadHeight}) {
        const Vector3 point = base + Vector3{0, height, 0};
        engine::CastHit hit;
        // The point is visible if nothing lies between, or if the first thing hit belongs to the
        // enemy. `aim` is written on success and otherwise left as it was.
        if (!engine::physics().castLine(eye, point, hit, kSightMask, engine::TriggerHits::Ignore) ||
            (hit.transform() && hit.transform()->isChildOf(enemy.transform()))) {
            aim = point;
            return true;
        }
    }
    return false;
}

// Stays with the current target while it lives and can be seen, so the aim does not swing between
// two enemies at similar distances.
engine::SceneObject* AutoplayBot::pickTarget(Vector3 eye) {
    Vector3 aim;
    if (engine::SceneObject* t = target_.get()) {
        auto* r = t->get<fpskit::KitDamageReceiver>();
        if (r && r->alive() && canSee(eye, *t, aim)) return t;
    }
    target_ = nullptr;
    float best = 1e30f;
    for (const auto& ref : enemies_) {
        engine::SceneObject* e = ref.get();
        if (!e) continue;
        const float d = (e->transform().position() - eye).lengthSquared();
        // The distance is tested first because `canSee` casts rays; farther enemies cost none.
        if (d < best && canSee(eye, *e, aim)) best = d, target_ = e;
    }
    return target_.get();
}

// Distance is measured on the ground, and an enemy standing at the point itself is counted too.
int AutoplayBot::enemiesNear(Vector3 point, float radius) const {
    int n = 0;
    for (const auto& ref : enemies_)
        if (engine::SceneObject* e = ref.get())
            n += flat(e->transform().position() - point).length() < radius;
    return n;
}

// Looks at root objects alone and compares squared distances, which order the same as real ones.
// Null means nothing of the wanted kind is in play.
engine::SceneObject* AutoplayBot::nearestPickup(Vector3 from, bool ammo, bool grenades) const {
    engine::SceneObject* best = nullptr;
    float bestDistance = 1e30f;
    for (engine::SceneObject* root : object().world().roots()) {
        if (!root->isRunning() || root->destroyed()) continue;
        const bool isAmmo =
            root->getByTypeName("AmmoPickup2") || root->getByTypeName("KitAmmoPickup");
        const bool isGrenade = root->getByTypeName("PickUp_Grenade") != nullptr;
        if (!((ammo && isAmmo) || (grenades && isGrenade))) continue;
        const float d = (root->transform().position() - from).lengthSquared();
        if (d < bestDistance) bestDistance = d, best = root;
    }
    return best;
}

// One frame of play: collect the enemies, look after the weapon, then either fight a visible
// target or walk to a pickup or the nearest enemy. The held keys persist between frames, so the
// branches that stand still let the movement keys go explicitly.
void AutoplayBot::play() {
    engine::World& world = object().world();
    fpskit::KitPlayer* p = player_.get();
    if (!p) player_ = p = world.findComponent<fpskit::KitPlayer>();
    engine::SceneObject* camera = world.mainCameraObject();
    if (!p || p->dead || !camera || world.time().timeScale() == 0) {
        releaseAll();
        // Frozen with no panel to answer: pause and resume, as a person would try.
        Vector2 point;
        if (p && !p->dead && world.time().timeScale() == 0 && ++frozenFrames_ > kFrozenFrames)
            if (engine::Button* pause = buttons_.findClickable({"Pause"}, point)) {
                // Starts the count again, so the next attempt waits another 100 frames.
                frozenFrames_ = 0;
                startClick(pause, point);
            }
        return;
    }
    frozenFrames_ = 0;
    const Vector3 eye = camera->transform().position();
    const Vector3 at = p->transform().position();

    enemies_.clear();
    for (engine::SceneObject* root : world.roots()) {
        if (!root->isRunning() || root->destroyed() || enemies_.size() == enemies_.capacity())
            continue;
        auto* r = root->get<fpskit::KitDamageReceiver>();
        if (r && r->alive() && hostileToPlayer(*root)) enemies_.emplace_back(root);
    }

    auto* weapons = p->getInChildren<fpskit::KitWeaponManager>();
    fpskit::KitWeapon* gun = weapons ? weapons->CurrentWeaponBehavior() : nullptr;
    fpskit::KitWeapon* thrower = weapons ? weapons->GrenadeWeapon() : nullptr;
    const int grenades = thrower ? thrower->ammo : 0;
    // Less than one full magazine in all: with 30 to a magazine, 10 loaded and 15 spare make 25,
    // which is low.
    const bool lowOnAmmo =
        gun && !gun->isGrenade && gun->bulletsLeft + gun->ammo < gun->bulletsPerMag;

    if (gun && !gun->isGrenade && gun->bulletsLeft == 0 && gun->ammo == 0 &&
        frame_ - lastSwitch_ > 90) {
        tapKey(kSwitch);  // this one is empty: the next weapon carried
        lastSwitch_ = frame_;
    }

    if (engine::SceneObject* t = pickTarget(eye)) {
        // Forgets a pickup on the way; the need is judged afresh once no enemy is in sight.
        goal_ = nullptr;
        Vector3 aim;
        // `pickTarget` returns just the object, so the visible point is worked out again here.
        canSee(eye, *t, aim);
        turnTowards(aim, 0.6f);
        const Vector3 toAim = aim - eye;
        const float distance = toAim.length();
        const float off = Vector3::angle(camera->transform().forward(), toAim);
        // Allows a miss of about 0.3 units at the target's distance: 1.7 degrees at 10 units. From
        // about 21 units on that would fall below 0.8 degrees, which is kept as the floor.
        const bool aligned = off < std::max(0.8f, std::atan2(0.3f, distance) * engine::kRadToDeg);
        // Down the sights beyond arm's length: the shots scatter far less than from the hip.
        setAim(gun && !gun->isGrenade && distance > kSightsBeyond);
        bool fire = aligned && gun && !gun->reloading && gun->bulletsLeft > 0;
        // Four frames down and four up, because a weapon that is not automatic needs a new press
        // for another shot.
        if (fire && !gun->automatic) fire = frame_ % 8 < 4;  // one pull per shot
        setFire(fire);
        if (gun && gun->bulletsLeft == 0 && gun->ammo > 0 && !gun->reloading &&
            frame_ - lastReload_ > 30) {
            // Undoes the fire state set above, so the reload does not start with the trigger held.
            setFire(false);
            tapKey(kReload);
            lastReload_ = frame_;
        }
        // The count includes the target, so 2 means one more enemy within 5 units of it. The
        // distance limits keep the throw off close and far targets, and 240 frames must pass
        // between throws.
        if (grenades > 0 && aligned && frame_ - lastThrow_ > 240 && distance > 7 && distance < 22 &&
            enemiesNear(t->transform().position(), 5) >= 2) {
            setFire(false);
            tapKey(kGrenade);
            lastThrow_ = frame_;
        }
        if (flat(t->transform().position() - at).length() > kStandAndShoot) {
            walkTowards(t->transform().position());
        } else {
            setKey(kForward, false), setKey(kBack, false), setKey(kLeft, false),
                setKey(kRight, false);
        }
        return;
    }

    setFire(false);
    setAim(false);
    // Integer half: a magazine of 30 is refilled below 15 rounds.
    if (gun && !gun->isGrenade && gun->bulletsLeft < gun->bulletsPerMag / 2 && gun->ammo > 0 &&
        !gun->reloading && frame_ - lastReload_ > 60) {
        tapKey(kReload);  // a quiet moment: fill the magazine
        lastReload_ = frame_;
    }

    // Where to go: what the player is short of, else the nearest enemy.
    engine::SceneObject* goal = goal_.get();
    if (!goal && (lowOnAmmo || (thrower && grenades == 0)))
        goal_ = goal = nearestPickup(at, lowOnAmmo, thrower && grenades == 0);
    // Must be read before the search for enemies below fills `goal`; at this point a goal can only
    // be a pickup.
    bool toPickup = goal != nullptr;
    if (!goal) {
        // None of these enemies can be seen now, so this walks towards the nearest until
        // `pickTarget` finds one in view.
        float best = 1e30f;
        for (const auto& ref : enemies_)
            if (engine::SceneObject* e = ref.get())
                if (float d = (e->transform().position() - at).lengthSquared(); d < best)
                    best = d, goal = e;
    }
    if (!goal) {
        setKey(kForward, false), setKey(kBack, false), setKey(kLeft, false), setKey(kRight, false);
        return;
    }
    const Vector3 there = goal->transform().position();
    if (toPickup && flat(there - at).length() < 1.6f) {
        // Close by and still there: look at it and use it.
        setKey(kForward, false), setKey(kBack, false), setKey(kLeft, false), setKey(kRight, false);
        turnTowards(there, 0.5f);
        // Leaves 30 frames between tries, time for the pickup to respond before the key is tapped
        // again.
        if (frame_ - lastUse_ > 30) {
            tapKey(kUse);
            lastUse_ = frame_;
        }
        return;
    }
    Vector3 corner;
    if (!nextCorner(at, there, corner)) corner = there;
    // Looks along the path at eye height, so the view stays level. The low gain turns it gently,
    // while `walkTowards` picks the keys from wherever the view points at the moment.
    turnTowards(Vector3{corner.x, eye.y, corner.z}, 0.25f);
    walkTowards(there);
}

ENGINE_COMPONENT(AutoplayBot, (engine::Component),
                 (plan, levelsToEnd, seed, menuMode, menuLevel, failuresToQuit, levelsWon,
                  levelsLost, clicks))

}  // namespace game::autoplay
