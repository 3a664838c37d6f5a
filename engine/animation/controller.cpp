// Animation controllers: the JSON definition, the state machine with parameters,
// cross-fades and state callbacks, the simple clip player and the animation server.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "engine/core/json_reader.h"

#include "engine/core/guarded_call.h"
#include "platform/animation.h"
#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

namespace engine {

using nlohmann::json;

// ---- Definition ----------------------------------------------------------------------

struct ControllerAsset::Data {
    // Used twice: in the definition it holds the default, and in `Runtime::values` a copy of it
    // holds the live value.
    struct Parameter {
        std::string name;
        ParameterKind kind = ParameterKind::Float;
        float number = 0;   // float and int values
        bool flag = false;  // bool and trigger values
    };
    enum class Op { Equals, NotEquals, Greater, Less, True, False };
    struct Condition {
        // An index into `parameters`, resolved from the name while parsing, so that testing a
        // condition needs no text lookup.
        int parameter = -1;
        Op op = Op::True;
        float value = 0;
    };
    struct Transition {
        int from = -1;  // -1: any state
        int to = 0;
        float duration = 0;  // seconds of cross-fade
        bool hasExitTime = false;
        float exitTime = 0;   // normalised
        float offset = 0;     // normalised start time in the target
        bool toSelf = false;  // an any-state transition may restart the current state
        std::vector<Condition> conditions;
    };
    struct State {
        std::string name;
        AnimationClip clip;
        // Seconds. A state without a clip keeps 1 unless the file says otherwise.
        float length = 1;
        float speed = 1;
        bool loop = true;
    };
    std::string path;
    std::vector<Parameter> parameters;
    std::vector<State> states;
    std::vector<Transition> transitions;
    int defaultState = 0;
    std::shared_ptr<const SkeletalModel> model;  // of the states' clips
    // One flag per skeleton bone, or empty when no state has a clip.
    std::vector<bool> animatedBones;             // bones some clip moves

    // Returns the position in `states`, or -1. Transitions and the runtime store these positions,
    // so the list must not be reordered once it is parsed.
    int findState(std::string_view n) const {
        for (std::size_t i = 0; i < states.size(); ++i)
            if (states[i].name == n) return static_cast<int>(i);
        return -1;
    }
    int findParameter(std::string_view n) const {
        for (std::size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i].name == n) return static_cast<int>(i);
        return -1;
    }
};

const std::string& ControllerAsset::path() const {
    static const std::string empty;
    return data_ ? data_->path : empty;
}

namespace {

using Data = ControllerAsset::Data;

// Not derived from std::exception, so it needs the catch clause of its own in
// `controllerFromText`.
struct ParseError {
    std::string where, what;  // a JSON path ("" for the document) and the fault
};

[[noreturn]] void fault(const std::string& where, const std::string& what) {
    throw ParseError{where, what};
}

std::string member(const std::string& where, const char* key) {
    return where.empty() ? std::string(key) : where + "." + key;
}

float number(const json& j, const char* key, float fallback, const std::string& where) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_number()) fault(member(where, key), "expected a number");
    // Checked as a double before narrowing: 1e39 is a valid JSON number but does not fit a float.
    if (std::fabs(it->get<double>()) > std::numeric_limits<float>::max())
        fault(member(where, key), "expected a number within the range of a float");
    return it->get<float>();
}

bool boolean(const json& j, const char* key, bool fallback, const std::string& where) {
    auto it = j.find(key);
    if (it == j.end()) return fallback;
    if (!it->is_boolean()) fault(member(where, key), "expected true or false");
    return it->get<bool>();
}

// An optional key that is absent reads as "", so callers treat a missing name and an empty one
// alike.
std::string text(const json& j, const char* key, const std::string& where, bool required = true) {
    auto it = j.find(key);
    if (it == j.end()) {
        if (required) fault(where, std::string("missing \"") + key + "\"");
        return {};
    }
    if (!it->is_string()) fault(member(where, key), "expected a string");
    return it->get<std::string>();
}

// Refusing unknown keys makes a misspelt optional field an error. Otherwise it would silently
// leave the default in place.
void checkKeys(const json& j, std::initializer_list<const char*> known, const std::string& where) {
    if (!j.is_object()) fault(where, "expected an object");
    for (auto& [k, v] : j.items()) {
        (void)v;
        bool ok = false;
        for (const char* n : known) ok = ok || k == n;
        if (!ok) fault(where, "unknown field \"" + k + "\"");
    }
}

