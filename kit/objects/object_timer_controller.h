// A countdown through timed sections: when a section's time runs out its event is
// raised, and after the last one the timer resets (raising OnReset).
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

private:
    engine::Sequence Countdown(std::uint64_t run);

    float timer = 0;
    int currentSection = 0;
    std::uint64_t runs = 0;  // a reset ends the countdown that was running
};

}  // namespace kit::objects
