/*
 * Runs a countdown through a list of sections: onFrame lowers the time left, and at zero it raises
 * the section's event, steps on and lets enterSections load the next section or reset. Listeners
 * may call back into the timer, so the code compares the run number before and after each
 * section's event and stops if a reset happened in between.
 */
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
    // A countdown halted midway by deactivation still has time left or a later section, so it is
    // refused here until ResetTimer clears it.
    if (counting || timer != 0 || currentSection != 0) return;
    counting = true;
    startFrame = engine::time().frameCount();
    currentSection = 0;
    enterSections();
}

void ObjectTimerController::ResetTimer() {
    stopAllSequences();
    counting = false;
    ++runs;
    // The state is cleared before OnReset is raised, so a listener can call StartTimer at once and
    // pass its check.
    timer = 0;
    currentSection = 0;
    OnReset.invoke();
}

void ObjectTimerController::onDeactivate() {
    counting = false;  // stopped where it is, without a reset
}

void ObjectTimerController::enterSections() {
    const std::uint64_t run = runs;
    // Sections without time finish on the spot: times 0, 0 and 2 raise two events in one call,
    // then wait in the third with 2 seconds left.
    while (currentSection < static_cast<int>(Sequence.size())) {
        timer = Sequence[currentSection].Time;
        if (timer > 0) return;  // counts down from the next frame on
        Sequence[currentSection].OnTimeElapsed.invoke();
        // A listener that reset the timer (or reset and started it again) owns it now.
        if (run != runs) return;
        ++currentSection;
    }
    ResetTimer();
}

void ObjectTimerController::onFrame() {
    if (!counting || engine::time().frameCount() == startFrame) return;
    if (currentSection >= static_cast<int>(Sequence.size())) return ResetTimer();  // list shrank
    const float length = Sequence[currentSection].Time;
    // Overshoot is dropped, not carried over: 0.01 left minus a 0.03 frame gives 0, and the next
    // section starts at its full length.
    timer = engine::clamp(timer - engine::time().deltaTime(), 0.0f, length);
    if (timer > 0) return;
    const std::uint64_t run = runs;
    Sequence[currentSection].OnTimeElapsed.invoke();
    if (run != runs) return;
    ++currentSection;
    enterSections();
}

ENGINE_RECORD(ObjectTimerController::SequenceSection, (name, Time, OnTimeElapsed))
ENGINE_COMPONENT(ObjectTimerController, (engine::Component),
                 (PlayOnCreate, OnReset, Sequence, StartTimer, ResetTimer))
ENGINE_READ_ONLY_PROPERTY(ObjectTimerController, Timer, Timer)
ENGINE_READ_ONLY_PROPERTY(ObjectTimerController, CurrentSection, CurrentSection)
ENGINE_READ_ONLY_PROPERTY(ObjectTimerController, NormalizedTime, NormalizedTime)

}  // namespace kit::objects