// Builds the definition in a fixed order: parameters, then states, then transitions, because
// transitions turn the names of the other two into indices. Any fault is thrown, so a half-built
// definition never gets out.
std::shared_ptr<Data> parseController(const json& root, const std::string& name) {
    auto d = std::make_shared<Data>();
    d->path = name;
    checkKeys(root, {"format", "parameters", "defaultState", "states", "transitions"}, "");
    if (root.value("format", 0) != 1) fault("format", "expected format 1");

    if (auto it = root.find("parameters"); it != root.end()) {
        if (!it->is_array()) fault("parameters", "expected a list");
        for (std::size_t i = 0; i < it->size(); ++i) {
            std::string where = "parameters[" + std::to_string(i) + "]";
            const json& p = (*it)[i];
            checkKeys(p, {"name", "type", "default"}, where);
            Data::Parameter param;
            param.name = text(p, "name", where);
            std::string type = text(p, "type", where);
            if (type == "float")
                param.kind = ParameterKind::Float;
            else if (type == "int")
                param.kind = ParameterKind::Int;
            else if (type == "bool")
                param.kind = ParameterKind::Bool;
            else if (type == "trigger")
                param.kind = ParameterKind::Trigger;
            else
                fault(where + ".type", "expected \"float\", \"int\", \"bool\" or \"trigger\"");
            if (param.kind == ParameterKind::Bool)
                param.flag = boolean(p, "default", false, where);
            else if (param.kind != ParameterKind::Trigger)
                param.number = number(p, "default", 0, where);
            // An int parameter is stored as a float and made whole here: a default of 2.5 becomes
            // 3.
            if (param.kind == ParameterKind::Int) param.number = std::round(param.number);
            if (d->findParameter(param.name) >= 0)
                fault(where, "parameter \"" + param.name + "\" twice");
            d->parameters.push_back(param);
        }
    }

    auto states = root.find("states");
    if (states == root.end() || !states->is_array() || states->empty())
        fault("states", "expected a list of at least one state");
    for (std::size_t i = 0; i < states->size(); ++i) {
        std::string where = "states[" + std::to_string(i) + "]";
        const json& s = (*states)[i];
        checkKeys(s, {"name", "clip", "length", "speed", "loop"}, where);
        Data::State state;
        state.name = text(s, "name", where);
        if (state.name.empty()) fault(where + ".name", "empty state name");
        if (d->findState(state.name) >= 0) fault(where, "state \"" + state.name + "\" twice");
        std::string clip = text(s, "clip", where, false);
        if (!clip.empty()) {
            std::string error;
            state.clip = loadAnimationClip(clip, &error);
            if (!state.clip) fault(where + ".clip", error);
            // A controller has one skeleton, one rest pose and one set of bound bones, so clips of
            // different models cannot be mixed.
            if (d->model && d->model != state.clip.model())
                fault(where + ".clip", "all clips of a controller must come from one model");
            d->model = state.clip.model();
            state.length = state.clip.length();
        }
        // An explicit "length" overrides the clip's own. It sets the scale of normalised time,
        // while `clipTime` keeps to the real length of the clip.
        state.length = number(s, "length", state.length, where);
        // Written as a negated test so that NaN is caught along with negative values. A length of
        // 0 makes `infoOf` report normalised time 0.
        if (!(state.length > 0)) state.length = 0;
        state.speed = number(s, "speed", 1, where);
        state.loop = boolean(s, "loop", true, where);
        d->states.push_back(std::move(state));
    }
    std::string first = text(root, "defaultState", "", false);
    // Without a "defaultState" the index stays 0, the first state listed.
    if (!first.empty()) {
        d->defaultState = d->findState(first);
        if (d->defaultState < 0) fault("defaultState", "no state named \"" + first + "\"");
    }

    if (auto it = root.find("transitions"); it != root.end()) {
        if (!it->is_array()) fault("transitions", "expected a list");
        for (std::size_t i = 0; i < it->size(); ++i) {
            std::string where = "transitions[" + std::to_string(i) + "]";
            const json& t = (*it)[i];
            checkKeys(t, {"from", "to", "duration", "exitTime", "offset", "toSelf", "conditions"},
                      where);
            Data::Transition tr;
            // "from" names one state, "any", or a list of states (one transition each).
            std::vector<std::string> froms;
            if (auto f = t.find("from"); f != t.end() && f->is_array()) {
                for (const json& n : *f) {
                    if (!n.is_string()) fault(where + ".from", "expected state names");
                    froms.push_back(n.get<std::string>());
                }
                if (froms.empty()) fault(where + ".from", "expected at least one state");
            } else {
                froms.push_back(text(t, "from", where));
            }
            std::string to = text(t, "to", where);
            // The word "any" is read as the wildcard, so a state with that name cannot be chosen
            // as a source here.
            for (const std::string& from : froms)
                if (from != "any" && d->findState(from) < 0)
                    fault(where + ".from", "no state named \"" + from + "\"");
            tr.from = froms[0] == "any" ? -1 : d->findState(froms[0]);
            tr.to = d->findState(to);
            if (tr.to < 0) fault(where + ".to", "no state named \"" + to + "\"");
            tr.duration = std::max(0.0f, number(t, "duration", 0, where));
            // Presence matters, not the value: "exitTime": 0 counts as an exit time and is enough
            // for a transition without conditions.
            tr.hasExitTime = t.contains("exitTime");
            tr.exitTime = number(t, "exitTime", 0, where);
            tr.offset = number(t, "offset", 0, where);
            tr.toSelf = boolean(t, "toSelf", false, where);
            if (auto c = t.find("conditions"); c != t.end()) {
                if (!c->is_array()) fault(where + ".conditions", "expected a list");
                for (std::size_t k = 0; k < c->size(); ++k) {
                    std::string cw = where + ".conditions[" + std::to_string(k) + "]";
                    const json& cj = (*c)[k];
                    checkKeys(cj, {"parameter", "op", "value"}, cw);
                    Data::Condition cond;
                    std::string pname = text(cj, "parameter", cw);
                    cond.parameter = d->findParameter(pname);
                    if (cond.parameter < 0)
                        fault(cw + ".parameter", "no parameter named \"" + pname + "\"");
                    ParameterKind kind =
                        d->parameters[static_cast<std::size_t>(cond.parameter)].kind;
                    bool numeric = kind == ParameterKind::Float || kind == ParameterKind::Int;
                    std::string op = text(cj, "op", cw, false);
                    // A bool or trigger may leave out "op" and is then tested for being set. A
                    // numeric parameter has no such default, and its empty op ends in the fault
                    // below.
                    if (op.empty()) op = numeric ? "" : "true";
                    if (op == "equals")
                        cond.op = Data::Op::Equals;
                    else if (op == "notEquals")
                        cond.op = Data::Op::NotEquals;
                    else if (op == "greater")
                        cond.op = Data::Op::Greater;
                    else if (op == "less")
                        cond.op = Data::Op::Less;
                    else if (op == "true")
                        cond.op = Data::Op::True;
                    else if (op == "false")
                        cond.op = Data::Op::False;
                    else
                        fault(cw + ".op",
                              "expected \"equals\", \"notEquals\", \"greater\", \"less\", \"true\" "
                              "or \"false\"");
                    // `conditionHolds` reads `number` for the comparisons and `flag` for the other
                    // two, so an op of the wrong sort would test a field that the parameter does
                    // not use.
                    bool numericOp = cond.op != Data::Op::True && cond.op != Data::Op::False;
                    if (numericOp != numeric)
                        fault(cw + ".op",
                              "\"" + op + "\" does not fit parameter \"" + pname + "\"");
                    if (kind == ParameterKind::Trigger && cond.op == Data::Op::False)
                        fault(cw + ".op", "a trigger can only be tested for being set");
                    if (numericOp) {
                        if (!cj.contains("value")) fault(cw, "missing \"value\"");
                        cond.value = number(cj, "value", 0, cw);
                    }
                    tr.conditions.push_back(cond);
                }
            }
            // With neither, the transition would hold on the first check after its source state
            // was entered.
            if (!tr.hasExitTime && tr.conditions.empty())
                fault(where, "a transition needs conditions or an exit time");
            // A "from" list of two states adds two neighbouring transitions that differ only in
            // `from`. Their place in the list counts, since `checkTransitions` takes the first
            // that holds.
            for (const std::string& from : froms) {
                tr.from = from == "any" ? -1 : d->findState(from);
                d->transitions.push_back(tr);
            }
        }
    }
    if (d->model) {
        // The union over the clips of all states, so a bone moved in only one state is also
        // written, at rest, in the others.
        d->animatedBones.assign(d->model->skeleton.names.size(), false);
        for (auto& s : d->states)
            if (s.clip)
                for (auto& track : s.clip.clip()->tracks)
                    if (track.bone >= 0)
                        d->animatedBones[static_cast<std::size_t>(track.bone)] = true;
    }
    return d;
}

