// Markers that only change how a field is drawn in a scene editor; the running game
// ignores them. Kept so that tools reading the kit's types find them.
#pragma once

namespace kit::objects {

struct ReadOnlyField {
    bool RuntimeReadOnly = false;
    explicit ReadOnlyField(bool runtimeReadOnly) : RuntimeReadOnly(runtimeReadOnly) {}
};
struct LockableField {};
struct QuaternionField {};
struct MinMaxField {
    float MinLimit = 0;
    float MaxLimit = 1;  // before the arguments are stored
    MinMaxField(int min, int max)
        : MinLimit(static_cast<float>(min)), MaxLimit(static_cast<float>(max)) {}
};

}  // namespace kit::objects
