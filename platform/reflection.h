// Run-time reflection: component types by name, their public fields and properties
// read and written by name, their methods called by name, and the binding of scene
// data to fields. Include it in the .cpp that registers a type, never in a header:
// it pulls in Boost.Describe.
//
//   // in ai.cpp, at namespace scope in the namespace of the class:
//   ENGINE_COMPONENT(AI, (engine::Component), (speed, faction, Patrol, EnemyCounter))
//
// Listed data members become fields (scene data binds them by name); listed member
// functions become methods (delayed calls, messages, scene-event listeners; a method
// returning Sequence can be started by name). Plain records use ENGINE_RECORD.
#pragma once

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <boost/describe.hpp>
#include <boost/mp11/algorithm.hpp>

#include "platform/data.h"
#include "platform/events.h"
#include "platform/scene.h"
#include "platform/value.h"

namespace engine {

// ---- Type information --------------------------------------------------------------
struct FieldInfo {
    std::string name;
    std::string typeName;                                                   // for messages
    std::function<void(Component&, const DataNode&, BindContext&)> read;    // from scene data
    std::function<Value(const Component&)> get;                             // empty Value if opaque
    std::function<bool(Component&, const Value&)> set;                      // false: wrong type
    std::function<void(Component&, const Component&, CloneContext&)> copy;  // for cloning
};

struct MethodInfo {
    std::string name;
    int arity = 0;
    bool returnsSequence = false;
    // Calls with the given arguments (converted to the parameter types). Returns false
    // with a message when they do not fit.
    std::function<bool(Component&, std::span<const Value>, std::string* error)> invoke;
};

struct TypeInfo {
    std::string name;
    std::type_index type = typeid(void);
    const TypeInfo* base = nullptr;
    std::function<std::unique_ptr<Component>()> create;  // null for abstract types
    std::vector<FieldInfo> fields;                       // own and inherited, base first
    std::vector<MethodInfo> methods;                     // own and inherited

    const FieldInfo* field(std::string_view n) const;
    const MethodInfo* method(std::string_view n) const;
    bool isA(const TypeInfo& other) const;
};

const TypeInfo* findType(std::string_view name);  // component type by name
const TypeInfo* findType(std::type_index type);
std::vector<const TypeInfo*> allTypes();

// Scene data names types by their short name, so two types of one short name cannot
// both be registered: the first registration keeps the name, the second is refused
// with an error line and listed here (the scene checker fails on any).
struct RefusedType {
    std::string name;     // the short name both claim
    std::string kept;     // the C++ type that has it, e.g. "kit::objects::Spinner"
    std::string refused;  // the C++ type turned away
};
std::vector<RefusedType> refusedTypes();

// By-name access on a live component.
bool readField(const Component& c, std::string_view field, Value& out);
bool writeField(Component& c, std::string_view field, const Value& v);

// ---- Conversions between field types, values and scene data --------------------------
// FieldTraits<T> says how a field of type T is read from scene data, turned into a
// Value and back, and copied when an object is cloned. Other modules specialise it for
// their asset types (clips, meshes, materials).
template <class T, class = void>
struct FieldTraits;

namespace detail {
template <class T>
constexpr bool isDescribedRecord =
    boost::describe::has_describe_members<T>::value && !std::is_base_of_v<Component, T>;
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
    using Item = T;
};
// A number beyond a float's range would become infinity: refused instead.
inline bool fitsInFloat(double d) {
    return std::fabs(d) <= std::numeric_limits<float>::max();
}
inline constexpr const char* kBeyondFloat = "expected a number within the range of a float";
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
    using Target = T;
};
}  // namespace detail

