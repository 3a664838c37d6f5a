/*
 * Copies values between components every frame, one per link. On the first frame the controller
 * finds the custom entry transform, then Init resolves both sides of each link to a component and
 * either a reflected member or an animation parameter. Update reads the source, converts the value
 * where needed and writes the target. A side that cannot be resolved leaves its link idle, and a
 * refused write stops the link; both last until the next Init, which a change of parent triggers.
 */
#include "kit/objects/parameter_linker_controller.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "kit/objects/transform_extensions.h"
#include "platform/log.h"
#include "platform/reflection.h"

namespace kit::objects {

namespace {

using Link = ParameterLinkerController::ParameterLink;
using Kind = ParameterLinkerController::AnimatorParameterType;

void linkError(const engine::Component& owner, const Link& link, const std::string& fault) {
    engine::logError("ParameterLinkerController on \"" + owner.object().name() + "\": link \"" +
                     link.name + "\": " + fault);
}

Kind GetAnimatorParameterType(engine::Component* c, std::string_view name,
                              engine::Ref<engine::AnimationController>& animator) {
    // None covers both a component that is no animation controller and a parameter that cannot be
    // linked; resolveSide then looks for a member of that name. The animator handle is set only
    // together with a kind other than None, and Update relies on that pairing.
    auto* controller = dynamic_cast<engine::AnimationController*>(c);
    if (!controller) return Kind::None;
    const auto kind = controller->parameterKind(name);
    if (!kind) return Kind::None;
    Kind mapped = Kind::None;
    switch (*kind) {
        case engine::ParameterKind::Float:
            mapped = Kind::Float;
            break;
        case engine::ParameterKind::Int:
            mapped = Kind::Integer;
            break;
        case engine::ParameterKind::Bool:
            mapped = Kind::Boolean;
            break;
        case engine::ParameterKind::Trigger:
            // A trigger keeps None, so it is never linked as an animation parameter.
            break;
    }
    if (mapped != Kind::None) animator = controller;
    return mapped;
}

// Walks "a.b.c": every part but the last names a member holding a component. Returns
// false (with a fault) when a part cannot be read; the side then has no member.
bool GetNestedParameter(Link::Side& side, std::string_view path, std::string& fault) {
    // The caller must have set side.object to a live component, as it is used without a check. For
    // "a.b" the first pass reads member a and moves on to the component it holds, and the second
    // finds b there and stores it as the side's member.
    engine::Component* at = side.object.get();
    while (true) {
        const std::size_t dot = path.find('.');
        // Without a dot the length is npos, so the part is all that remains of the path.
        const std::string_view part = path.substr(0, dot);
        const engine::TypeInfo* type = at->typeInfo();
        const engine::FieldInfo* member = type ? type->field(part) : nullptr;
        if (!member) {
            fault = "no member \"" + std::string(part) + "\" on " + at->typeName();
            return false;
        }
        if (dot == std::string_view::npos) {
            side.member = member;
            return true;
        }
        const engine::Value value = member->get(*at);
        const auto* handle = value.as<engine::ComponentHandle>();
        engine::Component* next = handle ? handle->get() : nullptr;
        if (!next) {
            fault =
                "member \"" + std::string(part) + "\" of " + at->typeName() + " holds no component";
            return false;
        }
        at = next;
        // The side's object moves along with the walk, because Update applies the final member to
        // this object. The walk is done once: if a member on the way later holds another
        // component, the link stays with the old one until the next Init.
        side.object = engine::ComponentHandle{at->handleId()};
        path.remove_prefix(dot + 1);
    }
}

void resolveSide(Link::Side& side, engine::Transform* start, const std::string& path,
                 const std::string& typeName, const std::string& member, const Link& link,
                 const engine::Component& owner) {
    // Clearing the whole side keeps a member found by an earlier Init from being applied to a
    // component of another type.
    side = {};
    engine::Transform* found = start ? TransformExtensions::FindByPath(start, path) : nullptr;
    engine::Component* c = found ? found->object().getByTypeName(typeName) : nullptr;
    if (!c) return;  // skipped quietly every frame: the object or component is not there
    side.object = engine::ComponentHandle{c->handleId()};
    // An animation parameter wins over a reflected member of the same name.
    side.animatorType = GetAnimatorParameterType(c, member, side.animator);
    if (side.animatorType != Kind::None) return;
    std::string fault;
    if (!GetNestedParameter(side, member, fault)) {
        // The walk may have stopped at a component halfway, so the object is dropped and Update
        // sees an empty side.
        side.object = {};
        linkError(owner, link, fault);
    }
}

// Writes a number with two decimals ("0.00") into a buffer that needs no allocation.
engine::Value formatFloat(float f, char (&buf)[48]) {
    // 1.5 becomes "1.50". The longest finite float, with a minus sign, 39 digits, the point and
    // two decimals, takes 43 characters and fits the buffer.
    const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed, 2);
    if (r.ec != std::errc()) return engine::Value(std::string_view("NaN"));
    return engine::Value(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

// The value in the member's own kind, where the plain conversions of values fall short:
// numbers and truth values into text, text into numbers, floats rounded into integers.
bool convertFor(const engine::FieldInfo& member, const engine::Value& v, engine::Value& out,
                char (&buf)[48]) {
    // Returns false when no rule covers the pair of kinds or the value cannot be expressed; out
    // counts only after true. The comma in the returns below first assigns out and then yields
    // true.
    const std::string& kind = member.typeName;
    if (kind == "string") {
        if (const float* f = v.as<float>()) return out = formatFloat(*f, buf), true;
        if (const int* i = v.as<int>()) {
            const auto r = std::to_chars(buf, buf + sizeof buf, *i);
            return out = engine::Value(std::string_view(buf, r.ptr - buf)), true;
        }
        if (const bool* b = v.as<bool>()) return out = engine::Value(*b ? "true" : "false"), true;
        return false;
    }
    if (kind == "int") {
        if (const float* f = v.as<float>()) {
            // NaN and infinity have no integer value, and casting them would be undefined
            // behaviour.
            if (!std::isfinite(*f)) return false;
            // In the default rounding mode ties go to the even number: 2.5 becomes 2 and 3.5
            // becomes 4.
            return out = engine::Value(static_cast<int>(std::nearbyint(*f))), true;
        }
    }
    if (const std::string* s = v.as<std::string>(); s && (kind == "float" || kind == "int")) {
        char* end = nullptr;
        const float f = std::strtof(s->c_str(), &end);
        // Parsing stops at the first character that does not fit, so "12px" gives 12. An end still
        // at the start means that no number was found, as in "abc".
        if (end == s->c_str()) return false;
        out = kind == "int" ? engine::Value(static_cast<int>(std::nearbyint(f))) : engine::Value(f);
        return true;
    }
    return false;
}

}  // namespace

void Link::Init(engine::Transform* thisTransform, engine::Transform* customEntryPoint,
                const engine::Component& owner) {
    // A link stopped by a refused write gets a new try with its newly resolved sides.
    refused = false;
    resolveSide(
        source,
        SourceEntryPoint == EntryPointMode::ThisTransform ? thisTransform : customEntryPoint,
        SourceObjectPath, SourceComponentType, SourceParameterName, *this, owner);
    resolveSide(
        target,
        TargetEntryPoint == EntryPointMode::ThisTransform ? thisTransform : customEntryPoint,
        TargetObjectPath, TargetComponentType, TargetParameterName, *this, owner);
}

void Link::Update(const engine::Component& owner) {
    if (refused) return;
    engine::Component* from = source.object.get();
    engine::Component* to = target.object.get();
    // The handles are read again every frame, so a component destroyed since Init makes the link
    // idle without an error.
    if (!from || !to) return;
    engine::Value value;
    switch (source.animatorType) {
        case Kind::None:
            if (!source.member) return;
            value = source.member->get(*from);
            break;
        case Kind::Boolean:
            // The animator is the same component as the one checked above, so it needs no null
            // check of its own; the same holds on the target side.
            value = source.animator->getBool(SourceParameterName);
            break;
        case Kind::Integer:
            value = source.animator->getInt(SourceParameterName);
            break;
        case Kind::Float:
            value = source.animator->getFloat(SourceParameterName);
            break;
    }
    char buf[48];
    bool written = false;
    switch (target.animatorType) {
        case Kind::None: {
            if (!target.member) return;
            engine::Value converted;
            // A float into text or into an integer takes our own rule (two decimals,
            // rounding), not the plain conversion.
            const std::string& kind = target.member->typeName;
            const bool ownRule = value.is<float>() && (kind == "string" || kind == "int");
            // For other pairs the member's own conversion goes first and convertFor is only the
            // fallback. A float 2.567 bound for text skips it and arrives as "2.57".
            if (!ownRule) written = target.member->set(*to, value);
            if (!written && convertFor(*target.member, value, converted, buf))
                written = target.member->set(*to, converted);
            break;
        }
        case Kind::Boolean: {
            bool b;
            // The condition assigns on purpose: written records whether the value could be read as
            // a truth value, and b is used only if so.
            if ((written = value.toBool(b))) target.animator->setBool(TargetParameterName, b);
            break;
        }
        case Kind::Integer: {
            float f;
            // The assignment takes the result of both tests, and f is looked at only once toNumber
            // has filled it. A value of 2.6 is stored as 3, while NaN counts as refused.
            if ((written = value.toNumber(f) && std::isfinite(f)))
                target.animator->setInt(TargetParameterName, static_cast<int>(std::nearbyint(f)));
            break;
        }
        case Kind::Float: {
            float f;
            if ((written = value.toNumber(f))) target.animator->setFloat(TargetParameterName, f);
            break;
        }
    }
    if (written) return;
    // Without this flag the same error would be logged every frame. One refused value is enough to
    // stop the link, even if later ones would fit.
    refused = true;
    linkError(owner, *this,
              "cannot write " + value.describe() + " into " + TargetParameterName + " of " +
                  to->typeName());
}

void ParameterLinkerController::onFirstFrame() {
    // If this lookup fails, customEntryPoint stays empty and the sides that start from it resolve
    // to nothing, while links that start from this transform still work.
    if (engine::Component* entry = CustomEntryComponent.get()) {
        const engine::TypeInfo* type = entry->typeInfo();
        const engine::FieldInfo* member = type ? type->field(CustomEntryParameter) : nullptr;
        const engine::Value value = member ? member->get(*entry) : engine::Value();
        // A component, or a transform or object reference, gives its transform.
        const auto* handle = value.as<engine::ComponentHandle>();
        const auto* objectHandle = value.as<engine::ObjectHandle>();
        engine::Component* c = handle ? handle->get() : nullptr;
        engine::SceneObject* o = objectHandle ? objectHandle->get() : nullptr;
        if (c || o) {
            customEntryPoint = c ? &c->transform() : &o->transform();
        } else {
            engine::logError("ParameterLinkerController on \"" + object().name() + "\": \"" +
                             CustomEntryParameter + "\" of " + entry->typeName() +
                             " holds no component");
        }
    }
    started = true;
    initLinks();
}

void ParameterLinkerController::onParentChanged() {
    // A parent change before the first frame is ignored, because the custom entry point is not
    // known yet and onFirstFrame resolves the links anyway.
    if (started) initLinks();
}

void ParameterLinkerController::initLinks() {
    for (ParameterLink& link : Links) link.Init(&transform(), customEntryPoint.get(), *this);
}

void ParameterLinkerController::onFrame() {
    // Links run in list order, so a later one sees what an earlier one wrote: A to B followed by B
    // to C carries a value through in one frame, while the reverse order needs two.
    for (ParameterLink& link : Links) link.Update(*this);
}

ENGINE_ENUM(ParameterLinkerController::EntryPointMode, ThisTransform, CustomEntryPoint)
ENGINE_RECORD(ParameterLinkerController::ParameterLink,
              (name, SourceObjectPath, SourceComponentType, SourceParameterName, SourceEntryPoint,
               TargetObjectPath, TargetComponentType, TargetParameterName, TargetEntryPoint))
ENGINE_COMPONENT(ParameterLinkerController, (engine::Component),
                 (CustomEntryComponent, CustomEntryParameter, Links))

}  // namespace kit::objects
