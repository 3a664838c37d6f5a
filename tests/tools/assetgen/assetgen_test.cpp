// The generated assets: complete, loadable, deterministic, and a soldier that animates.
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <unistd.h>

#include <gtest/gtest.h>
#include <tiny_gltf.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#include <nlohmann/json.hpp>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/scene.h"
#include "platform/scenes.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

// The macro has to be a string literal, because the path is joined to it by literal concatenation
// at compile time.
const std::string kAssets = SHOOTER_BINARY_DIR "/assets";

// Parses the manifest afresh on each call. A missing or broken file makes the parser throw, which
// fails the calling test instead of handing it an empty object.
nlohmann::json manifest(const std::string& dir) {
    std::ifstream in(dir + "/manifest.json");
    return nlohmann::json::parse(in);
}

// Points the engine's loaders at the source content and the generated assets together, so the
// tests can name either by a relative path such as "models/soldier.gltf". The roots are state
// shared by the whole process, so each test puts the former ones back.
class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The old roots must be saved before the next line replaces them, or TearDown would
        // restore the test's own.
        oldRoots = contentRoots();
        setContentRoots({SHOOTER_SOURCE_DIR "/content", kAssets});
    }
    // Runs even when a failed ASSERT has left the test body early, so the roots do not leak into
    // the next test.
    void TearDown() override { setContentRoots(oldRoots); }
    std::vector<std::string> oldRoots;
};

// Checks from the manifest to the disk first, then from a fixed list of names to the manifest.
TEST_F(AssetsTest, ManifestListsEveryFileWithItsSize) {
    auto m = manifest(kAssets);
    std::set<std::string> paths;
    for (auto& f : m["files"]) {
        std::string p = f["path"];
        paths.insert(p);
        // Stops the test here because `file_size` throws on a missing file, which would hide the
        // name of the one at fault.
        ASSERT_TRUE(fs::exists(kAssets + "/" + p)) << p;
        EXPECT_EQ(fs::file_size(kAssets + "/" + p), f["bytes"].get<std::uintmax_t>()) << p;
    }
    // A minimum set: files beyond these may be listed without failing the test, but dropping or
    // renaming one of these fails it by name.
    for (const char* needed : {"models/soldier.gltf",
                               "models/soldier_desert.gltf",
                               "models/fp_arms.gltf",
                               "models/grenade.gltf",
                               "models/weapon_pistol.gltf",
                               "models/weapon_smg.gltf",
                               "models/weapon_rifle.gltf",
                               "models/weapon_shotgun.gltf",
                               "models/weapon_sniper.gltf",
                               "models/weapon_machinegun.gltf",
                               "models/building_small.gltf",
                               "models/wall.gltf",
                               "models/crate.gltf",
                               "models/barrel.gltf",
                               "models/sandbags.gltf",
                               "models/tree_pine.gltf",
                               "models/rock_1.gltf",
                               "models/terrain_hills.gltf",
                               "models/pickup_cash.gltf",
                               "models/pickup_ammo.gltf",
                               "models/pickup_grenade.gltf",
                               "textures/ground.png",
                               "textures/concrete.png",
                               "textures/foliage.png",
                               "ui/button.png",
                               "ui/panel.png",
                               "ui/lock.png",
                               "ui/crosshair_line.png",
                               "ui/headshot.png",
                               "ui/icon_cash.png",
                               "ui/touch_stick_base.png",
                               "ui/touch_stick_knob.png",
                               "ui/touch_button.png",
                               "ui/touch_fire.png",
                               "ui/touch_aim.png",
                               "ui/touch_jump.png",
                               "ui/touch_crouch.png",
                               "ui/touch_reload.png",
                               "ui/touch_grenade.png",
                               "ui/touch_switch.png",
                               "sounds/ui_click.wav",
                               "sounds/level_complete.wav",
                               "sounds/explosion.wav",
                               "sounds/music_menu.ogg",
                               "sounds/music_level.ogg",
                               "sounds/taunt_1.wav",
                               "sounds/alert_1.wav",
                               "sounds/follow_1.wav",
                               "sounds/stay_1.wav",
                               "sounds/joke_1.wav",
                               "sounds/footstep_1.wav",
                               "sounds/reload_rifle.wav",
                               "sounds/impact_concrete.wav"})
        EXPECT_TRUE(paths.count(needed)) << needed;
}