template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
    static constexpr const char* name() {
        if constexpr (std::is_same_v<T, bool>)
            return "bool";
        else if constexpr (std::is_integral_v<T>)
            return "int";
        else
            return "float";
    }
    static void read(T& out, const DataNode& n, BindContext& ctx) {
        if constexpr (std::is_same_v<T, bool>) {
            if (!n.isBool()) return ctx.fail("expected true or false");
            out = n.boolean();
        } else if constexpr (std::is_integral_v<T>) {
            if (!n.isInteger()) return ctx.fail("expected an integer");
            if (!std::in_range<T>(n.integer()))  // refused, not wrapped round
                return ctx.fail("expected an integer from " +
                                std::to_string(std::numeric_limits<T>::min()) + " to " +
                                std::to_string(std::numeric_limits<T>::max()));
            out = static_cast<T>(n.integer());
        } else {
            if (!n.isNumber()) return ctx.fail("expected a number");
            if (std::is_same_v<T, float> && !detail::fitsInFloat(n.number()))
                return ctx.fail(detail::kBeyondFloat);
            out = static_cast<T>(n.number());
        }
    }
    static Value toValue(const T& v) {
        if constexpr (std::is_same_v<T, bool>)
            return Value(v);
        else if constexpr (std::is_integral_v<T>)
            return Value(static_cast<int>(v));
        else
            return Value(static_cast<float>(v));
    }
    static bool fromValue(T& out, const Value& v) {
        if constexpr (std::is_same_v<T, bool>)
            return v.toBool(out);
        else if constexpr (std::is_integral_v<T>) {
            int i;
            if (!v.toInt(i)) return false;
            out = static_cast<T>(i);
            return true;
        } else {
            float f;
            if (!v.toNumber(f)) return false;
            out = static_cast<T>(f);
            return true;
        }
    }
    static void copy(T& dst, const T& src, CloneContext&) { dst = src; }
};

template <class T>
struct FieldTraits<T, std::enable_if_t<std::is_enum_v<T>>> {
    static constexpr const char* name() { return "enum"; }
    static void read(T& out, const DataNode& n, BindContext& ctx) {
        if (n.isInteger() && std::in_range<std::underlying_type_t<T>>(n.integer())) {
            out = static_cast<T>(n.integer());
            return;
        }
        if constexpr (boost::describe::has_describe_enumerators<T>::value) {
            if (n.isString()) {
                bool found = false;
                boost::mp11::mp_for_each<boost::describe::describe_enumerators<T>>([&](auto e) {
                    if (n.string() == e.name) out = e.value, found = true;
                });
                if (!found) ctx.fail("unknown value \"" + std::string(n.string()) + "\"");
                return;
            }
        }
        ctx.fail("expected an enumeration value");
    }
    static Value toValue(const T& v) { return Value(static_cast<int>(v)); }
    static bool fromValue(T& out, const Value& v) {
        int i;
        if (!v.toInt(i)) return false;
        out = static_cast<T>(i);
        return true;
    }
    static void copy(T& dst, const T& src, CloneContext&) { dst = src; }
};

template <>
struct FieldTraits<std::string> {
    static constexpr const char* name() { return "string"; }
    static void read(std::string& out, const DataNode& n, BindContext& ctx) {
        if (!n.isString()) return ctx.fail("expected a string");
        out = std::string(n.string());
    }
    static Value toValue(const std::string& v) { return Value(v); }
    static bool fromValue(std::string& out, const Value& v) {
        if (auto* s = v.as<std::string>()) return out = *s, true;
        return false;
    }
    static void copy(std::string& dst, const std::string& src, CloneContext&) { dst = src; }
};

// Vectors, rotations (Euler degrees [x, y, z] or a quaternion [x, y, z, w]), colours
// ([r, g, b] or [r, g, b, a]), masks (a number, or a list of layer numbers or names).
bool readFloats(const DataNode& n, float* out, int minCount, int maxCount, BindContext& ctx);

template <class T>
struct PlainValueTraits {
    static Value toValue(const T& v) { return Value(v); }
    static bool fromValue(T& out, const Value& v) {
        if (auto* p = v.as<T>()) return out = *p, true;
        return false;
    }
    static void copy(T& dst, const T& src, CloneContext&) { dst = src; }
};

