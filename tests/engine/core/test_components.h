// Small components that record what the engine did to them.
#pragma once

#include <string>
#include <vector>

#include "platform/scene.h"

namespace enginetest {

// Every lifecycle step appends "<name>.<step>" to one shared journal.
inline std::vector<std::string>& journal() {
    // One vector for the whole program, even when several source files include this header.
    // Nothing here empties it, so entries carry over between tests until a test clears it.
    static std::vector<std::string> j;
    return j;
}

class Recorder : public engine::Component {
public:
    // The label prefixes the journal entries; two recorders left with the default cannot be told
    // apart there.
    explicit Recorder(std::string l = "r") : label(std::move(l)) {}
    std::string label;
    int hits = 0;
    float lastAmount = 0;

    void Hit() {
        ++hits;
        journal().push_back(label + ".Hit");
    }
    void TakeDamage(float amount) {
        // Only the latest amount is kept, and the journal entry does not include it, so check the
        // value here.
        lastAmount = amount;
        journal().push_back(label + ".TakeDamage");
    }

protected:
    void onCreate() override { journal().push_back(label + ".create"); }
    void onActivate() override { journal().push_back(label + ".activate"); }
    void onFirstFrame() override { journal().push_back(label + ".first"); }
    void onFrame() override { journal().push_back(label + ".frame"); }
    void onPhysicsStep() override { journal().push_back(label + ".physics"); }
    void onLateFrame() override { journal().push_back(label + ".late"); }
    void onDeactivate() override { journal().push_back(label + ".deactivate"); }
    void onDestroy() override { journal().push_back(label + ".destroy"); }
};

}  // namespace enginetest