// Runs the generator a second time and compares the two manifests as parsed JSON, so whitespace
// and the order of keys do not count, while the order of the file list does.
TEST_F(AssetsTest, TheGeneratorWritesTheSameBytesEveryRun) {
    // Unique per process: other build trees may run this test at the same time.
    fs::path dir = fs::temp_directory_path() / ("assetgen_again_" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left, since a failed ASSERT
    // below returns before the clean-up at the end.
    fs::remove_all(dir);
    std::string command = std::string(SHOOTER_ASSETGEN) + " --out " + dir.string() + " > /dev/null";
    // A nonzero status ends the test before it tries to read a manifest that may never have been
    // written. Only standard output is silenced, so the generator's error messages still show.
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(manifest(dir.string()), manifest(kAssets));
    fs::remove_all(dir);
}

// Looks at the soldier twice: through the engine's loader for bones, rest pose and clips, then
// through the raw glTF buffers for the weights and the limb table.
TEST_F(AssetsTest, SoldierHasItsBonesClipsAndFullWeights) {
    std::string error;
    auto model = loadSkeletalModel("models/soldier.gltf", &error);
    ASSERT_TRUE(model) << error;
    const Skeleton& sk = model->skeleton;
    EXPECT_GE(sk.skinJoints.size(), 15u);
    for (const char* bone :
         {"Hips", "Spine", "Chest", "Neck", "Head", "LeftUpperArm", "LeftLowerArm", "LeftHand",
          "RightUpperArm", "RightHand", "LeftUpperLeg", "LeftFoot", "RightLowerLeg"})
        EXPECT_GE(sk.findBone(bone), 0) << bone;
    // Facing the engine's forward (+z, right at +x): the left arm sits at -x, toes ahead.
    auto worldOf = [&](int bone) {
        // Starts at the bone's own origin and climbs to the root, whose parent is negative. Each
        // turn rotates the point by that bone and adds its position, taking it into the parent's
        // space. With no rotations, a bone at y 1 under a root at y 2 goes 0, 1, 3.
        Vector3 p;
        for (int b = bone; b >= 0; b = sk.parents[static_cast<std::size_t>(b)])
            p = sk.restPose[static_cast<std::size_t>(b)].rotation * p +
                sk.restPose[static_cast<std::size_t>(b)].position;
        return p;
    };
    EXPECT_LT(worldOf(sk.findBone("LeftUpperArm")).x, -0.1f);
    EXPECT_GT(worldOf(sk.findBone("RightUpperArm")).x, 0.1f);
    EXPECT_GT(worldOf(sk.findBone("Head")).y, 1.5f);
    // The hierarchy is humanoid: hands hang under arms under the chest.
    int hand = sk.findBone("LeftHand");
    // Two steps up from the hand, because the lower arm lies between it and the upper arm.
    EXPECT_EQ(
        sk.names[static_cast<std::size_t>(
            sk.parents[static_cast<std::size_t>(sk.parents[static_cast<std::size_t>(hand)])])],
        "LeftUpperArm");
    for (const char* clip : {"idle", "walk", "run", "aim", "shoot", "crouch"}) {
        const SkeletalClip* c = model->clip(clip);
        ASSERT_NE(c, nullptr) << clip;
        EXPECT_GT(c->length, 0.1f) << clip;
        // The same floor as for the skin joints, so a clip that moves just a few bones does not
        // pass.
        EXPECT_GE(c->tracks.size(), 15u) << clip;
    }

    // Skin weights straight from the file: four per vertex summing to 1, joints in range.
    tinygltf::TinyGLTF loader;
    tinygltf::Model gltf;
    std::string err, warn;
    ASSERT_TRUE(loader.LoadASCIIFromFile(&gltf, &err, &warn, kAssets + "/models/soldier.gltf"))
        << err;
    // The weight loop and the limb table below look at mesh 0 alone, so a second mesh would go
    // unchecked.
    ASSERT_EQ(gltf.meshes.size(), 1u);
    std::size_t vertices = 0, triangles = 0;
    for (const auto& prim : gltf.meshes[0].primitives) {
        // An accessor's data begins at its view's offset plus its own offset within the buffer.
        // The indexing below takes buffer 0 as tightly packed groups of four, floats for weights
        // and bytes for joints.
        const auto& wa = gltf.accessors[static_cast<std::size_t>(prim.attributes.at("WEIGHTS_0"))];
        const auto& ja = gltf.accessors[static_cast<std::size_t>(prim.attributes.at("JOINTS_0"))];
        const auto& wv = gltf.bufferViews[static_cast<std::size_t>(wa.bufferView)];
        const auto& jv = gltf.bufferViews[static_cast<std::size_t>(ja.bufferView)];
        const auto* w = reinterpret_cast<const float*>(gltf.buffers[0].data.data() + wv.byteOffset +
                                                       wa.byteOffset);
        const auto* j = gltf.buffers[0].data.data() + jv.byteOffset + ja.byteOffset;
        // `j` advances one byte per joint index, so 16-bit indices would be read as halves and the
        // range check would mean nothing.
        ASSERT_EQ(ja.componentType, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE);
        for (std::size_t v = 0; v < wa.count; ++v) {
            // Skinning blends joint matrices by these weights, so a sum other than 1 would shrink
            // or swell the vertex's position.
            EXPECT_NEAR(w[4 * v] + w[4 * v + 1] + w[4 * v + 2] + w[4 * v + 3], 1.0f, 1e-5f)
                << "vertex " << v;
            // The values index the skin's joint list, not the vertices: with 15 joints, 0 to 14
            // are valid.
            for (int k = 0; k < 4; ++k) EXPECT_LT(j[4 * v + k], sk.skinJoints.size());
        }
        vertices += wa.count;
        // Three indices make one triangle, as in a plain triangle list without strips or fans.
        triangles += gltf.accessors[static_cast<std::size_t>(prim.indices)].count / 3;
    }
    EXPECT_GT(vertices, 200u);
    // Every triangle belongs to a named limb.
    const tinygltf::Value& extras = gltf.meshes[0].extras.Get("limbs");
    ASSERT_TRUE(extras.IsObject());
    // Each key is a bone name and element 2 of its array is an index count, so 36 there adds 12
    // triangles. A run of indices left out or counted twice makes the sum differ from the mesh's
    // total.
    std::size_t covered = 0;
    for (const std::string& key : extras.Keys()) {
        EXPECT_GE(sk.findBone(key), 0) << key;
        covered += static_cast<std::size_t>(extras.Get(key).Get(2).GetNumberAsInt()) / 3;
    }
    EXPECT_EQ(covered, triangles);
}

// Drives real bone objects through the controller, then compares them with the walk clip sampled
// directly, and last checks the matrices that skinning would use.
TEST_F(AssetsTest, ControllerWalksTheSoldiersBones) {
    World world;
    auto model = loadSkeletalModel("models/soldier.gltf");
    ASSERT_TRUE(model);
    SceneObject& soldier = world.createObject("Soldier");
    // The list runs parallel to the skeleton's bones, so an index from `findBone` also picks the
    // matching object here.
    std::vector<Ref<Transform>> bones = createBoneObjects(soldier, model->skeleton);
    std::string error;
    AnimationController& anim = soldier.add<AnimationController>();
    anim.controller = loadControllerAsset("animation/soldier.json", &error);
    ASSERT_TRUE(anim.controller) << error;

    int leg = model->skeleton.findBone("LeftUpperLeg");
    Transform* legBone = bones[static_cast<std::size_t>(leg)].get();
    ASSERT_NE(legBone, nullptr);
    // The value 1 selects the walk state in the controller asset, as the state check after the
    // steps confirms.
    anim.setInt("AnimState", 1);
    for (int i = 0; i < 30; ++i) world.step(1.0f / 60);  // well past the 0.2 s fade
    ASSERT_TRUE(anim.currentState().is("walk"));

    // The bone holds the walk clip's pose at the state's time.
    float t = anim.currentState().normalizedTime * anim.currentState().length;
    // A copy, so sampling leaves the model's rest pose intact for the still figure made later.
    std::vector<BonePose> pose(model->skeleton.restPose);
    model->clip("walk")->sample(repeat(t, model->clip("walk")->length), pose);
    EXPECT_LT(
        Quaternion::angle(legBone->localRotation(), pose[static_cast<std::size_t>(leg)].rotation),
        0.5f);
    // The comparison above would also hold if neither the bone nor the sampled pose had moved, so
    // this rules out a motionless clip.
    EXPECT_GT(Quaternion::angle(legBone->localRotation(), Quaternion::identity()),
              1.0f);  // it swings

    // Skinning matrices: identity in the bind pose, not once the legs move.
    std::vector<Matrix4x4> palette(model->skeleton.skinJoints.size());
    // The soldier's world-to-local matrix makes the result relative to the soldier, so its place
    // in the world has no effect.
    computeSkinPalette(bones, model->skeleton, soldier.transform().worldToLocal(), palette);
    const Matrix4x4& m = palette[static_cast<std::size_t>(leg)];
    // For a swing about x these entries hold the cosine and sine. The sine is needed for small
    // angles: at 1 degree the cosine differs from 1 by just 0.00015, below the limit, but the sine
    // adds 0.017.
    EXPECT_GT(std::fabs(m.m[1][1] - 1.0f) + std::fabs(m.m[1][2]), 1e-3f);
    // A second figure without a controller, made after the last step, so its bones still stand in
    // the rest pose.
    SceneObject& still = world.createObject("Still");
    auto restBones = createBoneObjects(still, model->skeleton);
    computeSkinPalette(restBones, model->skeleton, still.transform().worldToLocal(), palette);
    for (const Matrix4x4& p : palette)
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r) EXPECT_NEAR(p.m[c][r], c == r ? 1.0f : 0.0f, 1e-4f);
}