// Held for the lookup and for the insertion but not while a file is read and parsed, so a slow
// load does not block other threads.
std::mutex controllerMutex;
std::map<std::string, ControllerAsset, std::less<>>& controllerCache() {
    static std::map<std::string, ControllerAsset, std::less<>> c;
    return c;
}

}  // namespace

// Parse faults do not leave this function: they become an empty asset and, if `error` is given, a
// message that names the place in the document.
ControllerAsset controllerFromText(std::string_view textIn, std::string_view name,
                                   std::string* error) {
    Json root;
    std::string err;
    if (!parseJson(textIn, name, root, err)) {
        if (error) *error = err;
        return {};
    }
    try {
        return ControllerAsset(parseController(root, std::string(name)));
    } catch (const ParseError& e) {
        if (error) *error = pathFault(name, e.where, e.what);
    } catch (const std::exception& e) {
        if (error) *error = pathFault(name, {}, jsonFaultText(e));
    }
    return {};
}

ControllerAsset loadControllerAsset(std::string_view path, std::string* error) {
    std::string file = resolveContentPath(path);
    // A path that does not resolve is still tried exactly as given.
    if (file.empty()) file = std::string(path);
    {
        std::lock_guard lock(controllerMutex);
        auto it = controllerCache().find(file);
        if (it != controllerCache().end()) return it->second;
    }
    std::string text;
    if (!readTextFile(file, text)) {
        if (error) *error = pathFault(path, {}, "cannot open the file");
        return {};
    }
    ControllerAsset asset = controllerFromText(text, path, error);
    if (asset) {
        std::lock_guard lock(controllerMutex);
        // Two threads may load the same file at once. `emplace` keeps the entry that came first,
        // and later loads share it. Failed loads are not cached, so they are tried again.
        controllerCache().emplace(file, asset);
    }
    return asset;
}

// ---- Server --------------------------------------------------------------------------

