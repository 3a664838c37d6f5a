/*
 * Reads a variant value as a number, an int or a bool, and writes it as text for messages. The
 * conversions test the held alternative, their own type first, and return false with the out
 * parameter untouched when nothing fits. They are not symmetric: a float can pass toInt but not
 * toBool. describe() visits the variant instead and has text even for an empty value.
 */
#include "platform/value.h"

#include <cstdio>

namespace engine {

bool Value::toNumber(float& out) const {
    if (auto* f = std::get_if<float>(&v_)) return out = *f, true;
    if (auto* i = std::get_if<int>(&v_)) return out = static_cast<float>(*i), true;
    if (auto* b = std::get_if<bool>(&v_)) return out = *b ? 1.0f : 0.0f, true;
    return false;
}

bool Value::toInt(int& out) const {
    if (auto* i = std::get_if<int>(&v_)) return out = *i, true;
    if (auto* b = std::get_if<bool>(&v_)) return out = *b ? 1 : 0, true;
    // -2147483904 is the next float below -2147483648, so the strict test still admits the lowest
    // int; NaN fails both comparisons. What passes is cut toward zero: 2.9 gives 2, -2.9 gives -2.
    if (auto* f = std::get_if<float>(&v_)) {
        // Outside an int's range (or NaN) the conversion is undefined: refused.
        if (!(*f > -2147483904.0f && *f < 2147483648.0f)) return false;
        return out = static_cast<int>(*f), true;
    }
    return false;
}

bool Value::toBool(bool& out) const {
    if (auto* b = std::get_if<bool>(&v_)) return out = *b, true;
    if (auto* i = std::get_if<int>(&v_)) return out = *i != 0, true;
    return false;
}

std::string Value::describe() const {
    // The visitor holds this only as a pointer, so its snprintf calls repeat the 128 by hand:
    // change them together.
    char buf[128];
    struct Visitor {
        char* buf;
        std::string operator()(std::monostate) { return "nothing"; }
        std::string operator()(bool b) { return b ? "true" : "false"; }
        std::string operator()(int i) { return std::to_string(i); }
        std::string operator()(float f) {
            std::snprintf(buf, 128, "%g", f);
            return buf;
        }
        std::string operator()(const std::string& s) { return "\"" + s + "\""; }
        std::string operator()(Vector2 v) {
            std::snprintf(buf, 128, "(%g, %g)", v.x, v.y);
            return buf;
        }
        std::string operator()(Vector3 v) {
            std::snprintf(buf, 128, "(%g, %g, %g)", v.x, v.y, v.z);
            return buf;
        }
        std::string operator()(Vector4 v) {
            std::snprintf(buf, 128, "(%g, %g, %g, %g)", v.x, v.y, v.z, v.w);
            return buf;
        }
        std::string operator()(Quaternion q) {
            std::snprintf(buf, 128, "(%g, %g, %g, %g)", q.x, q.y, q.z, q.w);
            return buf;
        }
        std::string operator()(Color c) {
            std::snprintf(buf, 128, "RGBA(%g, %g, %g, %g)", c.r, c.g, c.b, c.a);
            return buf;
        }
        // Handles give only their kind, so nothing is looked up through them.
        std::string operator()(ObjectHandle) { return "object"; }
        std::string operator()(ComponentHandle) { return "component"; }
        std::string operator()(OpaquePointer) { return "record"; }
    };
    return std::visit(Visitor{buf}, v_);
}

}  // namespace engine