template <>
struct FieldTraits<Vector2> : PlainValueTraits<Vector2> {
    static constexpr const char* name() { return "vector2"; }
    static void read(Vector2& out, const DataNode& n, BindContext& ctx) {
        readFloats(n, &out.x, 2, 2, ctx);
    }
};
template <>
struct FieldTraits<Vector3> : PlainValueTraits<Vector3> {
    static constexpr const char* name() { return "vector3"; }
    static void read(Vector3& out, const DataNode& n, BindContext& ctx) {
        readFloats(n, &out.x, 3, 3, ctx);
    }
};
template <>
struct FieldTraits<Vector4> : PlainValueTraits<Vector4> {
    static constexpr const char* name() { return "vector4"; }
    static void read(Vector4& out, const DataNode& n, BindContext& ctx) {
        readFloats(n, &out.x, 4, 4, ctx);
    }
};
template <>
struct FieldTraits<Quaternion> : PlainValueTraits<Quaternion> {
    static constexpr const char* name() { return "rotation"; }
    static void read(Quaternion& out, const DataNode& n, BindContext& ctx);
};
template <>
struct FieldTraits<Color> : PlainValueTraits<Color> {
    static constexpr const char* name() { return "colour"; }
    static void read(Color& out, const DataNode& n, BindContext& ctx);
};
template <>
struct FieldTraits<Rect> {
    static constexpr const char* name() { return "rect"; }
    static void read(Rect& out, const DataNode& n, BindContext& ctx) {
        readFloats(n, &out.x, 4, 4, ctx);
    }
    static Value toValue(const Rect& r) { return Value(Vector4{r.x, r.y, r.width, r.height}); }
    static bool fromValue(Rect& out, const Value& v) {
        if (auto* p = v.as<Vector4>()) return out = {p->x, p->y, p->z, p->w}, true;
        return false;
    }
    static void copy(Rect& dst, const Rect& src, CloneContext&) { dst = src; }
};
template <>
struct FieldTraits<LayerMask> {
    static constexpr const char* name() { return "layer mask"; }
    static void read(LayerMask& out, const DataNode& n, BindContext& ctx);
    static Value toValue(const LayerMask& m) { return Value(static_cast<int>(m.bits)); }
    static bool fromValue(LayerMask& out, const Value& v) {
        int i;
        if (!v.toInt(i)) return false;
        out.bits = static_cast<std::uint32_t>(i);
        return true;
    }
    static void copy(LayerMask& dst, const LayerMask& src, CloneContext&) { dst = src; }
};

// References: "#id" names an object of the same file, "#id/Type" a component on it.
template <class T>
struct FieldTraits<Ref<T>> {
    static constexpr const char* name() { return "reference"; }
    static void read(Ref<T>& out, const DataNode& n, BindContext& ctx) {
        if (n.isNull()) return void(out = nullptr);
        if (!n.isString()) return ctx.fail("expected a reference \"#id\" or \"#id/Type\"");
        ctx.deferReference(std::string(n.string()), [&out, &ctx](SceneObject* o, Component* c) {
            if constexpr (std::is_same_v<T, SceneObject>) {
                out = o;
            } else if constexpr (std::is_same_v<T, Transform>) {
                out = o ? &o->transform() : nullptr;
            } else {
                T* typed = c ? dynamic_cast<T*>(c) : (o ? o->get<T>() : nullptr);
                if (!typed)
                    return ctx.fail("the reference does not name a component of the field's type");
                out = typed;
            }
        });
    }
    static Value toValue(const Ref<T>& r) {
        if constexpr (std::is_same_v<T, SceneObject>)
            return Value(ObjectHandle{r.id()});
        else if constexpr (std::is_same_v<T, Transform>)
            return Value(ObjectHandle{r.id()});
        else
            return Value(ComponentHandle{r.id()});
    }
    static bool fromValue(Ref<T>& out, const Value& v) {
        if (v.empty()) return out = nullptr, true;
        if constexpr (std::is_same_v<T, SceneObject> || std::is_same_v<T, Transform>) {
            if (auto* h = v.as<ObjectHandle>()) return out = Ref<T>::fromId(h->id), true;
            return false;
        } else {
            if (auto* h = v.as<ComponentHandle>()) {
                Component* c = h->get();
                T* typed = c ? dynamic_cast<T*>(c) : nullptr;
                if (c && !typed) return false;
                out = typed;
                return true;
            }
            return false;
        }
    }
    static void copy(Ref<T>& dst, const Ref<T>& src, CloneContext& ctx) {
        dst = Ref<T>::fromId(ctx.remap(src.id()));
    }
};

template <>
struct FieldTraits<Template> {
    static constexpr const char* name() { return "template"; }
    static void read(Template& out, const DataNode& n, BindContext& ctx);
    static Value toValue(const Template& t) { return t ? Value(t.path()) : Value(); }
    static bool fromValue(Template&, const Value&) { return false; }
    static void copy(Template& dst, const Template& src, CloneContext&) { dst = src; }
};