class AnimationServer : public WorldSystem {
public:
    int order() const override { return 100; }  // before audio and render
    // Steps the controllers first and the clip players after them. Without a main camera every
    // controller poses, since there is no distance to judge by.
    void endFrame(World& world) override {
        float dt = world.time().deltaTime();
        iterating_ = true;
        ++frame_;
        const SceneObject* eye = world.mainCameraObject();
        const Vector3 from = eye ? eye->transform().position() : Vector3{};
        // Goes by index and reads the size afresh each time, because a state callback may activate
        // another controller and so grow the list. One added this way is stepped in the same
        // frame.
        for (std::size_t i = 0; i < controllers_.size(); ++i)
            if (AnimationController* c = controllers_[i]) c->step(dt, !eye || posesNow(*c, from));
        for (std::size_t i = 0; i < players_.size(); ++i)
            if (players_[i]) players_[i]->advance(dt);
        iterating_ = false;
        // Empty slots are removed only after both loops, when no index is in use.
        if (dirty_) {
            std::erase(controllers_, nullptr);
            std::erase(players_, nullptr);
            dirty_ = false;
        }
    }
    // Far controllers pose on every second or fourth frame, each on a turn of its own so
    // that the frames share the work.
    bool posesNow(const AnimationController& c, Vector3 from) const {
        // Zero, a negative distance or NaN switches the reduction off.
        const float d = c.reducedPoseDistance;
        if (!(d > 0)) return true;
        const float far = (c.transform().position() - from).lengthSquared();
        // Squared lengths save a square root, hence 4 * d * d for twice the distance. With a
        // distance of 10, a controller 8 units away poses every frame, one at 15 every second
        // frame and one at 25 every fourth.
        const unsigned every = far > 4 * d * d ? 4 : far > d * d ? 2 : 1;
        // With `every` at 4, a controller with turn 3 poses on frames 1, 5 and 9, and one with
        // turn 0 on frames 4, 8 and 12.
        return (frame_ + turnOf(c)) % every == 0;
    }
    // Defined further down, where `Runtime` is a complete type.
    static unsigned turnOf(const AnimationController& c);
    unsigned nextTurn_ = 0;

    template <class T>
    void add(std::vector<T*>& list, T* c) {
        // The search keeps a component from being listed twice and so stepped twice a frame.
        if (std::find(list.begin(), list.end(), c) == list.end()) list.push_back(c);
    }
    template <class T>
    void remove(std::vector<T*>& list, T* c) {
        auto it = std::find(list.begin(), list.end(), c);
        if (it == list.end()) return;
        // Erasing during a pass would shift later entries and make the loop skip one, so the slot
        // is only emptied. The loops test for null, and `endFrame` tidies up.
        if (iterating_)
            *it = nullptr, dirty_ = true;
        else
            list.erase(it);
    }
    std::vector<AnimationController*> controllers_;
    std::vector<ClipPlayer*> players_;

private:
    bool iterating_ = false, dirty_ = false;
    unsigned frame_ = 0;
};

// ---- Controller ----------------------------------------------------------------------

struct AnimationController::Runtime {
    const AnimationController* self = nullptr;  // named when a callback throws
    ControllerAsset asset;                      // keeps the definition alive
    const Data* data = nullptr;
    std::vector<Data::Parameter> values;
    // Parallel to `values`, one entry for each parameter.
    std::vector<float> velocities;  // damped setting
    // Indices into the definition's states. A `next` of -1 means no cross-fade is running, and a
    // `current` of -1 means no state has been entered yet.
    int current = -1, next = -1;
    // The times are seconds within the two states and are not wrapped when a state loops. `fade`
    // runs from 0 to `fadeLength`.
    float time = 0, nextTime = 0, fade = 0, fadeLength = 0;
    bool started = false;
    struct Entry {
        int id = 0;
        int state = -1;
        StateCallbacks callbacks;
        // A handle and not a pointer, so that `fire` can tell when the component has gone.
        ComponentHandle owner;
        bool hasOwner = false;
        bool removed = false;
    };
    std::vector<Entry> callbacks;
    int nextId = 1;
    bool anyRemoved = false;
    bool bonesBound = false;
    std::vector<Ref<Transform>> bones;
    std::vector<Transform*> bonesNow;  // `bones` looked up for this frame's pose only
    std::vector<BonePose> pose, poseB;
    std::vector<std::uint32_t> keys, keysB;  // where the clips' keys were found last
    std::uint32_t poseCount = 0;
    unsigned turn = 0;  // the frames it poses on when far from the camera
};

unsigned AnimationServer::turnOf(const AnimationController& c) {
    return c.rt_->turn;
}

AnimationController::AnimationController() : rt_(std::make_unique<Runtime>()) {
    rt_->self = this;
}
AnimationController::~AnimationController() = default;

// Methods that depend on the definition come through here, so a newly assigned `controller` takes
// effect at the next such call and not only at the next frame.
AnimationController::Runtime& AnimationController::runtime() const {
    Runtime& r = *rt_;
    if (r.data != controller.data()) {
        // A new definition: fresh parameters and state; callbacks stay attached by state
        // name only while the new one has that state.
        std::vector<std::string> names;
        // The names are collected while the old definition is still held, because state indices
        // mean nothing in the new one. A callback without a state gets "", which matches nothing,
        // as the parser refuses empty state names.
        for (auto& e : r.callbacks)
            names.push_back(r.data && e.state >= 0
                                ? r.data->states[static_cast<std::size_t>(e.state)].name
                                : "");
        r.asset = controller;
        r.data = controller.data();
        r.values = r.data ? r.data->parameters : std::vector<Data::Parameter>{};
        r.velocities.assign(r.values.size(), 0);
        r.current = r.next = -1;
        r.time = r.nextTime = r.fade = r.fadeLength = 0;
        r.started = false;
        r.bonesBound = false;
        for (std::size_t i = 0; i < r.callbacks.size(); ++i)
            r.callbacks[i].state = r.data ? r.data->findState(names[i]) : -1;
    }
    return r;
}

