// Readable names of C++ types for messages (engine code only).
#pragma once

#include <string>
#include <typeinfo>

namespace engine::detail {

std::string demangledName(const char* mangled);  // "kit::objects::Spinner"
inline std::string demangledName(const std::type_info& type) {
    return demangledName(type.name());
}

}  // namespace engine::detail