template <class T>
struct FieldTraits<std::vector<T>> {
    static constexpr const char* name() { return "list"; }
    static void read(std::vector<T>& out, const DataNode& n, BindContext& ctx) {
        if (!n.isArray()) return ctx.fail("expected a list");
        out.clear();
        out.resize(n.size());  // sized once: deferred references point into it
        for (std::size_t i = 0; i < n.size() && ctx.ok(); ++i) {
            ctx.pushIndex(i);
            FieldTraits<T>::read(out[i], n.at(i), ctx);
            ctx.pop();
        }
    }
    static Value toValue(const std::vector<T>&) { return Value(); }
    static bool fromValue(std::vector<T>&, const Value&) { return false; }
    static void copy(std::vector<T>& dst, const std::vector<T>& src, CloneContext& ctx) {
        dst.resize(src.size());
        for (std::size_t i = 0; i < src.size(); ++i) FieldTraits<T>::copy(dst[i], src[i], ctx);
    }
};

// Plain records described with ENGINE_RECORD: an object of their fields.
template <class T>
struct FieldTraits<T, std::enable_if_t<detail::isDescribedRecord<T>>> {
    static constexpr const char* name() { return "record"; }
    static void read(T& out, const DataNode& n, BindContext& ctx) {
        if (!n.isObject()) return ctx.fail("expected an object");
        using Members = boost::describe::describe_members<T, boost::describe::mod_public |
                                                                 boost::describe::mod_inherited>;
        n.forEachMember([&](std::string_view key, const DataNode& value) {
            if (!ctx.ok()) return;
            bool known = false;
            boost::mp11::mp_for_each<Members>([&](auto m) {
                if (known || key != m.name) return;
                known = true;
                ctx.pushKey(key);
                using F = std::remove_cvref_t<decltype(out.*m.pointer)>;
                FieldTraits<F>::read(out.*m.pointer, value, ctx);
                ctx.pop();
            });
            if (!known) ctx.failAt(key, "unknown field \"" + std::string(key) + "\"");
        });
    }
    static Value toValue(const T& v) { return Value(OpaquePointer{const_cast<T*>(&v), typeid(T)}); }
    static bool fromValue(T& out, const Value& v) {
        if (auto* p = v.as<OpaquePointer>(); p && p->type == typeid(T)) {
            out = *static_cast<const T*>(p->pointer);
            return true;
        }
        return false;
    }
    static void copy(T& dst, const T& src, CloneContext& ctx) {
        using Members = boost::describe::describe_members<T, boost::describe::mod_public |
                                                                 boost::describe::mod_inherited>;
        boost::mp11::mp_for_each<Members>([&](auto m) {
            using F = std::remove_cvref_t<decltype(dst.*m.pointer)>;
            FieldTraits<F>::copy(dst.*m.pointer, src.*m.pointer, ctx);
        });
    }
};

// Scene events: a list of listeners {"target": "#id/Type", "method": "Name", "arg": v}.
// An event may also be an object {"listeners": [...], other options of its type}.
template <class E>
struct FieldTraits<E, std::enable_if_t<std::is_base_of_v<SceneEventBase, E>>> {
    static constexpr const char* name() { return "event"; }
    static void read(E& out, const DataNode& n, BindContext& ctx) { out.read(n, ctx); }
    static Value toValue(const E&) { return Value(); }
    static bool fromValue(E&, const Value&) { return false; }
    static void copy(E& dst, const E& src, CloneContext& ctx) { dst.copyListeners(src, ctx); }
};

// ---- Converting method arguments ------------------------------------------------------
template <class P>
struct ArgumentTraits {
    using Plain = std::remove_cvref_t<P>;
    // Holds the converted argument for the duration of the call.
    struct Holder {
        Plain value{};
        Plain* pointer = nullptr;
        bool load(const Value& v) {
            if constexpr (requires(Plain & p) { FieldTraits<Plain>::fromValue(p, v); }) {
                if (FieldTraits<Plain>::fromValue(value, v)) return pointer = &value, true;
            }
            if (auto* p = v.as<OpaquePointer>(); p && p->type == typeid(Plain)) {
                pointer = static_cast<Plain*>(p->pointer);
                return true;
            }
            return false;
        }
        P get() { return static_cast<P>(*pointer); }
    };
};
template <class P>
struct ArgumentTraits<P*> {
    struct Holder {
        P* pointer = nullptr;
        bool load(const Value& v) {
            if (v.empty()) return true;
            if (auto* p = v.as<OpaquePointer>(); p && p->type == typeid(std::remove_cv_t<P>)) {
                pointer = static_cast<P*>(p->pointer);
                return true;
            }
            if constexpr (std::is_base_of_v<Component, std::remove_cv_t<P>>) {
                if (auto* h = v.as<ComponentHandle>()) {
                    pointer = dynamic_cast<P*>(h->get());
                    return pointer || !h->get();
                }
            }
            if constexpr (std::is_same_v<std::remove_cv_t<P>, SceneObject>) {
                if (auto* h = v.as<ObjectHandle>()) return pointer = h->get(), true;
            }
            return false;
        }
        P* get() { return pointer; }
    };
};