namespace {

// Normalised time counts loops: 5 seconds into a looping state of length 2 is 2.5. A negative
// state gives an empty result.
StateInfo infoOf(const Data& d, int state, float time) {
    if (state < 0) return {};
    const Data::State& s = d.states[static_cast<std::size_t>(state)];
    return {s.name, s.length > 0 ? time / s.length : 0.0f, s.length, s.loop};
}

enum class Step { Enter, Update, Exit };
constexpr const char* kStepNames[] = {"state enter callback", "state update callback",
                                      "state exit callback"};

// Calls one kind of callback for one state. The info is built once beforehand, so all callbacks of
// the pass get the same time even if one of them changes the controller.
void fire(AnimationController::Runtime& r, int state, float time, Step step) {
    if (state < 0 || !r.data) return;
    StateInfo info = infoOf(*r.data, state, time);
    std::size_t n = r.callbacks.size();  // callbacks added meanwhile wait for the next call
    auto slot = [step](auto& e) -> auto& {
        return step == Step::Enter    ? e.callbacks.enter
               : step == Step::Update ? e.callbacks.update
                                      : e.callbacks.exit;
    };
    for (std::size_t i = 0; i < n; ++i) {
        auto& e = r.callbacks[i];
        if (e.removed || e.state != state) continue;
        // The callbacks of a component that no longer exists are passed over.
        if (e.hasOwner && !e.owner.get()) continue;
        if (!slot(e)) continue;
        // Held outside the list while it runs: a callback that attaches callbacks may
        // move the entries.
        auto fn = std::move(slot(e));
        // The component that attached it, or else the controller, is named if it throws.
        Component* owner = e.hasOwner ? e.owner.get() : nullptr;
        const Component& who = owner ? *owner : static_cast<const Component&>(*r.self);
        guardedCall(who, kStepNames[static_cast<int>(step)], info.name, [&] { fn(info); });
        // Put back by index, because `e` may dangle once the list has grown. The index still fits,
        // since a removal during the pass only marks its entry.
        slot(r.callbacks[i]) = std::move(fn);
    }
}

// All comparisons are exact, also for floats. Triggers share `flag` with bools and are tested with
// True only.
bool conditionHolds(const AnimationController::Runtime& r, const Data::Condition& c) {
    const Data::Parameter& p = r.values[static_cast<std::size_t>(c.parameter)];
    switch (c.op) {
        case Data::Op::Equals:
            return p.number == c.value;
        case Data::Op::NotEquals:
            return p.number != c.value;
        case Data::Op::Greater:
            return p.number > c.value;
        case Data::Op::Less:
            return p.number < c.value;
        case Data::Op::True:
            return p.flag;
        case Data::Op::False:
            return !p.flag;
    }
    return false;
}

// Enters a state with nothing to leave, so no exit callback runs. The fields are set before the
// callback, which therefore sees the new state as the current one.
void start(AnimationController::Runtime& r, int state, float normalizedTime) {
    r.started = true;
    r.current = state;
    r.time = normalizedTime * r.data->states[static_cast<std::size_t>(state)].length;
    fire(r, r.current, r.time, Step::Enter);
}

// Makes the target of the cross-fade the current state and carries its time over, so the motion
// does not jump. The exit callback comes last, once `next` is cleared. The target's enter callback
// already ran when the fade began.
void completeFade(AnimationController::Runtime& r) {
    int previous = r.current;
    float previousTime = r.time;
    r.current = r.next;
    r.time = r.nextTime;
    // The remembered key positions belong to the clip being sampled, so they move along with the
    // state.
    std::swap(r.keys, r.keysB);
    r.next = -1;
    r.fade = r.fadeLength = 0;
    fire(r, previous, previousTime, Step::Exit);
}

// Without a duration the switch is immediate, with exit before enter. With one, the target is
// entered now and the old state is left only when `completeFade` runs, so for a while both are
// active.
void beginTransition(AnimationController::Runtime& r, int to, float duration, float offset) {
    // The offset is normalised: 0.25 into a state of length 2 starts at 0.5 seconds.
    float startTime = offset * r.data->states[static_cast<std::size_t>(to)].length;
    if (duration <= 0) {
        int previous = r.current;
        float previousTime = r.time;
        r.current = to;
        r.time = startTime;
        fire(r, previous, previousTime, Step::Exit);
        fire(r, r.current, r.time, Step::Enter);
        return;
    }
    r.next = to;
    r.nextTime = startTime;
    r.fade = 0;
    r.fadeLength = duration;
    fire(r, r.next, r.nextTime, Step::Enter);
}

// Takes at most one transition a call. The first pass looks at those from any state and the second
// at those of the current state, each in the order of the definition, so an any-state transition
// wins over the others.
void checkTransitions(AnimationController::Runtime& r) {
    const Data& d = *r.data;
    float normalized = infoOf(d, r.current, r.time).normalizedTime;
    for (int pass = 0; pass < 2; ++pass) {
        for (const Data::Transition& t : d.transitions) {
            if (pass == 0 ? t.from != -1 : t.from != r.current) continue;
            if (t.from == -1 && t.to == r.current && !t.toSelf) continue;
            // Normalised time is not wrapped, so an exit time of 0.9 stays satisfied once it is
            // reached, also in later loops. An exit time of 2 waits for two full loops.
            if (t.hasExitTime && normalized < t.exitTime) continue;
            bool holds = true;
            for (const auto& c : t.conditions) holds = holds && conditionHolds(r, c);
            if (!holds) continue;
            // Triggers are used up only by the transition that is taken; one whose other
            // conditions fail leaves them set. They are cleared before the callbacks run, so a
            // trigger set again inside a callback is kept.
            for (const auto& c : t.conditions)
                if (r.values[static_cast<std::size_t>(c.parameter)].kind == ParameterKind::Trigger)
                    r.values[static_cast<std::size_t>(c.parameter)].flag = false;
            beginTransition(r, t.to, t.duration, t.offset);
            return;
        }
    }
}

// Uses the clip's length, which may differ from the state's. At 5 seconds a 2 second clip is
// sampled at 1 if the state loops, and otherwise stays on its end at 2.
float clipTime(const Data::State& s, float time) {
    float len = s.clip.length();
    if (len <= 0) return 0;
    return s.loop ? repeat(time, len) : clamp(time, 0.0f, len);
}

void pose(AnimationController::Runtime& r, SceneObject& owner) {
    const Data& d = *r.data;
    // Without clips the state machine still runs and calls back, but there are no bones to write.
    if (!d.model) return;
    const Skeleton& sk = d.model->skeleton;
    // Binding happens once for each definition; `runtime` clears the flag when the definition
    // changes.
    if (!r.bonesBound) {
        r.bones = findBones(owner, sk);
        for (std::size_t i = 0; i < r.bones.size(); ++i)
            if (!d.animatedBones[i]) r.bones[i] = nullptr;  // leave the rest to others
        r.pose.resize(sk.restPose.size());
        r.poseB.resize(sk.restPose.size());
        r.bonesNow.assign(r.bones.size(), nullptr);
        std::size_t tracks = 0;
        // The key buffers are sized for the clip with the most tracks in the model, so changing
        // state needs no resizing.
        for (const SkeletalClip& c : d.model->clips) tracks = std::max(tracks, c.tracks.size());
        r.keys.assign(3 * tracks, 0);
        r.keysB.assign(3 * tracks, 0);
        r.bonesBound = true;
    }
    // The bones are looked up once and asked for now; they arrive while the clips are
    // sampled.
    for (std::size_t i = 0; i < r.bones.size(); ++i) {
        Transform* t = r.bones[i].get();
        r.bonesNow[i] = t;
        if (t) __builtin_prefetch(t);
    }
    const Data::State& cur = d.states[static_cast<std::size_t>(r.current)];
    // Starts from the rest pose every time: a bone without a track in this clip would otherwise
    // keep what an earlier state left in the buffer.
    std::copy(sk.restPose.begin(), sk.restPose.end(), r.pose.begin());
    if (cur.clip) cur.clip.clip()->sample(clipTime(cur, r.time), r.pose, r.keys);
    if (r.next >= 0) {
        const Data::State& nx = d.states[static_cast<std::size_t>(r.next)];
        std::copy(sk.restPose.begin(), sk.restPose.end(), r.poseB.begin());
        if (nx.clip) nx.clip.clip()->sample(clipTime(nx, r.nextTime), r.poseB, r.keysB);
        // The weight of the target state: 0.1 seconds into a fade of 0.4 gives 0.25.
        float w = r.fadeLength > 0 ? clamp01(r.fade / r.fadeLength) : 1.0f;
        for (std::size_t i = 0; i < r.pose.size(); ++i) {
            if (!d.animatedBones[i]) continue;  // rest in both, and never applied
            r.pose[i].position = Vector3::lerpUnclamped(r.pose[i].position, r.poseB[i].position, w);
            r.pose[i].rotation =
                Quaternion::slerpUnclamped(r.pose[i].rotation, r.poseB[i].rotation, w);
            r.pose[i].scale = Vector3::lerpUnclamped(r.pose[i].scale, r.poseB[i].scale, w);
        }
    }
    applyPose(std::span<Transform* const>(r.bonesNow), r.pose);
    ++r.poseCount;
}

}  // namespace

