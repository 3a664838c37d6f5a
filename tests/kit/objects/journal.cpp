/*
 * Registers the test components and their members with the reflection system, so that scene data
 * and parameter links can reach them by name.
 */
#include "journal.h"

#include "platform/reflection.h"

namespace objects_test {
ENGINE_COMPONENT(Journal, (engine::Component), (Ping, Note, Values, Entered, Exited))
ENGINE_COMPONENT(Gauge, (engine::Component), (Level, Count, On, Label, Offset, Next))
ENGINE_READ_ONLY_PROPERTY(Gauge, Doubled, Doubled)
ENGINE_PROPERTY(Gauge, Caption, Caption, SetCaption)
ENGINE_COMPONENT(Lockables, (engine::Component), (Plain, One, Two, Three, Four))
}  // namespace objects_test
