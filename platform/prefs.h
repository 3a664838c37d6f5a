// The preferences store: the player's progress as int, float and string values under
// string keys, kept across runs. Game code reads and writes the process-wide active
// store through preferences(); the executable installs a file-backed one at start.
//
// Every key holds one value of one type. Writing a key replaces its value and its type;
// reading a key as another type than it holds gives the fallback, as for a missing key.
// The store is meant for the main thread; each store also locks itself, so a stray
// call from another thread is safe, merely slow.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace engine {

// ---- The store ---------------------------------------------------------------------

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual int getInt(std::string_view key, int fallback = 0) = 0;  // fallback if absent
    virtual float getFloat(std::string_view key, float fallback = 0.0f) = 0;
    virtual std::string getString(std::string_view key, std::string_view fallback = {}) = 0;

    // A set returns once the value is stored (for a file store: once it would survive the
    // process being killed); false means it could not be written, and the error is logged.
    virtual bool setInt(std::string_view key, int value) = 0;
    virtual bool setFloat(std::string_view key, float value) = 0;  // NaN is refused
    virtual bool setString(std::string_view key, std::string_view value) = 0;

    virtual bool hasKey(std::string_view key) = 0;  // of any type
    virtual bool deleteKey(std::string_view key) = 0;
    virtual bool deleteAll() = 0;

    virtual std::string location() const = 0;  // file path, or "" for a store in memory
};

// ---- Opening a store ---------------------------------------------------------------

// What a set waits for. Surviving a kill of the process needs no disk flush (the write
// sits in the system's cache); surviving a power cut needs one flush per set, which
// costs milliseconds on most disks.
enum class Durability {
    ProcessKill,  // default: an acknowledged set survives SIGKILL and crashes
    PowerLoss,    // flush to disk on every set
};

inline constexpr const char* preferencesFileName = "preferences.db";  // inside the directory

// Opens or creates <directory>/preferences.db, creating the directory when missing.
// Never throws, never fails: a file that is not a sound store is renamed aside to
// "preferences.db.corrupt-<UTC time>" (nothing is deleted) and a fresh store is made;
// a directory that cannot be created or written gives a store in memory. Both log an
// error naming the path.
std::unique_ptr<PreferenceStore> openPreferences(const std::string& directory,
                                                 Durability durability = Durability::ProcessKill);

std::unique_ptr<PreferenceStore> makeMemoryPreferences();  // empty, lives in memory only

// ---- The active store --------------------------------------------------------------

PreferenceStore& preferences();  // the installed store; a memory one until one is installed
// Installs a store and returns the previous one; nullptr installs a fresh memory store.
// Install on the main thread before game code runs; references from preferences() to the
// previous store are then stale.
std::unique_ptr<PreferenceStore> usePreferences(std::unique_ptr<PreferenceStore> store);

}  // namespace engine