void AnimationController::advance(float deltaTime) {
    step(deltaTime, true);
}

std::uint32_t AnimationController::poseCount() const {
    return rt_->poseCount;
}

// A controller not yet posed poses at once, so that nobody is seen in the rest pose.
void AnimationController::step(float deltaTime, bool posing) {
    Runtime& r = runtime();
    if (r.anyRemoved) {
        std::erase_if(r.callbacks, [](const Runtime::Entry& e) { return e.removed; });
        r.anyRemoved = false;
    }
    if (!r.data) return;
    // A callback may give the controller another definition, which starts afresh (from
    // the next frame): stop using the old state indices as soon as it has.
    auto swapped = [&] { return r.data != controller.data() || r.current < 0; };
    if (!r.started) {
        // An unknown `startState` falls back to the default state without an error.
        int first = startState.empty() ? -1 : r.data->findState(startState);
        start(r, first >= 0 ? first : r.data->defaultState, 0);
        if (swapped()) return;
    }
    // The controller's speed scales the fade as well as the clips: at speed 2 a fade of 0.5
    // seconds is over in 0.25. The speeds of single states do not affect the fade.
    float d = deltaTime * speed;
    r.time += d * r.data->states[static_cast<std::size_t>(r.current)].speed;
    if (r.next >= 0) {
        r.nextTime += d * r.data->states[static_cast<std::size_t>(r.next)].speed;
        r.fade += d;
        if (r.fade >= r.fadeLength) completeFade(r);
        if (swapped()) return;
    }
    // No transition is looked for while a fade is running. Since a finished fade is completed
    // above, the new state may be left again in the same step.
    if (r.next < 0) checkTransitions(r);
    if (swapped()) return;
    // During a fade both states get an update, the outgoing one first.
    fire(r, r.current, r.time, Step::Update);
    if (r.next >= 0 && !swapped()) fire(r, r.next, r.nextTime, Step::Update);
    if (swapped()) return;
    if (posing || r.poseCount == 0) pose(r, object());
}

