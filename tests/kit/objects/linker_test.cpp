// Parameter links: every kind of value, text formatting, animation-controller
// parameters, dotted member paths, entry points, resolution after a parent change, and
// links that cannot work.
#include <gtest/gtest.h>

#include <string>

#include "journal.h"
#include "kit/objects/parameter_linker_controller.h"
#include "platform/animation.h"
#include "platform/log.h"
#include "platform/scenes.h"
#include "platform/ui.h"

using namespace engine;
using kit::objects::ParameterLinkerController;
using objects_test::Gauge;

namespace {

// A link from the gauge "Source" to the gauge "Target" (or other members given), both
// children of the linker's object.
std::string link(const std::string& sourceMember, const std::string& targetMember,
                 const std::string& targetType = "Gauge", const std::string& sourceType = "Gauge",
                 const std::string& extra = "") {
    // The name comes out as "Level to Count", which the log checks below look for. The extra text
    // lands inside the link's object after the last value, so it has to bring its own leading
    // comma.
    return R"({"name": ")" + sourceMember + " to " + targetMember +
           R"(", "SourceObjectPath": "Source", "SourceComponentType": ")" + sourceType +
           R"(", "SourceParameterName": ")" + sourceMember +
           R"(", "TargetObjectPath": "Target", "TargetComponentType": ")" + targetType +
           R"(", "TargetParameterName": ")" + targetMember + "\"" + extra + "}";
}

class LinkerTest : public ::testing::Test {
protected:
    World world;
    Gauge* source = nullptr;
    Gauge* target = nullptr;
    ParameterLinkerController* linker = nullptr;

    // Puts the links into a linker whose children Source and Target match the paths that link()
    // writes. The linkerExtra text follows the Links array and needs a leading comma too. The
    // three pointers are set only here, so every test calls this before it uses them.
    void load(const std::string& links, const std::string& linkerExtra = "") {
        const std::string scene = R"({"format": 1, "objects": [
          {"name": "Linker", "id": "linker",
           "components": [{"type": "ParameterLinkerController", "Links": [)" +
                                  links + "]" + linkerExtra + R"(}],
           "children": [
             {"name": "Source", "id": "source", "components": [{"type": "Gauge"}]},
             {"name": "Target", "id": "target",
              "components": [{"type": "Gauge"}, {"type": "Text"},
                             {"type": "AnimationController", "controller": "animation/objects_playground.json"}]}]}]})";
        ASSERT_TRUE(loadSceneText(world, scene, "links.json"));
        linker = world.findComponent<ParameterLinkerController>();
        source = world.find("Linker/Source")->get<Gauge>();
        target = world.find("Linker/Target")->get<Gauge>();
    }
    AnimationController& animator() {
        return *world.find("Linker/Target")->get<AnimationController>();
    }
    void frame() { world.step(0.02f); }
};

TEST_F(LinkerTest, FloatsBecomeTextWithTwoDecimalsInFieldsAndProperties) {
    // The first two links write the same number to a plain field and to a property with a setter.
    // The last two share Label, where "12" from Count is replaced by "false" from On because links
    // run in their listed order.
    load(link("Level", "text", "Text") + "," + link("Level", "Caption") + "," +
         link("Count", "Label") + "," + link("On", "Label"));
    source->Level = 3.14159f;
    source->Count = 12;
    frame();
    EXPECT_EQ(world.find("Linker/Target")->get<Text>()->text, "3.14");
    EXPECT_EQ(target->Caption(), "3.14");
    EXPECT_EQ(target->Label, "false");  // the later link of the same member wins
    // A second frame with a new value shows that links copy continuously, and that the two
    // decimals and the leading zero are kept for negative numbers.
    source->Level = -0.5f;
    frame();
    EXPECT_EQ(target->Caption(), "-0.50");
}

TEST_F(LinkerTest, NumbersAndTruthValuesConvertBetweenMembers) {
    // Level and Count cross over, but both links read the source and write the target, so neither
    // feeds the other: 2.6 arrives as 3, 4 as 4.0, and a Count other than zero as true.
    load(link("Level", "Count") + "," + link("Count", "Level") + "," + link("Count", "On"));
    source->Level = 2.6f;
    source->Count = 4;
    frame();
    EXPECT_EQ(target->Count, 3);  // rounded to the nearest
    EXPECT_FLOAT_EQ(target->Level, 4);
    EXPECT_TRUE(target->On);
}

TEST_F(LinkerTest, AnimationControllerParametersOnEitherSide) {
    // The same Level goes to a whole-number parameter, where 6.7 is rounded to 7, and to a float
    // parameter, where it stays 6.7. The last link is written out because it reads and writes on
    // Target, which link() cannot express.
    load(
        link("Level", "Count", "AnimationController") + "," +
        link("Level", "Opening", "AnimationController") + "," +
        link("On", "Open", "AnimationController") + "," +
        R"({"name": "back", "SourceObjectPath": "Target", "SourceComponentType": "AnimationController",
                   "SourceParameterName": "MovementDamp", "TargetObjectPath": "Target",
                   "TargetComponentType": "Gauge", "TargetParameterName": "Level"})");
    source->Level = 6.7f;
    source->On = true;
    frame();
    EXPECT_EQ(animator().getInt("Count"), 7);
    EXPECT_FLOAT_EQ(animator().getFloat("Opening"), 6.7f);
    EXPECT_TRUE(animator().getBool("Open"));
    EXPECT_FLOAT_EQ(target->Level, 0.1f);  // the parameter's default, read back into a field
}