// Loads components whose assets are named in scene text, then checks that a bad name fails the
// load with an error that tells what is wrong and in which scene.
TEST_F(AssetsTest, SceneDataNamesControllersClipsAndSounds) {
    World world;
    LoadResult ok =
        loadSceneText(world, R"({"format": 1, "objects": [{"name": "Soldier", "components": [
        {"type": "AnimationController", "controller": "animation/soldier.json", "startState": "walk"},
        {"type": "ClipPlayer", "clips": ["models/fp_arms.gltf#fire", "models/fp_arms.gltf#reload"]},
        {"type": "AudioSource", "clip": "sounds/footstep_1.wav", "spatialBlend": 1, "loop": true}]}]})",
                      "soldier_scene.json");
    ASSERT_TRUE(ok) << ok.error;
    SceneObject* o = world.find("Soldier");
    auto* anim = o->get<AnimationController>();
    EXPECT_EQ(anim->controller.path(), "animation/soldier.json");
    // No parameter is set in this test, so the walk state has to come from `startState` in the
    // scene.
    world.step(1.0f / 60);
    EXPECT_TRUE(anim->currentState().is("walk"));
    ASSERT_EQ(o->get<ClipPlayer>()->clips.size(), 2u);
    // The clip's name is the part after the `#`, and the list keeps the order of the scene text.
    EXPECT_EQ(o->get<ClipPlayer>()->clips[1].name(), "reload");
    EXPECT_NEAR(o->get<AudioSource>()->clip.length(), 0.22f, 0.01f);

    // Each case pairs one faulty component with text its error must contain: a missing controller
    // file, a missing clip in a file that exists, and a path that climbs out with `..`. The last
    // also uses the single `clip` key instead of the `clips` list.
    struct Case {
        const char* component;
        const char* fault;
    } cases[] = {
        {R"({"type": "AnimationController", "controller": "animation/none.json"})",
         "animation/none.json"},
        {R"({"type": "ClipPlayer", "clips": ["models/fp_arms.gltf#dance"]})",
         "no animation named \"dance\""},
        {R"({"type": "ClipPlayer", "clip": "../secret.gltf#x"})",
         "not found under the content roots"},
    };
    for (const Case& c : cases) {
        // Wraps the component in an otherwise valid scene, so it is the sole reason for the load
        // to fail.
        std::string text =
            std::string(R"({"format": 1, "objects": [{"name": "X", "components": [)") +
            c.component + "]}]}";
        LoadResult r = loadSceneText(world, text, "bad_scene.json");
        EXPECT_FALSE(r);
        EXPECT_NE(r.error.find(c.fault), std::string::npos) << r.error;
        EXPECT_NE(r.error.find("bad_scene.json"), std::string::npos) << r.error;
    }
}

