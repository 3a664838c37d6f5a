#include "game/frontend/ui_text_type_writer.h"

#include "platform/reflection.h"

namespace game::frontend {
namespace {

// Bytes in the UTF-8 sequence that starts with `lead`: a letter is never cut in half.
std::size_t letterLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

}  // namespace

void UITextTypeWriter::onActivate() {
    txt = get<engine::Text>();
    story = Detail;
    if (engine::Text* label = txt.get()) label->text.clear();
    startSequence("PlayText");
}

engine::Sequence UITextTypeWriter::PlayText() {
    for (std::size_t i = 0; i < story.size();) {
        const std::size_t n =
            std::min(letterLength(static_cast<unsigned char>(story[i])), story.size() - i);
        if (engine::Text* label = txt.get()) label->text.append(story, i, n);
        i += n;
        co_await engine::waitSeconds(time);
    }
}

ENGINE_COMPONENT(UITextTypeWriter, (engine::Component), (okButton, time, Detail, PlayText))

}  // namespace game::frontend
