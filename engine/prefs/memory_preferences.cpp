/*
 * Keeps preferences in a locked map from key to an int, float or string, and owns the store the
 * program currently uses. The typed getters and setters all go through read and write, which take
 * the lock themselves. preferences() hands out the active store, which starts as a memory store,
 * while usePreferences() swaps in another and gives the previous one back to its caller.
 */
#include <cmath>
#include <map>
#include <mutex>
#include <variant>

#include "platform/log.h"
#include "platform/prefs.h"

namespace engine {
namespace {

class MemoryStore final : public PreferenceStore {
public:
    int getInt(std::string_view key, int fallback) override { return read(key, fallback); }
    float getFloat(std::string_view key, float fallback) override { return read(key, fallback); }
    std::string getString(std::string_view key, std::string_view fallback) override {
        return read(key, std::string(fallback));
    }

    bool setInt(std::string_view key, int value) override { return write(key, value); }
    bool setFloat(std::string_view key, float value) override {
        // The file store refuses NaN too, so callers see the same result with either store.
        if (std::isnan(value)) {
            logError("preferences: refused to store NaN under \"" + std::string(key) + "\"");
            return false;
        }
        return write(key, value);
    }
    bool setString(std::string_view key, std::string_view value) override {
        return write(key, std::string(value));
    }

    bool hasKey(std::string_view key) override {
        std::lock_guard lock(mutex_);
        return values_.find(key) != values_.end();
    }
    bool deleteKey(std::string_view key) override {
        std::lock_guard lock(mutex_);
        // Deleting an absent key still counts as success.
        if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
        return true;
    }
    bool deleteAll() override {
        std::lock_guard lock(mutex_);
        values_.clear();
        return true;
    }

    std::string location() const override { return {}; }

private:
    using Value = std::variant<int, float, std::string>;

    template <class T>
    T read(std::string_view key, T fallback) {
        std::lock_guard lock(mutex_);
        auto it = values_.find(key);
        if (it == values_.end()) return fallback;
        // The type must match exactly: after setInt("a", 3), getFloat("a", 1.5f) returns 1.5.
        if (const T* held = std::get_if<T>(&it->second)) return *held;
        return fallback;  // stored under another type
    }

    bool write(std::string_view key, Value value) {
        std::lock_guard lock(mutex_);
        if (auto it = values_.find(key); it != values_.end()) {
            it->second = std::move(value);
        } else {
            values_.emplace(std::string(key), std::move(value));
        }
        return true;
    }

    std::mutex mutex_;
    // std::less<> lets find take a string_view without building a std::string.
    std::map<std::string, Value, std::less<>> values_;
};

struct ActiveStore {
    std::mutex mutex;
    std::unique_ptr<PreferenceStore> store = makeMemoryPreferences();
};

ActiveStore& active() {
    static ActiveStore s;
    return s;
}

}  // namespace

std::unique_ptr<PreferenceStore> makeMemoryPreferences() {
    return std::make_unique<MemoryStore>();
}

PreferenceStore& preferences() {
    auto& a = active();
    std::lock_guard lock(a.mutex);
    // The lock covers only this lookup. The reference lives as long as the store, so whoever
    // receives the old store from usePreferences must keep it until such references are no longer
    // used.
    return *a.store;
}

std::unique_ptr<PreferenceStore> usePreferences(std::unique_ptr<PreferenceStore> store) {
    if (!store) store = makeMemoryPreferences();
    auto& a = active();
    std::lock_guard lock(a.mutex);
    std::swap(a.store, store);
    return store;
}

}  // namespace engine