// Plays a one-shot clip by name from start to end and checks that the arm leaves its place and
// comes back.
TEST_F(AssetsTest, ArmsClipsPlayOnTheClipPlayer) {
    World world;
    auto model = loadSkeletalModel("models/fp_arms.gltf");
    ASSERT_TRUE(model);
    SceneObject& arms = world.createObject("Arms");
    auto bones = createBoneObjects(arms, model->skeleton);
    ClipPlayer& player = arms.add<ClipPlayer>();
    for (const char* name : {"idle", "draw", "fire", "reload"}) {
        player.clips.push_back(loadAnimationClip(std::string("models/fp_arms.gltf#") + name));
        ASSERT_TRUE(player.clips.back()) << name;
    }
    // An unknown name is reported by the return value. Asked before anything plays, so it cannot
    // disturb the reload.
    EXPECT_FALSE(player.play("missing"));
    ASSERT_TRUE(player.play("reload"));
    Transform* left = bones[static_cast<std::size_t>(model->skeleton.findBone("LeftArm"))].get();
    // Read before the first step, so it is the starting position that both distance checks measure
    // from.
    Vector3 rest = left->localPosition();
    for (int i = 0; i < 45; ++i) world.step(1.0f / 60);  // half way through 1.5 s
    EXPECT_TRUE(player.isPlaying("reload"));
    EXPECT_GT(Vector3::distance(left->localPosition(), rest), 0.1f);
    // Together with the 45 steps above this makes 105, or 1.75 s, which is past the clip's end.
    for (int i = 0; i < 60; ++i) world.step(1.0f / 60);
    EXPECT_FALSE(player.isPlaying());
    EXPECT_LT(Vector3::distance(left->localPosition(), rest), 1e-3f);  // back where it started
}