namespace detail {

template <class C, class R, class... P>
MethodInfo makeMethod(const char* name, R (C::*fn)(P...)) {
    MethodInfo m;
    m.name = name;
    m.arity = sizeof...(P);
    m.returnsSequence = std::is_same_v<R, Sequence>;
    m.invoke = [fn, name = std::string(name)](Component& target, std::span<const Value> args,
                                              std::string* error) -> bool {
        C* self = dynamic_cast<C*>(&target);
        if (!self) {
            if (error) *error = "target is not of the method's type";
            return false;
        }
        if constexpr (sizeof...(P) == 0) {
            if constexpr (std::is_same_v<R, Sequence>)
                target.startSequence((self->*fn)(), name);
            else
                (self->*fn)();
            return true;
        } else {
            if (args.size() < sizeof...(P)) {
                if (error) *error = "expected " + std::to_string(sizeof...(P)) + " argument(s)";
                return false;
            }
            std::tuple<typename ArgumentTraits<P>::Holder...> holders;
            bool ok = true;
            std::size_t i = 0;
            std::apply([&](auto&... h) { ((ok = ok && h.load(args[i++])), ...); }, holders);
            if (!ok) {
                if (error) *error = "an argument does not fit the parameter type";
                return false;
            }
            std::apply(
                [&](auto&... h) {
                    if constexpr (std::is_same_v<R, Sequence>)
                        target.startSequence((self->*fn)(h.get()...), name);
                    else
                        (self->*fn)(h.get()...);
                },
                holders);
            return true;
        }
    };
    return m;
}
template <class C, class R, class... P>
MethodInfo makeMethod(const char* name, R (C::*fn)(P...) const) {
    return makeMethod(name, reinterpret_cast<R (C::*)(P...)>(fn));
}

template <class C, class F>
FieldInfo makeField(const char* name, F C::*member) {
    FieldInfo f;
    f.name = name;
    f.typeName = FieldTraits<F>::name();
    f.read = [member](Component& o, const DataNode& n, BindContext& ctx) {
        FieldTraits<F>::read(static_cast<C&>(o).*member, n, ctx);
    };
    f.get = [member](const Component& o) {
        return FieldTraits<F>::toValue(static_cast<const C&>(o).*member);
    };
    f.set = [member](Component& o, const Value& v) {
        return FieldTraits<F>::fromValue(static_cast<C&>(o).*member, v);
    };
    f.copy = [member](Component& dst, const Component& src, CloneContext& ctx) {
        FieldTraits<F>::copy(static_cast<C&>(dst).*member, static_cast<const C&>(src).*member, ctx);
    };
    return f;
}

template <class C>
std::unique_ptr<TypeInfo> describeComponent(const char* name) {
    auto info = std::make_unique<TypeInfo>();
    info->name = name;
    info->type = typeid(C);
    if constexpr (!std::is_abstract_v<C> && std::is_default_constructible_v<C>)
        info->create = [] { return std::unique_ptr<Component>(new C()); };
    using Bases = boost::describe::describe_bases<C, boost::describe::mod_any_access>;
    boost::mp11::mp_for_each<Bases>([&](auto b) {
        using B = typename decltype(b)::type;
        if (const TypeInfo* base = findType(typeid(B))) {
            if (!info->base) info->base = base;
            for (auto& f : base->fields) info->fields.push_back(f);
            for (auto& m : base->methods) info->methods.push_back(m);
        }
    });
    using Fields = boost::describe::describe_members<C, boost::describe::mod_public>;
    boost::mp11::mp_for_each<Fields>(
        [&](auto m) { info->fields.push_back(makeField<C>(m.name, m.pointer)); });
    using Functions = boost::describe::describe_members<C, boost::describe::mod_public |
                                                               boost::describe::mod_function>;
    boost::mp11::mp_for_each<Functions>(
        [&](auto m) { info->methods.push_back(makeMethod(m.name, m.pointer)); });
    return info;
}

// Types are described lazily, on the first lookup, so that a base registered in
// another file is always described before the types that derive from it.
struct TypeRegistrar {
    TypeRegistrar(std::type_index type, const char* name, std::unique_ptr<TypeInfo> (*make)());
};

// A property: a getter and a setter that read and write like a field.
template <class C, class G, class S>
FieldInfo makeProperty(const char* name, G (C::*getter)() const, void (C::*setter)(S)) {
    using T = std::remove_cvref_t<G>;
    static_assert(std::is_same_v<T, std::remove_cvref_t<S>>, "getter and setter types differ");
    FieldInfo f;
    f.name = name;
    f.typeName = FieldTraits<T>::name();
    f.read = [setter](Component& o, const DataNode& n, BindContext& ctx) {
        // References resolve once the whole file is built: the value they fill lives
        // with their resolvers, and each resolution sets it again through the component.
        auto value = std::make_shared<T>();
        std::size_t before = ctx.pending().size();
        FieldTraits<T>::read(*value, n, ctx);
        if (!ctx.ok()) return;
        C& self = static_cast<C&>(o);  // detached until the load ends: it outlives them
        (self.*setter)(*value);
        for (std::size_t i = before; i < ctx.pending().size(); ++i) {
            auto& resolve = ctx.pending()[i].resolve;
            resolve = [inner = std::move(resolve), value, &self, setter, &ctx](SceneObject* so,
                                                                               Component* c) {
                inner(so, c);
                if (ctx.ok()) (self.*setter)(*value);
            };
        }
    };
    f.get = [getter](const Component& o) {
        return FieldTraits<T>::toValue((static_cast<const C&>(o).*getter)());
    };
    f.set = [setter](Component& o, const Value& v) {
        T value{};
        if (!FieldTraits<T>::fromValue(value, v)) return false;
        (static_cast<C&>(o).*setter)(value);
        return true;
    };
    f.copy = [getter, setter](Component& dst, const Component& src, CloneContext&) {
        (static_cast<C&>(dst).*setter)((static_cast<const C&>(src).*getter)());
    };
    return f;
}

// A read-only property: read by name; scene data and writes by name are refused.
template <class C, class G>
FieldInfo makeReadOnlyProperty(const char* name, G (C::*getter)() const) {
    using T = std::remove_cvref_t<G>;
    FieldInfo f;
    f.name = name;
    f.typeName = FieldTraits<T>::name();
    f.read = [](Component&, const DataNode&, BindContext& ctx) { ctx.fail("read-only"); };
    f.get = [getter](const Component& o) {
        return FieldTraits<T>::toValue((static_cast<const C&>(o).*getter)());
    };
    f.set = [](Component&, const Value&) { return false; };
    f.copy = [](Component&, const Component&, CloneContext&) {};
    return f;
}

// Properties are added to their type when it is described.
struct PropertyRegistrar {
    PropertyRegistrar(std::type_index type, FieldInfo (*make)());
};

}  // namespace detail

