#include "journal.h"

#include "platform/reflection.h"

namespace objects_test {
ENGINE_COMPONENT(Journal, (engine::Component), (Ping, Note, Values, Entered, Exited))
ENGINE_COMPONENT(Lockables, (engine::Component), (Plain, One, Two, Three, Four))
}  // namespace objects_test
