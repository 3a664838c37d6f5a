/*
 * Turns the exception being handled into one log line that says which step failed, on which
 * component type and object, and why. guardedCallOn() calls it from inside its catch block, and it
 * must stay there: the bare rethrow that recovers the message would end the program if no
 * exception were active. Its own failures are swallowed, since an exception leaving a noexcept
 * function also terminates.
 */
#include "engine/core/guarded_call.h"

#include <exception>
#include <string>
#include <typeindex>

#include "engine/core/type_names.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace engine::detail {

void reportCaughtException(HandleId object, const std::type_info* componentType,
                           std::string_view step, std::string_view name) noexcept {
    try {
        std::string what;
        try {
            throw;
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
            what = "an exception of unknown type";
        }
        std::string line = "exception in ";
        line += step;
        if (!name.empty()) line.append(" \"").append(name).append("\"");
        if (componentType) {
            // The registered name is preferred; a type without registration falls back to its
            // demangled C++ name.
            const TypeInfo* t = findType(std::type_index(*componentType));
            line += " of ";
            line += t ? t->name : demangledName(*componentType);
        }
        // Looked up by handle because the call that threw may have destroyed the object.
        if (SceneObject* o = ObjectHandle{object}.get())
            line.append(" on \"").append(o->name()).append("\"");
        else
            line += " on a destroyed object";
        line.append(": ").append(what);
        logError(line);
    } catch (...) {
        // Out of memory while reporting: nothing sensible is left to do.
    }
}

}  // namespace engine::detail
