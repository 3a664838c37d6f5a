/*
 * Checks how a typewriter fills a label letter by letter. Activating the box types the first
 * letter at once and world steps add the rest, so the tests set Detail while the box is hidden.
 */
#include "game/frontend/ui_text_type_writer.h"

#include <gtest/gtest.h>

#include "platform/ui.h"

namespace game::frontend {
namespace {

class TypeWriter : public ::testing::Test {
protected:
    TypeWriter() {
        box.setActive(false);
        label = &box.add<engine::Text>();
        // Stale text, so a writer that appended without clearing would be caught.
        label->text = "left over";
        writer = &box.add<UITextTypeWriter>();
    }
    engine::World world;
    engine::SceneObject& box = world.createObject("Story");
    engine::Text* label = nullptr;
    UITextTypeWriter* writer = nullptr;
};

TEST_F(TypeWriter, TypesOneLetterAtATime) {
    writer->Detail = "abc";
    writer->time = 0.01f;
    box.setActive(true);
    EXPECT_EQ(label->text, "a");
    std::vector<std::string> seen;
    for (int i = 0; i < 4; ++i) {
        world.step(0.011f);  // a frame a little longer than a letter
        seen.push_back(label->text);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"ab", "abc", "abc", "abc"}));
}

TEST_F(TypeWriter, ShowingItAgainStartsFromAnEmptyLabel) {
    writer->Detail = "hello";
    writer->time = 0.1f;
    box.setActive(true);
    for (int i = 0; i < 2; ++i) world.step(0.101f);
    EXPECT_EQ(label->text, "hel");
    box.setActive(false);
    writer->Detail = "hi";
    box.setActive(true);
    EXPECT_EQ(label->text, "h");
    // More steps than the new text needs, so letters still due from the old one would show up.
    for (int i = 0; i < 5; ++i) world.step(0.101f);
    EXPECT_EQ(label->text, "hi");
}

TEST_F(TypeWriter, ALetterOfSeveralBytesComesWhole) {
    // Three letters in five bytes: typing by bytes would have shown only three bytes after two
    // steps.
    writer->Detail = "\xC3\xA9t\xC3\xA9";  // "été"
    writer->time = 0.1f;
    box.setActive(true);
    EXPECT_EQ(label->text, "\xC3\xA9");
    world.step(0.101f);
    world.step(0.101f);
    EXPECT_EQ(label->text, "\xC3\xA9t\xC3\xA9");
}

}  // namespace
}  // namespace game::frontend