// Decodes the manifest entries of an audible kind, with stricter length checks for music and
// voices. The shots are told apart by their frame counts.
TEST_F(AssetsTest, EverySoundDecodesAndTheShotsDiffer) {
    std::set<int> shotLengths;
    auto m = manifest(kAssets);
    for (auto& f : m["files"]) {
        std::string path = f["path"], kind = f["kind"];
        // The manifest also lists models and images, which the audio loader is not meant to read.
        if (kind != "sound" && kind != "voice" && kind != "music") continue;
        std::string error;
        AudioClip clip = loadAudioClip(path, &error);
        ASSERT_TRUE(clip) << error;
        EXPECT_GT(clip.length(), 0.04f) << path;
        if (kind == "music") {
            EXPECT_EQ(clip.channels(), 2) << path;
            EXPECT_NEAR(clip.length(), 8.0f, 0.05f) << path;
        }
        // `find` returning 0 means the path begins with this prefix. Shots of equal length fall
        // together in the set, so two alike would leave five of the six expected.
        if (path.find("sounds/shot_") == 0) shotLengths.insert(clip.frames());
        if (kind == "voice") {
            EXPECT_GT(clip.length(), 0.5f) << path;
        }
    }
    EXPECT_EQ(shotLengths.size(), 6u);
}

