// A countdown through timed sections: when a section's time runs out its event is
// raised, and after the last one the timer resets (raising OnReset). The countdown
// advances once a frame; it is kept in the frame step rather than in a started sequence
// so that a timer restarted from its own reset (a blinking lamp) allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/events.h"
#include "platform/scene.h"

namespace kit::objects {

class ObjectTimerController : public engine::Component {
public:
    struct SequenceSection {
        std::string name;
        float Time = 1;  // seconds of game time
        engine::SceneEvent<> OnTimeElapsed;
    };

    bool PlayOnCreate = false;
    engine::SceneEvent<> OnReset;  // every reset, the one at the end included
    std::vector<SequenceSection> Sequence;

    float Timer() const { return timer; }  // seconds left in the section
    int CurrentSection() const { return currentSection; }
    float NormalizedTime() const;  // 1 down to 0 within each section

    void StartTimer();  // only from the reset state: no effect while counting
    void ResetTimer();

protected:
    void onCreate() override;
    void onFrame() override;
    void onDeactivate() override;

private:
    void enterSections();  // from the current section: its time, or the events of empty ones

    float timer = 0;
    int currentSection = 0;
    bool counting = false;
    std::int64_t startFrame = -1;  // the countdown's first wait ends in the next frame
    std::uint64_t runs = 0;        // a reset ends the countdown that was running
};

}  // namespace kit::objects
