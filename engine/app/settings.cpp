/*
 * Reads JSON settings files into a Settings struct and keeps the one the program runs with.
 * applySettingsFile() looks up each key in a table, whose member pointer decides which JSON type
 * is accepted, and applies the good keys even when others are bad. Problems are logged and
 * returned as text, not thrown. loadSettings() layers two files over the defaults but does not
 * install the result: settings() shows the defaults until useSettings() is called.
 */
#include "platform/settings.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <variant>

#include "engine/core/json_reader.h"
#include "platform/log.h"

namespace engine {
namespace {

// Where each key of the files lands in the struct; the member's type is the JSON type
// the key must have.
using Slot =
    std::variant<std::string Settings::*, bool Settings::*, float Settings::*, int Settings::*>;

struct Field {
    const char* key;
    Slot slot;
};

// A new setting needs its row here, or its key is reported as unknown. A member of a type that
// Slot does not list will not compile.
const Field fields[] = {
    {"advertisingGameId", &Settings::advertisingGameId},
    {"advertisingTestMode", &Settings::advertisingTestMode},
    {"storeAddressPrefix", &Settings::storeAddressPrefix},
    {"packageId", &Settings::packageId},
    {"developerPage", &Settings::developerPage},
    {"privacyPage", &Settings::privacyPage},
    {"promotedGamePage", &Settings::promotedGamePage},
    {"adFill", &Settings::adFill},
    {"adFailure", &Settings::adFailure},
    {"adDelaySeconds", &Settings::adDelaySeconds},
    {"analyticsDependencyStatus", &Settings::analyticsDependencyStatus},
    {"adInitializeDelaySeconds", &Settings::adInitializeDelaySeconds},
    {"adShowDelaySeconds", &Settings::adShowDelaySeconds},
    {"adInterstitialSeconds", &Settings::adInterstitialSeconds},
    {"adInterstitialSkipSeconds", &Settings::adInterstitialSkipSeconds},
    {"adRewardedSeconds", &Settings::adRewardedSeconds},
    {"adBannerPosition", &Settings::adBannerPosition},
    {"analyticsStatusAfterFix", &Settings::analyticsStatusAfterFix},
};

// Keys must match exactly, case included. The pointer leads into the static table and stays valid;
// null means an unknown key.
const Field* findField(std::string_view key) {
    for (const Field& f : fields) {
        if (key == f.key) return &f;
    }
    return nullptr;
}

// Stores `value` through the slot; returns "" or what was wrong with it.
std::string assign(Settings& settings, const Slot& slot, const Json& value) {
    // std::visit picks the overload by the member's type. The text returned is what was expected,
    // and applySettingsFile() builds "expected a string, not 5" from it. A refused value writes
    // nothing.
    struct Visitor {
        Settings& s;
        const Json& v;
        std::string operator()(std::string Settings::*m) const {
            if (!v.is_string()) return "a string";
            s.*m = v.get<std::string>();
            return {};
        }
        std::string operator()(bool Settings::*m) const {
            if (!v.is_boolean()) return "true or false";
            s.*m = v.get<bool>();
            return {};
        }
        std::string operator()(float Settings::*m) const {
            // Whole numbers are welcome too. The range is checked on the double, because
            // converting 1e39 to a float that cannot hold it is undefined.
            if (!v.is_number() || std::abs(v.get<double>()) > std::numeric_limits<float>::max()) {
                return "a number";
            }
            s.*m = static_cast<float>(v.get<double>());
            return {};
        }
        std::string operator()(int Settings::*m) const {
            // Unsigned values need their own upper check: 18446744073709551615 read as a signed
            // 64-bit number is -1, which would pass both signed limits. 3000000000 fails the upper
            // limit, and 2.0 is refused because it is stored as a floating-point number.
            bool fits = v.is_number_integer() && v.get<std::int64_t>() >= INT32_MIN &&
                        (v.is_number_unsigned() ? v.get<std::uint64_t>() <= INT32_MAX
                                                : v.get<std::int64_t>() <= INT32_MAX);
            if (!fits) return "a whole number";
            s.*m = static_cast<int>(v.get<std::int64_t>());
            return {};
        }
    };
    return std::visit(Visitor{settings, value}, slot);
}

struct Problems {
    std::vector<std::string> list;
    // Logs before the move, which leaves `message` unspecified.
    void add(std::string message) {
        logError(message);
        list.push_back(std::move(message));
    }
};

}  // namespace

std::vector<std::string> applySettingsFile(Settings& settings, const std::string& path,
                                           bool required) {
    // Declared outside the try, so problems found before an exception are kept and the handler can
    // add its own.
    Problems problems;
    try {
        std::error_code ec;
        // Only a certain absence counts as missing. If the check itself fails, as in a folder we
        // may not search, the code goes on to the read, whose failure is reported even for an
        // optional file.
        if (!std::filesystem::exists(path, ec) && !ec) {
            if (required)
                problems.add(pathFault(path, {}, "the file is missing; using the defaults"));
            return problems.list;
        }
        std::string text;
        // A directory passes the existence check, so it is ruled out before reading.
        if (std::filesystem::is_directory(path, ec) || !readTextFile(path, text)) {
            problems.add(pathFault(path, {}, "cannot be read as a file; it is skipped"));
            return problems.list;
        }
        Json root;
        std::string error;
        if (!parseJson(text, path, root, error)) {
            problems.add(error + "; the file is skipped");
            return problems.list;
        }
        if (!root.is_object()) {
            problems.add(pathFault(path, {},
                                   "expected an object of settings, found " +
                                       std::string(root.type_name()) + "; the file is skipped"));
            return problems.list;
        }

        // Work on a copy so a bad key leaves exactly the value from before this file.
        Settings updated = settings;
        for (auto& [key, value] : root.items()) {
            const Field* field = findField(key);
            if (!field) {
                problems.add(pathFault(path, key, "unknown key \"" + key + "\" is ignored"));
                continue;
            }
            std::string expected = assign(updated, field->slot, value);
            if (!expected.empty()) {
                // Long values are cut for the message: 50 characters become the first 37 plus
                // three dots, 40 in all.
                std::string found = value.dump();
                if (found.size() > 40) found = found.substr(0, 37) + "...";
                problems.add(pathFault(
                    path, key,
                    "expected " + expected + ", not " + found + "; the earlier value is kept"));
            }
        }
        // The caller's settings change only here, so an exception on the way leaves them as they
        // were.
        settings = std::move(updated);
    } catch (const std::exception& e) {
        problems.add(pathFault(path, {}, jsonFaultText(e) + "; the file is skipped"));
    }
    return problems.list;
}

// The user file comes second and wins where both have a key. If the content file sets
// adDelaySeconds to 2 and the user file gives "fast", 2 stays. The returned lists are dropped
// because the problems are already in the log.
Settings loadSettings(const std::string& contentFile, const std::string& userFile) {
    Settings s;
    applySettingsFile(s, contentFile, true);
    if (!userFile.empty()) applySettingsFile(s, userFile, false);
    return s;
}

namespace {
Settings& active() {
    static Settings s;
    return s;
}
}  // namespace

// The reference is to the one active object, so useSettings() changes it under whoever holds it;
// copy a value that must last.
const Settings& settings() {
    return active();
}

// There is no lock, so call this while no other thread reads settings().
void useSettings(Settings settings) {
    active() = std::move(settings);
}

}  // namespace engine