// Parameters.
namespace {
// A name of another kind gives null, so setters ignore it and getters return their zero value.
// Names are unique, which is why the search ends at the first match.
Data::Parameter* param(AnimationController::Runtime& r, std::string_view name, ParameterKind kind) {
    for (auto& p : r.values)
        if (p.name == name) return p.kind == kind ? &p : nullptr;
    return nullptr;
}
}  // namespace

void AnimationController::setFloat(std::string_view name, float value) {
    if (auto* p = param(runtime(), name, ParameterKind::Float)) p->number = value;
}

void AnimationController::setFloat(std::string_view name, float value, float dampTime,
                                   float deltaTime) {
    Runtime& r = runtime();
    Data::Parameter* p = param(r, name, ParameterKind::Float);
    if (!p) return;
    if (dampTime <= 0) {
        p->number = value;
        return;
    }
    // The place of the parameter in `values` picks its own velocity, which must last from call to
    // call for the damping to stay smooth.
    float& velocity = r.velocities[static_cast<std::size_t>(p - r.values.data())];
    p->number = smoothDamp(p->number, value, velocity, dampTime, deltaTime);
}

float AnimationController::getFloat(std::string_view name) const {
    auto* p = param(runtime(), name, ParameterKind::Float);
    return p ? p->number : 0.0f;
}

void AnimationController::setInt(std::string_view name, int value) {
    // Whole numbers up to 16777216 survive the trip through a float exactly.
    if (auto* p = param(runtime(), name, ParameterKind::Int)) p->number = static_cast<float>(value);
}

int AnimationController::getInt(std::string_view name) const {
    auto* p = param(runtime(), name, ParameterKind::Int);
    return p ? static_cast<int>(p->number) : 0;
}

void AnimationController::setBool(std::string_view name, bool value) {
    if (auto* p = param(runtime(), name, ParameterKind::Bool)) p->flag = value;
}

bool AnimationController::getBool(std::string_view name) const {
    auto* p = param(runtime(), name, ParameterKind::Bool);
    return p && p->flag;
}

void AnimationController::setTrigger(std::string_view name) {
    if (auto* p = param(runtime(), name, ParameterKind::Trigger)) p->flag = true;
}

void AnimationController::resetTrigger(std::string_view name) {
    if (auto* p = param(runtime(), name, ParameterKind::Trigger)) p->flag = false;
}

bool AnimationController::getTrigger(std::string_view name) const {
    auto* p = param(runtime(), name, ParameterKind::Trigger);
    return p && p->flag;
}

std::optional<ParameterKind> AnimationController::parameterKind(std::string_view name) const {
    for (auto& p : runtime().values)
        if (p.name == name) return p.kind;
    return std::nullopt;
}

// States.
StateInfo AnimationController::currentState() const {
    Runtime& r = runtime();
    if (!r.data) return {};
    if (!r.started) return infoOf(*r.data, r.data->defaultState, 0);
    return infoOf(*r.data, r.current, r.time);
}

StateInfo AnimationController::nextState() const {
    Runtime& r = runtime();
    return r.data && r.next >= 0 ? infoOf(*r.data, r.next, r.nextTime) : StateInfo{};
}

bool AnimationController::inTransition() const {
    return runtime().next >= 0;
}

void AnimationController::play(std::string_view state, float normalizedTime) {
    Runtime& r = runtime();
    if (!r.data) return;
    int s = r.data->findState(state);
    if (s < 0) return;
    // Called before the first step, this replaces the start state: `step` finds the controller
    // started and does not enter another.
    if (!r.started) return start(r, s, normalizedTime);
    // A running fade is finished first, so that each state entered is also left. Playing C during
    // a fade from A to B calls exit A, exit B, then enter C.
    if (r.next >= 0) completeFade(r);
    int previous = r.current;
    float previousTime = r.time;
    // Naming the current state is allowed and restarts it, with an exit and an enter callback.
    r.current = s;
    r.time = normalizedTime * r.data->states[static_cast<std::size_t>(s)].length;
    fire(r, previous, previousTime, Step::Exit);
    fire(r, r.current, r.time, Step::Enter);
}

void AnimationController::crossFade(std::string_view state, float seconds) {
    Runtime& r = runtime();
    if (!r.data) return;
    int s = r.data->findState(state);
    if (s < 0) return;
    // A fade needs a state to come from, so a controller not yet started enters the default one
    // first.
    if (!r.started) start(r, r.data->defaultState, 0);
    if (r.next >= 0) completeFade(r);
    beginTransition(r, s, seconds, 0);
}

int AnimationController::addStateCallbacks(std::string_view state, StateCallbacks callbacks,
                                           const Component* owner) {
    Runtime& r = runtime();
    int s = r.data ? r.data->findState(state) : -1;
    // Returns -1 and attaches nothing without a definition or for an unknown state. Valid ids
    // count up from 1.
    if (s < 0) return -1;
    Runtime::Entry e;
    e.id = r.nextId++;
    e.state = s;
    e.callbacks = std::move(callbacks);
    if (owner) e.owner = ComponentHandle{owner->handleId()}, e.hasOwner = true;
    r.callbacks.push_back(std::move(e));
    return r.callbacks.back().id;
}