// The touch controls' discs are round: clear in the corners and just outside the
// circle on the diagonal, covered at the centre and just inside it. Icons leave a
// margin so that the button's rim shows around them.
TEST_F(AssetsTest, TouchControlSpritesAreRoundAndIconsStayInside) {
    // `disc` chooses the check: round shape for the stick and button backgrounds, coverage and a
    // clear margin for the icons.
    struct Sprite {
        const char* path;
        bool disc;
    };
    for (Sprite sp : {Sprite{"ui/touch_stick_base.png", true},
                      {"ui/touch_stick_knob.png", true},
                      {"ui/touch_button.png", true},
                      {"ui/touch_fire.png", false},
                      {"ui/touch_aim.png", false},
                      {"ui/touch_jump.png", false},
                      {"ui/touch_crouch.png", false},
                      {"ui/touch_reload.png", false},
                      {"ui/touch_grenade.png", false},
                      {"ui/touch_switch.png", false}}) {
        int w = 0, h = 0, n = 0;
        std::string file = kAssets + "/" + sp.path;
        // Asking for 4 channels gives RGBA whatever the file holds, so alpha is at offset 3 of
        // each pixel. `n` receives the file's own channel count.
        stbi_uc* px = stbi_load(file.c_str(), &w, &h, &n, 4);
        ASSERT_NE(px, nullptr) << sp.path;
        // The probes below use one fraction for both axes, and the circle's radius is half the
        // side, so the image must be square.
        ASSERT_EQ(w, h) << sp.path;
        auto alpha = [&](float fx, float fy) {  // fractions of the size
            // The clamp keeps a fraction of 1 on the last pixel. At width 128, 0.99 gives 126.
            int x = std::min(w - 1, int(fx * w)), y = std::min(h - 1, int(fy * h));
            return px[(std::size_t(y) * w + x) * 4 + 3];
        };
        for (float c : {0.01f, 0.99f}) {
            EXPECT_EQ(alpha(c, 0.01f), 0) << sp.path;
            EXPECT_EQ(alpha(c, 0.99f), 0) << sp.path;
        }
        if (sp.disc) {
            // A circle touching the sides crosses the diagonal at 0.5 + 0.354 = 0.854 on each
            // axis. The probes lie at about 0.884 and 0.794, which leaves room for a soft edge.
            const float out = 0.5f + 0.5f / std::sqrt(2.0f) + 0.03f;  // past the circle
            const float in = 0.5f + 0.5f / std::sqrt(2.0f) - 0.06f;
            EXPECT_EQ(alpha(out, out), 0) << sp.path;
            EXPECT_GT(alpha(in, in), 100) << sp.path;
            // The disc may be translucent, so the centre needs more than 80 of 255 rather than
            // full cover.
            EXPECT_GT(alpha(0.5f, 0.5f), 80) << sp.path;
        } else {
            long covered = 0, edge = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    // Counts pixels more than half opaque, so faint smoothing around an icon does
                    // not count as part of it.
                    bool on = px[(std::size_t(y) * w + x) * 4 + 3] > 128;
                    covered += on;
                    // Counts icon pixels within four pixels of a side. The sum is 0 when the
                    // margin is clear.
                    edge += on && (x < 4 || y < 4 || x >= w - 4 || y >= h - 4);
                }
            // At least a twentieth must be covered, more than 819 pixels at 128 x 128. Without
            // this an empty image would pass the margin check.
            EXPECT_GT(covered, w * h / 20) << sp.path;
            EXPECT_EQ(edge, 0) << sp.path;
        }
        // stb allocates the pixels for each sprite, so they are released on each turn of the loop.
        stbi_image_free(px);
    }
}

}  // namespace