TEST_F(LinkerTest, ADottedPathReadsThroughTheMemberResolvedAtTheStart) {
    load(link("Next.Level", "Level"));
    Gauge& far = world.createObject("Far").add<Gauge>();
    Gauge& other = world.createObject("Other").add<Gauge>();
    // Next can only be set after loading, when the source exists. The links are then resolved by
    // hand so that the path is bound to the far gauge.
    source->Next = &far;
    linker->Links[0].Init(&linker->transform(), nullptr, *linker);  // as the first frame does
    far.Level = 5;
    frame();
    EXPECT_FLOAT_EQ(target->Level, 5);
    far.Level = 6;
    source->Next = &other;  // not followed until the links resolve again
    frame();
    // The link still reads the far gauge it was bound to. Had it followed Next anew, it would have
    // copied the other gauge's Level of 0.
    EXPECT_FLOAT_EQ(target->Level, 6);
}

TEST_F(LinkerTest, MissingMembersAndIncompatibleValuesAreReportedOnceAndSkipped) {
    // Capturing starts before the load so that messages from resolving the links are counted as
    // well.
    LogCapture log;
    load(link("Nothing", "Level") + "," + link("Offset", "Level") + "," + link("Level", "Count"));
    source->Level = 2;
    for (int i = 0; i < 5; ++i) frame();
    // Two bad links over five frames would give ten errors if each were reported on every frame.
    // One fails for want of the member, the other because a vector cannot be written to a float.
    EXPECT_EQ(log.count(LogLevel::Error), 2);
    EXPECT_TRUE(log.contains("link \"Nothing to Level\": no member \"Nothing\" on Gauge"));
    EXPECT_TRUE(log.contains("link \"Offset to Level\": cannot write"));
    EXPECT_EQ(target->Count, 2);  // the good link still copies
}

TEST_F(LinkerTest, ACustomEntryPointWithoutItsComponentFindsNothingQuietly) {
    LogCapture log;
    // The link asks for a custom entry point but the linker names no component for it, so the
    // target search has nowhere to begin. The link stays unresolved and the target keeps its 0,
    // though the source holds 9.
    load(link("Level", "Level", "Gauge", "Gauge", R"(, "TargetEntryPoint": "CustomEntryPoint")"));
    source->Level = 9;
    frame();
    EXPECT_FLOAT_EQ(target->Level, 0);
    EXPECT_FALSE(linker->Links[0].resolved());
    EXPECT_EQ(log.count(LogLevel::Error), 0);
}

TEST_F(LinkerTest, ACustomEntryPointIsTheTransformOfAComponentMember) {
    // The entry point is the component that the source gauge's Next names: a gauge on
    // another object, under which "Target" is found.
    load(R"({"name": "far", "SourceObjectPath": "Source", "SourceComponentType": "Gauge",
             "SourceParameterName": "Level", "TargetObjectPath": "Target", "TargetComponentType": "Gauge",
             "TargetParameterName": "Level", "TargetEntryPoint": "CustomEntryPoint"})",
         R"(, "CustomEntryComponent": "#source/Gauge", "CustomEntryParameter": "Next")");
    SceneObject& elsewhere = world.createObject("Elsewhere");
    // There are now two objects called Target, so only the entry point decides which one is found.
    // The one beside Source must stay at 0.
    Gauge& farTarget = world.createObject("Target", &elsewhere.transform()).add<Gauge>();
    // Next has to be set before the first frame, since that is when the links resolve their entry
    // point.
    source->Next = &elsewhere.add<Gauge>();
    source->Level = 4;
    frame();
    EXPECT_EQ(linker->CustomEntryPoint(), &elsewhere.transform());
    EXPECT_FLOAT_EQ(farTarget.Level, 4);
    EXPECT_FLOAT_EQ(target->Level, 0);
}

TEST(LinkerParent, LinksResolveAgainAfterAParentChange) {
    World world;
    // The gauge with Level 7 sits on the linker's own object, and the target path asks for a
    // sibling called Display. Under Plain there is none; Panel has one.
    const char* scene = R"({"format": 1, "objects": [
      {"name": "Plain", "children": [{"name": "Linker", "components": [{"type": "Gauge", "Level": 7},
         {"type": "ParameterLinkerController", "Links": [{"name": "up",
           "SourceObjectPath": "", "SourceComponentType": "Gauge", "SourceParameterName": "Level",
           "TargetObjectPath": "../Display", "TargetComponentType": "Gauge", "TargetParameterName": "Level"}]}]}]},
      {"name": "Panel", "children": [{"name": "Display", "components": [{"type": "Gauge"}]}]}]})";
    ASSERT_TRUE(loadSceneText(world, scene, "parent.json"));
    world.step(0.02f);
    Gauge* display = world.find("Panel/Display")->get<Gauge>();
    EXPECT_FLOAT_EQ(display->Level, 0);  // no "Display" beside the linker yet
    world.find("Plain/Linker")->transform().setParent(&world.find("Panel")->transform());
    // The frame after the move is what resolves the path again and copies the 7. A link that had
    // given up for good after its first failure would leave Display at 0.
    world.step(0.02f);
    EXPECT_FLOAT_EQ(display->Level, 7);
}

}  // namespace
