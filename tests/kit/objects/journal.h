// A listener for scene data and run-time wiring: writes what it is called with.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kit/objects/objects.h"

namespace objects_test {

class Journal : public engine::Component {
public:
    std::vector<std::string> lines;

    void Ping() { lines.push_back("ping"); }
    void Note(std::string text) { lines.push_back(text); }
    void Values(float a, float b) {
        lines.push_back(std::to_string(static_cast<int>(a)) + " " +
                        std::to_string(static_cast<int>(b)));
    }
    void Entered(std::shared_ptr<kit::objects::CollisionData> c) { contact("enter", c); }
    void Exited(std::shared_ptr<kit::objects::CollisionData> c) { contact("exit", c); }

    std::vector<std::shared_ptr<kit::objects::CollisionData>> records;  // as received, in order

private:
    void contact(const char* kind, const std::shared_ptr<kit::objects::CollisionData>& c) {
        records.push_back(c);
        engine::Collider* other = c ? c->OtherCollider.get() : nullptr;
        lines.push_back(std::string(kind) + " " + (other ? other->object().name() : "?"));
    }
};

// Lockable events of every arity, for scene data.
class Lockables : public engine::Component {
public:
    kit::objects::BaseEvent<> Plain;
    kit::objects::BaseEvent<float> One;
    kit::objects::BaseEvent<float, float> Two;
    kit::objects::BaseEvent<int, int, int> Three;
    kit::objects::BaseEvent<int, int, int, int> Four;
};

}  // namespace objects_test

namespace objects_test {

// Members of every kind, for parameter links.
class Gauge : public engine::Component {
public:
    float Level = 0;
    int Count = 0;
    bool On = false;
    std::string Label;
    engine::Vector3 Offset;
    engine::Ref<Gauge> Next;  // for dotted member paths

    float Doubled() const { return Level * 2; }
    const std::string& Caption() const { return caption; }
    void SetCaption(std::string c) { caption = std::move(c); }

private:
    std::string caption;
};

}  // namespace objects_test