void AnimationController::removeStateCallbacks(int id) {
    // Reads `rt_` directly, as an id has the same meaning whichever definition is in use.
    auto& list = rt_->callbacks;
    for (auto& e : list)
        if (e.id == id) e.removed = true, rt_->anyRemoved = true;
    // Entries are dropped at the start of the next advance, outside any callback pass.
}

void AnimationController::onActivate() {
    auto& s = object().world().system<AnimationServer>();
    s.add(s.controllers_, this);
    // Consecutive turns spread controllers activated one after another over different frames.
    rt_->turn = s.nextTurn_++;
}

void AnimationController::onDeactivate() {
    if (auto* s = object().world().findSystem<AnimationServer>()) s->remove(s->controllers_, this);
}

void AnimationController::onDestroy() {
    // Removing twice does no harm, because `remove` ignores a component that is not listed.
    onDeactivate();
}

ENGINE_COMPONENT(AnimationController, (engine::Component),
                 (controller, speed, startState, reducedPoseDistance))

// ---- Clip player ---------------------------------------------------------------------

bool ClipPlayer::play(std::string_view name) {
    // The list is searched before the single `clip`, so a name found in both plays the one from
    // the list.
    for (const AnimationClip& c : clips)
        if (c && c.name() == name) return play(c);
    if (clip && clip.name() == name) return play(clip);
    return false;
}

bool ClipPlayer::play(const AnimationClip& c) {
    if (!c) return false;
    // Bones are looked up again only for a clip of another model; clips that share a model reuse
    // the binding.
    if (boundModel_ != c.model().get()) {
        bones_ = findBones(object(), c.model()->skeleton);
        pose_.assign(c.model()->skeleton.restPose.begin(), c.model()->skeleton.restPose.end());
        boundModel_ = c.model().get();
    }
    playing_ = c;
    // Playing the clip that is already running starts it over.
    time_ = 0;
    active_ = true;
    return true;
}

void ClipPlayer::stop() {
    // The bones are not touched, so the object stays in the last pose written.
    active_ = false;
}

bool ClipPlayer::isPlaying() const {
    return active_;
}

bool ClipPlayer::isPlaying(std::string_view name) const {
    return active_ && playing_.name() == name;
}

void ClipPlayer::advance(float deltaTime) {
    if (!active_ || !playing_) return;
    time_ += deltaTime * speed;
    float len = playing_.length();
    bool finished = false;
    float t = time_;
    // At 5 seconds a 2 second clip is sampled at 1 when looping. Otherwise it is held at 2 and
    // finished. A clip of length 0 finishes at once even with `loop` set.
    if (loop && len > 0)
        t = repeat(time_, len);
    else if (time_ >= len)
        t = len, finished = true;
    playing_.clip()->sample(t, pose_);
    // Only the bones this clip moves are written.
    for (const BoneTrack& track : playing_.clip()->tracks) {
        // A negative bone index turns into a very large number here, so the one range check below
        // rejects it too.
        std::size_t b = static_cast<std::size_t>(track.bone);
        if (b >= bones_.size()) continue;
        applyPose({&bones_[b], 1}, {&pose_[b], 1});
    }
    // Cleared after the pose is written, so the last frame of the clip is shown before playing
    // ends.
    if (finished) active_ = false;
}

void ClipPlayer::onActivate() {
    auto& s = object().world().system<AnimationServer>();
    s.add(s.players_, this);
    // `play` resets the time, so every activation starts the clip from its beginning.
    if (playOnActivate && clip) play(clip);
}

void ClipPlayer::onDeactivate() {
    if (auto* s = object().world().findSystem<AnimationServer>()) s->remove(s->players_, this);
}

void ClipPlayer::onDestroy() {
    onDeactivate();
}

ENGINE_COMPONENT(ClipPlayer, (engine::Component), (clips, clip, playOnActivate, loop, speed))

// ---- Scene data ------------------------------------------------------------------------

void FieldTraits<ControllerAsset, void>::read(ControllerAsset& out, const DataNode& n,
                                              BindContext& ctx) {
    // Null is a valid value and clears the field.
    if (n.isNull()) return void(out = {});
    if (!n.isString()) return ctx.fail("expected a controller file path");
    // Scene data is stricter than `loadControllerAsset`, which would try an unresolved path as it
    // stands.
    if (resolveContentPath(n.string()).empty())
        return ctx.fail("controller \"" + std::string(n.string()) +
                        "\" not found under the content roots");
    std::string error;
    out = loadControllerAsset(n.string(), &error);
    if (!out) ctx.fail(error);
}

Value FieldTraits<ControllerAsset, void>::toValue(const ControllerAsset& c) {
    // The path is the spelling used by the load that filled the cache, which can differ from the
    // one used by a later load of the same file.
    return c ? Value(c.path()) : Value();
}

bool FieldTraits<ControllerAsset, void>::fromValue(ControllerAsset& out, const Value& v) {
    if (v.empty()) return out = {}, true;
    if (auto* s = v.as<std::string>()) {
        if (resolveContentPath(*s).empty()) return false;
        // Loaded into a local first, so `out` keeps its old controller when the load fails.
        ControllerAsset c = loadControllerAsset(*s);
        if (!c) return false;
        out = c;
        return true;
    }
    return false;
}

}  // namespace engine