// Registration of component types. Bases that are registered components (listed in
// the second argument) pass their fields and methods on.
#define ENGINE_COMPONENT_NAMED(Type, Name, Bases, Members)               \
    BOOST_DESCRIBE_STRUCT(Type, Bases, Members)                          \
    static const ::engine::detail::TypeRegistrar engineRegistrar_##Type( \
        typeid(Type), Name, [] { return ::engine::detail::describeComponent<Type>(Name); });
#define ENGINE_COMPONENT(Type, Bases, Members) ENGINE_COMPONENT_NAMED(Type, #Type, Bases, Members)

// A property of a registered component type, by a getter and a setter:
//   ENGINE_PROPERTY(ObjectHealthController, Health, Health, SetHealth)
// It reads and writes by name like a field, and scene data sets it through the setter.
#define ENGINE_PROPERTY(Type, Name, Getter, Setter)                                  \
    static const ::engine::detail::PropertyRegistrar engineProperty_##Type##_##Name( \
        typeid(Type),                                                                \
        [] { return ::engine::detail::makeProperty(#Name, &Type::Getter, &Type::Setter); });

#define ENGINE_READ_ONLY_PROPERTY(Type, Name, Getter)                                \
    static const ::engine::detail::PropertyRegistrar engineProperty_##Type##_##Name( \
        typeid(Type),                                                                \
        [] { return ::engine::detail::makeReadOnlyProperty(#Name, &Type::Getter); });

// Plain records (level-table entries, weapon stats): fields bound from scene data.
#define ENGINE_RECORD(Type, Members) BOOST_DESCRIBE_STRUCT(Type, (), Members)
#define ENGINE_ENUM(Type, ...) BOOST_DESCRIBE_ENUM(Type, __VA_ARGS__)

}  // namespace engine
