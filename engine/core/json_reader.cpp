// Parsing JSON for every loader, with positions for every fault the parser reports.
#include "engine/core/json_reader.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace engine {
namespace {

// The offset of the first bracket past the nesting limit, if any.
std::optional<std::size_t> tooDeep(std::string_view text) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) return i;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return std::nullopt;
}

// Finds where the parser gave up: the library's range errors (a number beyond a
// double) carry no position, so the text is read again, this time without building.
struct FaultFinder : nlohmann::json_sax<Json> {
    std::size_t offset = 0;
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception&) override {
        // `position` counts the characters read, the offending token included.
        offset = position >= token.size() ? position - token.size() : 0;
        return false;
    }
};

std::size_t faultOffset(std::string_view text) {
    FaultFinder finder;
    Json::sax_parse(text.begin(), text.end(), &finder);
    return finder.offset;
}

}  // namespace

std::string jsonFaultText(const std::exception& e) {
    std::string what = e.what();
    if (what.rfind("[json.exception.", 0) == 0)
        if (auto close = what.find("] "); close != std::string::npos) what.erase(0, close + 2);
    if (what.rfind("parse error at line ", 0) == 0)
        if (auto colon = what.find(": "); colon != std::string::npos) what.erase(0, colon + 2);
    return what;
}

std::string positionFault(std::string_view file, std::string_view text, std::size_t offset,
                          std::string_view fault) {
    int line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n')
            ++line, column = 1;
        else
            ++column;
    }
    return std::string(file) + ":" + std::to_string(line) + ":" + std::to_string(column) + ": " +
           std::string(fault);
}

std::string pathFault(std::string_view file, std::string_view path, std::string_view fault) {
    std::string out(file);
    out += ": ";
    if (!path.empty()) out.append(path).append(": ");
    return out.append(fault);
}

bool parseJson(std::string_view text, std::string_view name, Json& out, std::string& error) {
    out = Json();
    if (auto at = tooDeep(text)) {
        error = positionFault(name, text, *at,
                              "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
        return false;
    }
    try {
        out = Json::parse(text.begin(), text.end());
        return true;
    } catch (const Json::parse_error& e) {
        // The parser's byte count is one past the character it stopped at.
        error = positionFault(name, text, e.byte > 0 ? e.byte - 1 : 0,
                              "invalid JSON: " + jsonFaultText(e));
    } catch (const Json::exception& e) {
        error = positionFault(name, text, faultOffset(text), "invalid JSON: " + jsonFaultText(e));
    } catch (const std::exception& e) {  // out of memory
        error = pathFault(name, {}, e.what());
    }
    out = Json();
    return false;
}

bool readTextFile(const std::string& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    out = std::move(ss).str();
    return true;
}

bool readJsonFile(const std::string& file, std::string_view name, Json& out, std::string& error) {
    std::string text;
    if (!readTextFile(file, text)) {
        error = pathFault(name, {}, "cannot read the file");
        return false;
    }
    return parseJson(text, name, out, error);
}

}  // namespace engine
