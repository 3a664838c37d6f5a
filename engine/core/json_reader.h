// The one way every loader reads JSON (scenes, templates, settings, animation
// controllers, materials): parsing that never throws, a nesting limit, and one error
// form, "file:line:column: fault" for the text and "file: json.path: fault" for the data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace engine {

using Json = nlohmann::json;

// Deeper text is refused before it is parsed: what walks a document recursively (a
// copy, a comparison, the scene builder) stays far from the end of the stack.
inline constexpr int kMaxJsonDepth = 512;

// Parses `text`; on a fault, `error` is "name:line:column: fault" and `out` is null.
bool parseJson(std::string_view text, std::string_view name, Json& out, std::string& error);

// Reads a whole file; false when it cannot be opened or read.
bool readTextFile(const std::string& file, std::string& out);

// Reads and parses a file; `name` stands for it in errors.
bool readJsonFile(const std::string& file, std::string_view name, Json& out, std::string& error);

// "file:line:column: fault" for a byte offset into `text`.
std::string positionFault(std::string_view file, std::string_view text, std::size_t offset,
                          std::string_view fault);

// "file: path: fault", or "file: fault" when the path is empty (the document itself).
std::string pathFault(std::string_view file, std::string_view path, std::string_view fault);

// The words of a JSON library error without its code and position prefix.
std::string jsonFaultText(const std::exception& e);

}  // namespace engine
