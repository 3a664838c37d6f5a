#include "kit/objects/object_timer_controller.h"

#include "platform/reflection.h"

namespace kit::objects {

void ObjectTimerController::onCreate() {
    if (PlayOnCreate) StartTimer();
}

float ObjectTimerController::NormalizedTime() const {
    if (currentSection < 0 || currentSection >= static_cast<int>(Sequence.size())) return 0;
    const float length = Sequence[currentSection].Time;
    return length > 0 ? timer / length : 0.0f;
}

void ObjectTimerController::StartTimer() {
    if (timer != 0 || currentSection != 0) return;
    startSequence(Countdown(runs), "Countdown");
}

void ObjectTimerController::ResetTimer() {
    stopAllSequences();
    ++runs;
    timer = 0;
    currentSection = 0;
    OnReset.invoke();
}

engine::Sequence ObjectTimerController::Countdown(std::uint64_t run) {
    currentSection = 0;
    while (currentSection < static_cast<int>(Sequence.size())) {
        const float length = Sequence[currentSection].Time;
        timer = length;
        while (timer > 0) {
            co_await engine::nextFrame();
            timer = engine::clamp(timer - engine::time().deltaTime(), 0.0f, length);
        }
        Sequence[currentSection].OnTimeElapsed.invoke();
        // A listener that reset the timer (or reset and started it again) owns it now.
        if (run != runs) co_return;
        ++currentSection;
    }
    ResetTimer();
}

ENGINE_RECORD(ObjectTimerController::SequenceSection, (name, Time, OnTimeElapsed))
ENGINE_COMPONENT(ObjectTimerController, (engine::Component),
                 (PlayOnCreate, OnReset, Sequence, StartTimer, ResetTimer))
ENGINE_READ_ONLY_PROPERTY(ObjectTimerController, Timer, Timer)
ENGINE_READ_ONLY_PROPERTY(ObjectTimerController, CurrentSection, CurrentSection)
ENGINE_READ_ONLY_PROPERTY(ObjectTimerController, NormalizedTime, NormalizedTime)

}  // namespace kit::objects
