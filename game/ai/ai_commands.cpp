// The player's commands: follow and stay on the use button, the joke line, move orders.
#include "game/ai/ai.h"

namespace game::ai {

// Turns presses of the use button and move orders into flags and a home position, which StandWatch
// and Patrol act on in their next pass. Nothing here moves the NPC except the turn towards the
// player; spoken replies wait until the joke line has ended.
bool AI::voiceFree() const {
    return !jokeFx || jokePlaying + jokeFx.length() < engine::time().time();
}

void AI::playVoice(const engine::AudioClip& clip) {
    engine::AudioSource* voice = vocalFx.get();
    if (!voice || !clip) return;
    voice->clip = clip;
    voice->pitch = engine::random().range(0.94f, 1.0f);
    voice->spatialBlend = 1;
    voice->play();
}

void AI::CommandNPC() {
    if (factionNum != 1 || !followOnUse) return;
    const float now = engine::time().time();

    if (now > commandedTime + 0.5f) {
        orderedMove = false;
        // Drops a cancel left over from GoToPosition, which would end the turn started below
        // before its first step.
        cancelRotate = false;
        commandedTime = now;
        if (attackFinished && !turning && playerTransform) {
            stopSequence("RotateTowards");
            startSequence(RotateTowards(playerPosition(), 10, 2, false), "RotateTowards");
        }
        if (followPlayer) {
            // One clip of the pair may be missing: that draw says nothing.
            if ((stayFx1 || stayFx2) && voiceFree())
                playVoice(engine::random().value() > 0.5f ? stayFx1 : stayFx2);
            // StandWatch walks back to startPosition, so staying means making the current spot the
            // new home.
            startPosition = transform().position();
            followPlayer = false;
        } else {
            if ((followFx1 || followFx2) && voiceFree())
                playVoice(engine::random().value() > 0.5f ? followFx1 : followFx2);
            followPlayer = true;
        }
    }

    if (!jokeFx) return;
    if (jokeCount == 0) talkedTime = now;
    if (now < talkedTime + 0.5f) {
        talkedTime = now;
        ++jokeCount;
        // With jokeActivate at 33, the 34th press plays the line, provided each came within half a
        // second of the one before. A slower press resets the count and is not counted itself.
        if (jokeCount <= jokeActivate) return;
        const engine::AudioClip& line =
            jokeFx2 ? (engine::random().value() > 0.5f ? jokeFx : jokeFx2) : jokeFx;
        playVoice(line);
        jokePlaying = now;
        jokeCount = 0;
    } else {
        jokeCount = 0;
    }
}

// A false runToPos leaves orderedMove unset, so an NPC that is following the player keeps
// following.
void AI::GoToPosition(engine::Vector3 position, bool runToPos) {
    startPosition = position;
    orderedMove = runToPos;
    cancelRotate = true;
}

}  // namespace game::ai
