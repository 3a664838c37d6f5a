// Builds objects from scene data detached from the world: template instances, fields
// bound by reflection, and the "#id" references resolved once the whole load exists.
#pragma once

#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/scene_data.h"

namespace engine {

class SceneBuilder {
public:
    struct Scope {  // the ids of one file, or of one template instance
        std::map<std::string, SceneObject*, std::less<>> ids;
        Scope* parent = nullptr;
    };

    // `templatePath` names the template this load validates or instantiates.
    SceneBuilder(World& world, BindContext& ctx, std::string_view templatePath = {});
    ~SceneBuilder();
    SceneBuilder(const SceneBuilder&) = delete;
    SceneBuilder& operator=(const SceneBuilder&) = delete;

    // Builds one object and its children; nullptr when it failed before the object
    // existed. What was built stays listed for `discard` either way.
    SceneObject* build(const Json& j, Transform* parent);
    // Resolves every "#id" reference; once, after all objects are built.
    void resolve();
    // Frees everything built, newest first: the world finds it at the end of its list.
    void discard();
    // Refuses a list whose objects, its templates' whole hierarchies counted, would pass
    // the object limit, before any of it is built.
    bool fitsObjectLimit(const Json& list);
    const std::vector<SceneObject*>& roots() const { return roots_; }
    int created() const { return created_; }

private:
    SceneObject* object(const Json& j, Transform* parent, Scope* scope, int depth);
    SceneObject* instance(const Json& j, Transform* parent, Scope* scope, int depth);
    Template instanceTemplate(const Json& j);
    bool withinObjectLimit(long long more);
    bool checkKeys(const Json& j);
    SceneObject* create(const Json& j, Transform* parent, int depth);
    bool readHeader(const Json& j, SceneObject& o, Scope* scope);
    bool readPose(const Json& j, SceneObject& o);
    void components(SceneObject& o, const Json& list);
    void component(SceneObject& o, const Json& c);
    void children(const Json& list, SceneObject& o, Scope* scope, int depth);
    void merge(Json& target, const Json& overrides) const;
    void resolveOne(Scope* scope, BindContext::Pending& p);
    SceneObject* lookup(Scope* scope, std::string_view id) const;
    void takePending(Scope* scope);

    World& world_;
    BindContext& ctx_;
    std::deque<Scope> scopes_;  // stable addresses
    std::vector<std::pair<Scope*, BindContext::Pending>> pending_;
    std::vector<SceneObject*> roots_;
    int created_ = 0;
    bool pushedTemplate_ = false;
};

}  // namespace engine
