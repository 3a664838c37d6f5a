// Scene-data binding of records held by shared reference (include in .cpp files only).
#pragma once

#include <memory>

#include "platform/reflection.h"

namespace engine {

// Read and cloned as a fresh record of its own; read and written by name as the
// reference itself, so a by-name copy shares the record.
template <class T>
struct FieldTraits<std::shared_ptr<T>, std::enable_if_t<detail::isDescribedRecord<T>>> {
    static constexpr const char* name() { return "record"; }
    static void read(std::shared_ptr<T>& out, const DataNode& n, BindContext& ctx) {
        if (!out) out = std::make_shared<T>();
        FieldTraits<T>::read(*out, n, ctx);
    }
    static Value toValue(const std::shared_ptr<T>& v) {
        return Value(
            OpaquePointer{const_cast<std::shared_ptr<T>*>(&v), typeid(std::shared_ptr<T>)});
    }
    static bool fromValue(std::shared_ptr<T>& out, const Value& v) {
        if (auto* p = v.as<OpaquePointer>(); p && p->type == typeid(std::shared_ptr<T>)) {
            out = *static_cast<const std::shared_ptr<T>*>(p->pointer);
            return true;
        }
        return false;
    }
    static void copy(std::shared_ptr<T>& dst, const std::shared_ptr<T>& src, CloneContext& ctx) {
        dst = std::make_shared<T>();
        if (src) FieldTraits<T>::copy(*dst, *src, ctx);
    }
};

}  // namespace engine
