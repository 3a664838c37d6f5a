/*
 * Tests that JSON scene and template text becomes live objects in a World, or is refused whole
 * with one message that says where the fault is. Loadable is the probe: it holds fields of many
 * kinds, registered through the ENGINE_ macros so that scene data can name them. ContentFixture
 * gives each test a temporary content root and a World of its own. A test writes its files there
 * first, because scenes and templates are looked up through the roots, then loads and inspects the
 * objects. Background loads take effect as the world is stepped, so those tests run frames before
 * they look.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scenes.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// Element type of Loadable::table. It is registered as a record, so a JSON object such as
// {"damage": 12.5, "rounds": 30} fills one entry.
struct Stats {
    float damage = 0;
    int rounds = 0;
};

enum class Mode { Walk, Run };

// One component with a field for each kind of value these tests bind: numbers, text, vectors,
// enums, references, lists, a template and an event. The defaults matter, since a field absent
// from the JSON must still hold its default after a load.
class Loadable : public Component {
public:
    float speed = 3.5f;  // constructor default kept when a file leaves it out
    int count = 0;
    bool armed = false;
    std::string title = "none";
    Vector3 offset;
    Color tint;
    LayerMask mask;
    Mode mode = Mode::Walk;
    // Written in JSON as "#id". The id names an object, and the reference ends up at that object's
    // Transform.
    Ref<Transform> target;
    // A reference to a component needs its type after the id, as in "#spot/Loadable". A bare "#h2"
    // is refused when that object has no Loadable.
    Ref<Loadable> partner;
    std::vector<Stats> table;
    std::vector<Ref<SceneObject>> points;
    Template spawn;
    // Filled from a list of listeners, each with a target component, a method name and, for a
    // method such as Add, an "arg" to pass.
    SceneEvent<> onFire;
    int fired = 0;

    void Fire() { ++fired; }
    void Add(int n) { count += n; }

    Vector3 createdAt;  // where onCreate found the object
    int timesFired() const { return fired; }

    // A property: kept within 0..100 by its setter.
    float Health() const { return health_; }
    // Out-of-range values are clamped rather than refused: 250 is stored as 100 and -5 as 0. The
    // property test uses this to tell a write through the setter from a direct write to the field.
    void SetHealth(float h) { health_ = std::clamp(h, 0.0f, 100.0f); }
    // A reference property: scene data binds it through the setter once ids resolve.
    Ref<Transform> Anchor() const { return anchor_; }
    void SetAnchor(Ref<Transform> t) { anchor_ = t; }

protected:
    // Copies the position at the moment of creation. Reading the transform later could not show
    // whether the pose was set before or after this step ran.
    void onCreate() override { createdAt = transform().position(); }

private:
    // Reachable from scene data only as the property Health. The default of 50 differs from both
    // clamp limits, so a stored 0 or 100 must have come through the setter.
    float health_ = 50;
    Ref<Transform> anchor_;
};

// The names listed here are the ones JSON uses, for fields and for the methods a listener may
// call. The member fired is not in the list; it is read through the read-only property Fired,
// whose getter is timesFired.
ENGINE_RECORD(Stats, (damage, rounds))
ENGINE_ENUM(Mode, Walk, Run)
ENGINE_COMPONENT(Loadable, (engine::Component),
                 (speed, count, armed, title, offset, tint, mask, mode, target, partner, table,
                  points, spawn, onFire, Fire, Add))
ENGINE_PROPERTY(Loadable, Health, Health, SetHealth)
ENGINE_PROPERTY(Loadable, Anchor, Anchor, SetAnchor)
ENGINE_READ_ONLY_PROPERTY(Loadable, Fired, timesFired)

// A content root of its own with the files a test writes.
struct ContentFixture : ::testing::Test {
    // The process id keeps test programs that run at the same time out of each other's files.
    // Tests within one process share the path, so each must remove the directory when it ends.
    fs::path dir = fs::temp_directory_path() / ("scene_test_" + std::to_string(::getpid()));
    // Member initialisers run before the constructor body, so this holds the roots as they were
    // before setContentRoots replaces them.
    std::vector<std::string> oldRoots = contentRoots();
    World world;
    ContentFixture() {
        // Creates the root and its templates folder together. An output stream does not create
        // folders, so without this a write to "templates/..." would produce no file.
        fs::create_directories(dir / "templates");
        setContentRoots({dir.string()});
    }
    ~ContentFixture() override {
        // The roots are global to the process, so they are put back for whichever test runs next.
        setContentRoots(oldRoots);
        fs::remove_all(dir);
    }
    void write(const std::string& rel, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the file is complete on
        // disk before the next line loads it. An existing file of the same name is replaced.
        std::ofstream(dir / rel) << text;
    }
};

TEST_F(ContentFixture, BindsFieldsReferencesEventsAndTemplates) {
    // Gives the name "ignore raycast" the number 2, which is the layer the player is expected to
    // have below.
    write("layers.json", R"({"format": 1, "layers": {"0": "default", "2": "ignore raycast"}})");
    write("templates/crate.json", R"({"format": 1, "object": {"name": "Crate", "components": [
        {"type": "Loadable", "title": "crate", "count": 1}]}})");
    auto result = loadSceneText(world, R"({
      "format": 1,
      "settings": {"gravity": [0, -20, 0]},
      "objects": [
        {"name": "Player", "id": "p", "tag": "Player", "layer": "ignore raycast", "position": [1, 2, 3],
         "components": [{"type": "Loadable", "speed": 7, "armed": true, "offset": [1, 0, 0],
                         "tint": [1, 0, 0], "mask": ["default", 4], "mode": "Run", "target": "#spot",
                         "partner": "#spot/Loadable", "table": [{"damage": 12.5, "rounds": 30}],
                         "points": ["#spot", "#p"], "spawn": "templates/crate.json",
                         "onFire": [{"target": "#spot/Loadable", "method": "Add", "arg": 5},
                                    {"target": "#spot/Loadable", "method": "Fire"}]}]},
        {"name": "Spot", "id": "spot", "active": true, "components": [{"type": "Loadable"}]},
        {"template": "templates/crate.json", "name": "Crate 2", "position": [0, 0, 9],
         "components": [{"type": "Loadable", "count": 4}]}
      ]})",
                                "inline.json");
    ASSERT_TRUE(result) << result.error;
    SceneObject* player = world.find("Player");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->layer(), 2);
    EXPECT_EQ(player->transform().position(), (Vector3{1, 2, 3}));
    auto* l = player->get<Loadable>();
    ASSERT_NE(l, nullptr);
    EXPECT_FLOAT_EQ(l->speed, 7);
    EXPECT_TRUE(l->armed);
    // The scene leaves title out, so the default stays.
    EXPECT_EQ(l->title, "none");
    // Three numbers are enough for a colour; alpha then becomes 1.
    EXPECT_EQ(l->tint, (Color{1, 0, 0, 1}));
    // A mask may mix layer names and numbers: "default" is layer 0 and sets bit 0, 4 sets bit 4,
    // which gives 1 + 16 = 17.
    EXPECT_EQ(l->mask.bits, (1u << 0) | (1u << 4));
    EXPECT_EQ(l->mode, Mode::Run);
    SceneObject* spot = world.find("Spot");
    // Spot comes after Player in the file, so this reference points forward. It can be bound only
    // once the later object exists.
    EXPECT_EQ(l->target.get(), &spot->transform());
    EXPECT_EQ(l->partner.get(), spot->get<Loadable>());
    ASSERT_EQ(l->table.size(), 1u);
    EXPECT_FLOAT_EQ(l->table[0].damage, 12.5f);
    ASSERT_EQ(l->points.size(), 2u);
    // An object may refer to itself: "#p" is the player's own id.
    EXPECT_EQ(l->points[1].get(), player);
    EXPECT_FLOAT_EQ(sceneSettings().gravity.y, -20);

    // Runs both listeners read from the file. Add receives the 5 given as "arg" and takes Spot's
    // count from 0 to 5; Fire raises fired to 1.
    l->onFire.invoke();
    EXPECT_EQ(spot->get<Loadable>()->count, 5);
    EXPECT_EQ(spot->get<Loadable>()->fired, 1);

    SceneObject* crate2 = world.find("Crate 2");
    ASSERT_NE(crate2, nullptr);
    // The instance lists a Loadable of its own, which is laid over the template's: count changes
    // from 1 to 4, while title, not mentioned there, stays "crate".
    EXPECT_EQ(crate2->get<Loadable>()->count, 4);
    EXPECT_EQ(crate2->get<Loadable>()->title, "crate");

    ASSERT_TRUE(l->spawn);
    SceneObject& spawned = world.instantiate(l->spawn, {5, 0, 0}, Quaternion::identity());
    EXPECT_EQ(spawned.name(), "Crate");
    EXPECT_EQ(spawned.transform().position(), (Vector3{5, 0, 0}));
    // Steps on creation already saw the pose it was given.
    EXPECT_EQ(spawned.get<Loadable>()->createdAt, (Vector3{5, 0, 0}));
}

TEST_F(ContentFixture, TemplateIdsStayLocalToTheTemplateFile) {
    // The template's children name its root by the template's own id; the instance is
    // named by the scene's id. Neither hides the other.
    write("templates/turret.json", R"({"format": 1, "object": {"name": "Turret", "id": "self",
        "components": [{"type": "Loadable", "title": "base"}],
        "children": [{"name": "Gun", "components": [{"type": "Loadable", "partner": "#self/Loadable"}]}]}})");
    auto result = loadSceneText(world, R"({"format": 1, "objects": [
        {"template": "templates/turret.json", "id": "t1", "name": "T1"},
        {"name": "Boss", "components": [{"type": "Loadable", "partner": "#t1/Loadable"}]}]})",
                                "ids.json");
    ASSERT_TRUE(result) << result.error;
    SceneObject* t1 = world.find("T1");
    ASSERT_NE(t1, nullptr);
    // The path "T1/Gun" leads from parent to child. Gun's "#self" must reach this instance's root
    // even though the scene gave that root the id "t1".
    EXPECT_EQ(world.find("T1/Gun")->get<Loadable>()->partner.get(), t1->get<Loadable>());
    EXPECT_EQ(world.find("Boss")->get<Loadable>()->partner.get(), t1->get<Loadable>());
}

// One text that must be refused. The name becomes part of the test's name, so it must be unique
// and use only letters, digits and underscores.
struct BadCase {
    const char* name;
    std::string text;
    std::string fault;  // a fragment of the one message
};

// `depth` objects, each the only child of the one before.
std::string nested(int depth) {
    // The opening text is 26 characters and two levels deep, and each object adds 30 characters
    // and two levels. After 255 objects the depth is 2 + 510 = 512, so the next brace is level 513
    // at column 26 + 255 * 30 + 1 = 7677, the place the 13000-deep case expects.
    std::string s = R"({"format": 1, "objects": [)";
    for (int i = 0; i < depth; ++i) s += R"({"name": "Half", "children": [)";
    for (int i = 0; i < depth; ++i) s += "]}";
    return s + "]}";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
// Without it a failure would print the raw bytes of the struct instead of the case's name.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

// Adds only the parameter interface, because ContentFixture already derives from ::testing::Test.
// TestWithParam would bring in that base a second time.
class BadSceneFiles : public ContentFixture, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadSceneFiles, AreRefusedWholeWithOneMessage) {
    // a.json and b.json contain each other, which gives the cycle cases a loop that starts outside
    // the scene text.
    write(
        "templates/a.json",
        R"({"format": 1, "object": {"name": "A", "children": [{"template": "templates/b.json"}]}})");
    write(
        "templates/b.json",
        R"({"format": 1, "object": {"name": "B", "children": [{"template": "templates/a.json"}]}})");
    // Its object is also called "Half", so a refused load that had already built an instance of it
    // would be found by the checks below.
    write("templates/plain.json", R"({"format": 1, "object": {"name": "Half"}})");
    // Stands for the scene already in place, so the test can see that a refused load leaves it
    // alone.
    world.createObject("survivor");
    const BadCase& c = GetParam();
    LoadResult r = loadSceneText(world, c.text, "bad.json");
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("bad.json"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(c.fault), std::string::npos) << r.error;
    // The scene checker gives the same message.
    EXPECT_EQ(checkText(c.text, "bad.json").error, r.error);
    // Nothing half-built is left and the old scene is untouched.
    EXPECT_NE(world.find("survivor"), nullptr);
    EXPECT_EQ(world.find("Half"), nullptr);
    // Counting catches leftovers with other names too, such as "x" or "y": only the survivor may
    // remain.
    EXPECT_EQ(world.objectCount(), 1u);
}

// Each case pairs a text with a fragment of its message. The large numbers are picked for the type
// they overflow: 4294967296 is 2 to the power 32 and would wrap to layer 0, 1e39 fits a double but
// not a float, and 1e309 does not fit a double, so the parser itself stops, at the number's first
// character. nested(kMaxObjectDepth + 1) has 101 objects but only 204 levels of brackets, so it
// passes the limit of 512 and meets the one on objects.
INSTANTIATE_TEST_SUITE_P(
    All, BadSceneFiles,
    ::testing::Values(
        BadCase{"syntax", "{\"format\": 1,\n \"objects\": [ {\"name\": } ]}", "bad.json:2:"},
        BadCase{"format", R"({"objects": []})", "\"format\": 1"},
        BadCase{"unknown_top_key", R"({"format": 1, "objects": [], "extra": 1})", "unknown key"},
        BadCase{"unknown_type",
                R"({"format": 1, "objects": [{"name": "Half", "components": [{"type": "Nope"}]}]})",
                "objects[0].components[0].type: unknown component type \"Nope\""},
        BadCase{
            "unknown_field",
            R"({"format": 1, "objects": [{"name": "Half", "components": [{"type": "Loadable", "sped": 1}]}]})",
            "unknown field \"sped\""},
        BadCase{
            "wrong_type",
            R"({"format": 1, "objects": [{"name": "Half", "components": [{"type": "Loadable", "speed": "fast"}]}]})",
            "objects[0].components[0].speed: expected a number"},
        BadCase{"wrong_vector",
                R"({"format": 1, "objects": [{"name": "Half", "position": [1, 2]}]})",
                "objects[0].position: expected a list of 3 numbers"},
        BadCase{
            "dangling",
            R"({"format": 1, "objects": [{"name": "Half", "components": [{"type": "Loadable", "target": "#nobody"}]}]})",
            "dangling reference \"#nobody\""},
        BadCase{
            "wrong_component",
            R"({"format": 1, "objects": [{"name": "Half", "id": "h", "components": [{"type": "Loadable", "partner": "#h2"}]}, {"name": "x", "id": "h2"}]})",
            "does not name a component"},
        BadCase{
            "duplicate_id",
            R"({"format": 1, "objects": [{"name": "Half", "id": "x"}, {"name": "y", "id": "x"}]})",
            "duplicate id"},
        BadCase{
            "duplicate_instance_id",
            R"({"format": 1, "objects": [{"name": "y", "id": "x"}, {"template": "templates/plain.json", "id": "x"}]})",
            "objects[1].id: duplicate id \"x\""},
        BadCase{"missing_template",
                R"({"format": 1, "objects": [{"template": "templates/none.json"}]})",
                "file not found"},
        // Named where it starts in this file, with the chain of templates that closes it.
        BadCase{"template_cycle", R"({"format": 1, "objects": [{"template": "templates/a.json"}]})",
                "bad.json: objects[0].template: template cycle: templates/a.json -> "
                "templates/b.json -> templates/a.json"},
        BadCase{"template_cycle_through_overrides",
                R"({"format": 1, "objects": [{"template": "templates/plain.json",
                    "children": [{"template": "templates/plain.json"}]}]})",
                "bad.json: objects[0].children[0].template: template cycle: "
                "templates/plain.json -> templates/plain.json"},
        BadCase{
            "listener_method",
            R"({"format": 1, "objects": [{"name": "Half", "id": "h", "components": [{"type": "Loadable", "onFire": [{"target": "#h/Loadable", "method": "Nope"}]}]}]})",
            "no method \"Nope\""},
        BadCase{"bad_layer", R"({"format": 1, "objects": [{"name": "Half", "layer": 40}]})",
                "layer"},
        // Numbers too large for their field are refused, not wrapped round.
        BadCase{"layer_too_large",
                R"({"format": 1, "objects": [{"name": "Half", "layer": 4294967296}]})",
                "objects[0].layer: expected a layer number"},
        BadCase{
            "mask_layer_too_large",
            R"({"format": 1, "objects": [{"name": "Half", "components": [{"type": "Loadable", "mask": [4294967296]}]}]})",
            "mask[0]: unknown layer"},
        BadCase{
            "int_too_large",
            R"({"format": 1, "objects": [{"name": "Half", "components": [{"type": "Loadable", "count": 5000000000}]}]})",
            "objects[0].components[0].count: expected an integer"},
        BadCase{
            "int_far_too_large",
            R"({"format": 1, "objects": [{"name": "Half", "components": [{"type": "Loadable", "count": 1e30}]}]})",
            "objects[0].components[0].count: expected an integer"},
        BadCase{
            "enum_out_of_range",
            R"({"format": 1, "objects": [{"name": "Half", "components": [{"type": "Loadable", "mode": 1e30}]}]})",
            "objects[0].components[0].mode: expected an enumeration value"},
        // Beyond a double the parser gives up: the message still names line and column.
        BadCase{
            "beyond_a_double",
            "{\"format\": 1,\n \"objects\": [{\"name\": \"Half\", \"position\": [1e309, 0, 0]}]}",
            "bad.json:2:44: invalid JSON: number overflow parsing '1e309'"},
        // Beyond a float a value would become infinity.
        BadCase{"position_beyond_a_float",
                R"({"format": 1, "objects": [{"name": "Half", "position": [0, 1e39, 0]}]})",
                "objects[0].position[1]: expected a number within the range of a float"},
        BadCase{"rotation_beyond_a_float",
                R"({"format": 1, "objects": [{"name": "Half", "rotation": [-1e39, 0, 0]}]})",
                "objects[0].rotation[0]: expected a number within the range of a float"},
        BadCase{"scale_beyond_a_float",
                R"({"format": 1, "objects": [{"name": "Half", "scale": [1, 1, 1e39]}]})",
                "objects[0].scale[2]: expected a number within the range of a float"},
        BadCase{
            "field_beyond_a_float",
            R"({"format": 1, "objects": [{"name": "Half", "components": [{"type": "Loadable", "speed": 1e39}]}]})",
            "objects[0].components[0].speed: expected a number within the range of a float"},
        // Too deep for the reader (the builder would overflow the stack), and too deep
        // for the builder.
        BadCase{"nested_13000_deep", nested(13000),
                "bad.json:1:7677: nested deeper than 512 levels"},
        BadCase{"nested_past_the_object_depth", nested(kMaxObjectDepth + 1),
                "children[0]: objects nested deeper than 100 levels"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContentFixture, BackgroundLoadIsHeldUntilActivationIsAllowed) {
    write("next.json", R"({"format": 1, "objects": [{"name": "Next"}]})");
    // The test loads by position in this list, where index 1 is next.json. none.json is not
    // written, and the list must load all the same.
    write("build_list.json", R"({"format": 1, "scenes": ["none.json", "next.json"]})");
    ASSERT_TRUE(loadBuildList());
    world.createObject("Old");
    SceneLoad load = loadSceneInBackground(world, 1);
    // Must come before the first step, or the load could finish and replace the old scene before
    // the test looks at the waiting state.
    load.setAllowActivation(false);
    EXPECT_FLOAT_EQ(load.progress(), 0.0f);
    world.stepFrames(3, 0.02f);
    // With activation held back, progress stops at 0.9; the last tenth belongs to putting the
    // scene in place.
    EXPECT_FLOAT_EQ(load.progress(), 0.9f);
    EXPECT_FALSE(load.isDone());
    EXPECT_NE(world.find("Old"), nullptr);
    load.setAllowActivation(true);
    // One frame is enough once activation is allowed, as the file has already been read.
    world.step(0.02f);
    EXPECT_TRUE(load.isDone());
    EXPECT_TRUE(load.result()) << load.result().error;
    EXPECT_EQ(world.find("Old"), nullptr);
    EXPECT_NE(world.find("Next"), nullptr);
    EXPECT_EQ(world.sceneIndex(), 1);
}

TEST_F(ContentFixture, PropertiesGoThroughTheirSetter) {
    ASSERT_TRUE(loadSceneText(world, R"({"format": 1, "objects": [
        {"name": "A", "components": [{"type": "Loadable", "Health": 250}]}]})",
                              "p.json"));
    auto* l = world.find("A")->get<Loadable>();
    EXPECT_FLOAT_EQ(l->Health(), 100);  // clamped by the setter
    // Clamping does not count as a failure: the write reports true although -5 was stored as 0.
    EXPECT_TRUE(writeField(*l, "Health", Value(-5.0f)));
    EXPECT_FLOAT_EQ(l->Health(), 0);
    Value v;
    ASSERT_TRUE(readField(*l, "Health", v));
    EXPECT_EQ(v, Value(0.0f));
    auto& copy = world.clone(l->object());
    // A copy that kept the default would show 50, so 0 proves that the clone carries over the
    // property's value.
    EXPECT_FLOAT_EQ(copy.get<Loadable>()->Health(), 0);

    // A read-only one reads, and refuses writes and scene data.
    l->fired = 3;
    ASSERT_TRUE(readField(*l, "Fired", v));
    EXPECT_EQ(v, Value(3));
    EXPECT_FALSE(writeField(*l, "Fired", Value(1)));
    LoadResult r = loadSceneText(world, R"({"format": 1, "objects": [
        {"name": "B", "components": [{"type": "Loadable", "Fired": 2}]}]})",
                                 "ro.json");
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("components[0].Fired: read-only"), std::string::npos) << r.error;
}

TEST_F(ContentFixture, ContentPathsStayInsideTheRoots) {
    write("inside.json", "{}");
    // An empty result is the one sign of refusal, given alike for a path that climbs out with
    // "..", an absolute path and a file that does not exist.
    EXPECT_FALSE(resolveContentPath("inside.json").empty());
    EXPECT_TRUE(resolveContentPath("../inside.json").empty());
    EXPECT_TRUE(resolveContentPath("/etc/passwd").empty());
    EXPECT_TRUE(resolveContentPath("missing.json").empty());
}

}  // namespace

namespace {

// Asks for the next scene as soon as it is active, as a splash screen does.
class SceneSwitcher : public Component {
public:
    std::string next;

protected:
    void onActivate() override {
        // Asks for a new scene while the one holding this component is still being put in place.
        // An empty name makes the component do nothing.
        if (!next.empty()) loadScene(world(), next);
    }
};
ENGINE_COMPONENT(SceneSwitcher, (engine::Component), (next))

TEST_F(ContentFixture, ALoadAskedForWhileAScenePutsItselfInPlaceWaits) {
    // Logo is listed after the switcher, so a switch carried out on the spot would catch the
    // splash scene before all of it was active.
    write("splash.json", R"({"format": 1, "objects": [
        {"name": "Splash", "components": [{"type": "SceneSwitcher", "next": "menu.json"}]},
        {"name": "Logo", "components": [{"type": "Loadable"}]}]})");
    write("menu.json", R"({"format": 1, "objects": [{"name": "Menu"}]})");
    // Loaded at once between frames, and in the background at a frame's start.
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "in the background" : "at once");
        // Clears the Menu left by the first round, so that the second cannot pass on an old
        // object.
        world.unloadScene();
        if (background) {
            // No check between load and step here: the single frame puts the splash scene in place
            // and then carries out the load it asked for.
            loadSceneInBackground(world, "splash.json");
            world.step(0.02f);
        } else {
            ASSERT_TRUE(loadScene(world, "splash.json"));
            // The splash scene is whole when loadScene returns, with the switch to the menu still
            // waiting for the next step.
            EXPECT_NE(world.find("Logo"), nullptr);
            world.step(0.02f);
        }
        EXPECT_EQ(world.find("Splash"), nullptr);
        EXPECT_EQ(world.find("Logo"), nullptr);
        EXPECT_NE(world.find("Menu"), nullptr);
        EXPECT_EQ(world.objectCount(), 1u);
    }
}

}  // namespace

namespace {

TEST_F(ContentFixture, TemplatesNamedInSceneDataStayInsideTheRoots) {
    write("templates/t.json", R"({"format": 1, "object": {"name": "T"}})");
    // This file exists and lies inside the root, so the refusals below come from the way the path
    // is written, not from a missing file.
    const std::string absolute = (dir / "templates/t.json").string();
    // The first two cases name the template of an object, by absolute path and by a ".." that
    // leads back inside the root. The third puts the absolute path in a Template field of a
    // component, which must follow the same rule.
    const std::string cases[] = {
        R"({"format": 1, "objects": [{"template": ")" + absolute + R"("}]})",
        R"({"format": 1, "objects": [{"template": "templates/../templates/t.json"}]})",
        R"({"format": 1, "objects": [{"name": "A", "components": [{"type": "Loadable", "spawn": ")" +
            absolute + R"("}]}]})",
    };
    for (const std::string& text : cases) {
        LoadResult r = loadSceneText(world, text, "escape.json");
        EXPECT_FALSE(r) << text;
        EXPECT_NE(r.error.find("escape.json: objects[0]"), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("not a content path"), std::string::npos) << r.error;
    }
    EXPECT_EQ(world.objectCount(), 0u);
    // The same file loads when named by its plain path relative to the root.
    EXPECT_TRUE(loadTemplate("templates/t.json"));
}

}  // namespace

namespace {

TEST_F(ContentFixture, AReferencePropertyIsSetThroughItsSetterOnceIdsResolve) {
    ASSERT_TRUE(loadSceneText(world, R"({"format": 1, "objects": [
        {"name": "A", "components": [{"type": "Loadable", "Anchor": "#b"}]},
        {"name": "B", "id": "b"}]})",
                              "anchor.json"));
    // "#b" names an object listed after A, so the setter can be called with a usable reference
    // only after both objects exist.
    EXPECT_EQ(world.find("A")->get<Loadable>()->Anchor().get(), &world.find("B")->transform());
}

TEST_F(ContentFixture, ABackgroundLoadOfAnUnreadableNumberEndsWithItsMessage) {
    // The number starts at character 57 of the only line, which is the column the message must
    // give.
    write("huge.json",
          "{\"format\": 1, \"objects\": [{\"name\": \"Next\", \"position\": [1e309, 0, 0]}]}");
    world.createObject("Old");
    LogCapture log;
    SceneLoad load = loadSceneInBackground(world, "huge.json");
    world.step(0.02f);  // the worker's result joins here
    ASSERT_TRUE(load.isDone());
    EXPECT_FALSE(load.result());
    EXPECT_NE(load.result().error.find("huge.json:1:57: invalid JSON: number overflow"),
              std::string::npos)
        << load.result().error;
    // The fault is also logged, so it can be seen even when nobody asks the SceneLoad for its
    // result.
    EXPECT_TRUE(log.contains("huge.json:1:57:"));
    EXPECT_NE(world.find("Old"), nullptr);
    world.step(0.02f);
}

// Three small templates, each holding 100 of the next: a million objects.
TEST_F(ContentFixture, ALoadThatWouldMakeTooManyObjectsIsRefusedBeforeItIsBuilt) {
    // Builds a template whose root has 100 children, either plain leaves or instances of `child`.
    // With its root, bomb3 makes 101 objects, bomb2 makes 1 + 100 * 101 = 10,101, and bomb1 makes
    // 1 + 100 * 10,101 = 1,010,101, well past the limit of 200000.
    auto hundred = [](const std::string& child) {
        std::string list;
        for (int i = 0; i < 100; ++i)
            list += (i ? "," : "") + (child.empty() ? std::string(R"({"name": "Leaf"})")
                                                    : R"({"template": ")" + child + "\"}");
        return R"({"format": 1, "object": {"name": "Node", "children": [)" + list + "]}}";
    };
    write("templates/bomb3.json", hundred(""));
    write("templates/bomb2.json", hundred("templates/bomb3.json"));
    write("templates/bomb1.json", hundred("templates/bomb2.json"));
    LoadResult r = loadSceneText(
        world, R"({"format": 1, "objects": [{"template": "templates/bomb1.json"}]})", "bomb.json");
    EXPECT_FALSE(r);
    // The whole message is compared, because it must lead from the scene's own entry to the
    // template and list where the limit was passed.
    EXPECT_EQ(r.error,
              "bomb.json: objects[0].template: templates/bomb1.json: object.children: more "
              "than 200000 objects in one load, templates included");
    EXPECT_EQ(world.objectCount(), 0u);
    EXPECT_TRUE(loadTemplate("templates/bomb2.json"));  // 10,101 objects are fine
}

TEST_F(ContentFixture, TemplatesInsideTemplatesStopAtTheirLimit) {
    // Each template's object is an instance of the next: no object nests in another.
    const int chain = kMaxTemplateNesting + 1;
    // Each file but the last is an instance of the next one, and the last holds a plain object, so
    // the chain ends and is refused for its length rather than as a cycle.
    for (int i = 0; i < chain; ++i)
        write("templates/link" + std::to_string(i) + ".json",
              i + 1 < chain ? R"({"format": 1, "object": {"template": "templates/link)" +
                                  std::to_string(i + 1) + R"(.json"}})"
                            : std::string(R"({"format": 1, "object": {"name": "End"}})"));
    LoadResult r = checkText(R"({"format": 1, "objects": [{"template": "templates/link0.json"}]})",
                             "links.json");
    EXPECT_FALSE(r);
    EXPECT_NE(r.error.find("templates nested more than 32 deep"), std::string::npos) << r.error;
    EXPECT_TRUE(loadTemplate("templates/link2.json"));  // 31 deep
}

}  // namespace
