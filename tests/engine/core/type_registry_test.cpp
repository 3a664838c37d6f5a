// Two component types of one short name: the registry keeps the first and refuses the
// second loudly. Its own executable: the refusal stays in the registry for good.
#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/reflection.h"
#include "platform/scene.h"

namespace first {
struct Twin : engine::Component {
    int speed = 1;
};
ENGINE_COMPONENT(Twin, (engine::Component), (speed))
}  // namespace first

namespace second {
struct Twin : engine::Component {
    float range = 2;
};
ENGINE_COMPONENT(Twin, (engine::Component), (range))
}  // namespace second

namespace {

using namespace engine;

TEST(TypeRegistry, TheSecondTypeOfOneShortNameIsRefused) {
    // Registrars of one file run in order: first::Twin came first.
    const TypeInfo* twin = findType("Twin");
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->type, std::type_index(typeid(first::Twin)));
    EXPECT_NE(twin->field("speed"), nullptr);
    EXPECT_EQ(twin->field("range"), nullptr);
    EXPECT_EQ(findType(typeid(second::Twin)), nullptr);

    std::vector<RefusedType> refused = refusedTypes();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].name, "Twin");
    EXPECT_EQ(refused[0].kept, "first::Twin");
    EXPECT_EQ(refused[0].refused, "second::Twin");

    // Scene data naming the type gets the one that kept the name.
    World world;
    Component* c = world.createObject("o").addByType("Twin");
    EXPECT_NE(dynamic_cast<first::Twin*>(c), nullptr);
}

TEST(TypeRegistry, ARefusalLogsBothTypes) {
    LogCapture log;
    detail::TypeRegistrar late(typeid(second::Twin), "Twin",
                               [] { return detail::describeComponent<second::Twin>("Twin"); });
    EXPECT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_TRUE(log.contains("\"Twin\"")) << "the short name";
    EXPECT_TRUE(log.contains("first::Twin"));
    EXPECT_TRUE(log.contains("second::Twin"));
    EXPECT_EQ(findType("Twin")->type, std::type_index(typeid(first::Twin)));

    // The same type registered again (a registration in a header) is no collision.
    detail::TypeRegistrar again(typeid(first::Twin), "Twin",
                                [] { return detail::describeComponent<first::Twin>("Twin"); });
    EXPECT_EQ(log.count(LogLevel::Error), 1);
}

}  // namespace
