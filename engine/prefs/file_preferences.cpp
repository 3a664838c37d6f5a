// The file store: one SQLite table in WAL mode, one transaction per set. Keys and values
// are always bound parameters of statements prepared once at open.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "platform/log.h"
#include "platform/prefs.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// The type of the value a key holds, in the table's `type` column.
enum Kind : int { KindInt = 1, KindFloat = 2, KindString = 3 };

constexpr const char* schema =
    "CREATE TABLE IF NOT EXISTS preferences ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type INTEGER NOT NULL CHECK (type IN (1, 2, 3)),"  // Kind
    " value NOT NULL"                                    // no affinity: kept as bound
    ") WITHOUT ROWID";

// Why an open failed: the file is no store of ours (move it aside), or the place is not
// usable (keep the file, run from memory).
enum class Fault { None, NotAStore, Unavailable };

Fault classify(int code) {
    switch (code & 0xff) {
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_FORMAT:
        case SQLITE_SCHEMA:
        case SQLITE_ERROR:  // a table of that name with other columns
            return Fault::NotAStore;
        default:
            return Fault::Unavailable;
    }
}

// Bound text must not be a null pointer: SQLite would bind NULL instead of "".
const char* textOf(std::string_view s) {
    return s.data() ? s.data() : "";
}

// True for a missing or empty file (SQLite makes a store of it) and for a file that starts
// like an SQLite database.
bool hasStoreHeader(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;  // missing, or unreadable: SQLite reports which
    char header[16] = {};
    ssize_t n = ::read(fd, header, sizeof header);
    ::close(fd);
    return n == 0 || (n == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0);
}

class FileStore final : public PreferenceStore {
public:
    struct Opened {
        std::unique_ptr<FileStore> store;
        Fault fault = Fault::None;
        std::string message;
    };

    static Opened open(const std::string& path, Durability durability) {
        Opened result;
        std::unique_ptr<FileStore> store(new FileStore(path));
        auto fail = [&](int code, std::string message) {
            result.fault = classify(code);
            result.message = std::move(message);
            return std::move(result);
        };
        // Judge a foreign file before SQLite touches it, so nothing is created beside it.
        if (!hasStoreHeader(path)) return fail(SQLITE_NOTADB, "not a database");

        int rc = sqlite3_open_v2(path.c_str(), &store->db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) return fail(rc, store->db_ ? sqlite3_errmsg(store->db_) : "no memory");
        sqlite3_extended_result_codes(store->db_, 1);
        // Closing a connection deletes the WAL; until the file has passed its checks, keep
        // the WAL, which may hold the newest writes, for the copy set aside.
        store->keepWalOnClose(true);
        sqlite3_busy_timeout(store->db_, 2000);

        std::string mode;
        rc = store->query("PRAGMA journal_mode=WAL", mode);
        if (rc != SQLITE_OK) return fail(rc, store->lastError());
        if (sqlite3_db_readonly(store->db_, "main") == 1) {
            return fail(SQLITE_READONLY, "the file cannot be written");
        }
        if (mode != "wal") logInfo("preferences: " + path + " uses journal mode " + mode);

        const char* sync = durability == Durability::PowerLoss ? "PRAGMA synchronous=FULL"
                                                               : "PRAGMA synchronous=NORMAL";
        rc = sqlite3_exec(store->db_, sync, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return fail(rc, store->lastError());

        // A damaged page deep in the file only shows when it is read; find it now, while
        // the file can still be set aside whole.
        std::string check;
        rc = store->query("PRAGMA quick_check", check);
        if (rc != SQLITE_OK) return fail(rc, store->lastError());
        if (check != "ok") return fail(SQLITE_CORRUPT, "integrity check: " + check);

        rc = sqlite3_exec(store->db_, schema, nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) return fail(rc, store->lastError());

        struct {
            sqlite3_stmt** slot;
            const char* sql;
        } statements[] = {
            {&store->select_, "SELECT type, value FROM preferences WHERE key = ?1"},
            {&store->upsert_,
             "INSERT OR REPLACE INTO preferences (key, type, value) "
             "VALUES (?1, ?2, ?3)"},
            {&store->has_, "SELECT 1 FROM preferences WHERE key = ?1"},
            {&store->erase_, "DELETE FROM preferences WHERE key = ?1"},
            {&store->eraseAll_, "DELETE FROM preferences"},
        };
        for (auto& s : statements) {
            rc = sqlite3_prepare_v3(store->db_, s.sql, -1, SQLITE_PREPARE_PERSISTENT, s.slot,
                                    nullptr);
            if (rc != SQLITE_OK) return fail(rc, store->lastError());
        }
        store->keepWalOnClose(false);
        result.store = std::move(store);
        return result;
    }

    ~FileStore() override {
        for (sqlite3_stmt* s : {select_, upsert_, has_, erase_, eraseAll_}) sqlite3_finalize(s);
        sqlite3_close(db_);  // checkpoints the WAL into the file
    }

    int getInt(std::string_view key, int fallback) override {
        std::lock_guard lock(mutex_);
        int value = fallback;
        if (find(key, KindInt)) value = sqlite3_column_int(select_, 1);
        sqlite3_reset(select_);
        return value;
    }

    float getFloat(std::string_view key, float fallback) override {
        std::lock_guard lock(mutex_);
        float value = fallback;
        if (find(key, KindFloat)) value = static_cast<float>(sqlite3_column_double(select_, 1));
        sqlite3_reset(select_);
        return value;
    }

    std::string getString(std::string_view key, std::string_view fallback) override {
        std::lock_guard lock(mutex_);
        std::string value(fallback);
        if (find(key, KindString)) {
            auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select_, 1));
            value.assign(text ? text : "", sqlite3_column_bytes(select_, 1));
        }
        sqlite3_reset(select_);
        return value;
    }

    bool setInt(std::string_view key, int value) override {
        std::lock_guard lock(mutex_);
        sqlite3_bind_int(upsert_, 3, value);
        return write(key, KindInt);
    }

    bool setFloat(std::string_view key, float value) override {
        if (std::isnan(value)) {  // SQLite would turn it into NULL
            logError("preferences: refused to store NaN under \"" + std::string(key) + "\"");
            return false;
        }
        std::lock_guard lock(mutex_);
        sqlite3_bind_double(upsert_, 3, value);
        return write(key, KindFloat);
    }

    bool setString(std::string_view key, std::string_view value) override {
        std::lock_guard lock(mutex_);
        sqlite3_bind_text(upsert_, 3, textOf(value), static_cast<int>(value.size()), SQLITE_STATIC);
        return write(key, KindString);
    }

    bool hasKey(std::string_view key) override {
        std::lock_guard lock(mutex_);
        bindKey(has_, key);
        int rc = sqlite3_step(has_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) report("read", key);
        sqlite3_reset(has_);
        return rc == SQLITE_ROW;
    }

    bool deleteKey(std::string_view key) override {
        std::lock_guard lock(mutex_);
        bindKey(erase_, key);
        return run(erase_, "delete", key);
    }

    bool deleteAll() override {
        std::lock_guard lock(mutex_);
        return run(eraseAll_, "delete", "all keys");
    }

    std::string location() const override { return path_; }

private:
    explicit FileStore(std::string path) : path_(std::move(path)) {}

    void keepWalOnClose(bool keep) {
        int flag = keep ? 1 : 0;
        sqlite3_file_control(db_, "main", SQLITE_FCNTL_PERSIST_WAL, &flag);
    }

    std::string lastError() const { return db_ ? sqlite3_errmsg(db_) : "no connection"; }

    // Runs a statement that yields one text row, e.g. a pragma.
    int query(const char* sql, std::string& row) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
                row = text ? text : "";
                rc = SQLITE_OK;
            } else if (rc == SQLITE_DONE) {
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(stmt);
        return rc;
    }

    static void bindKey(sqlite3_stmt* stmt, std::string_view key) {
        sqlite3_bind_text(stmt, 1, textOf(key), static_cast<int>(key.size()), SQLITE_STATIC);
    }

    // Steps the lookup; true when the key holds a value of the wanted kind. The caller
    // reads the row, then resets.
    bool find(std::string_view key, Kind kind) {
        bindKey(select_, key);
        int rc = sqlite3_step(select_);
        if (rc == SQLITE_ROW) return sqlite3_column_int(select_, 0) == kind;
        if (rc != SQLITE_DONE) report("read", key);
        return false;
    }

    bool write(std::string_view key, Kind kind) {
        bindKey(upsert_, key);
        sqlite3_bind_int(upsert_, 2, kind);
        return run(upsert_, "store", key);
    }

    bool run(sqlite3_stmt* stmt, const char* what, std::string_view key) {
        int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) report(what, key);
        sqlite3_reset(stmt);
        return rc == SQLITE_DONE;
    }

    void report(const char* what, std::string_view key) {
        logError("preferences: cannot " + std::string(what) + " \"" + std::string(key) + "\" in " +
                 path_ + ": " + lastError());
    }

    std::string path_;
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* select_ = nullptr;
    sqlite3_stmt* upsert_ = nullptr;
    sqlite3_stmt* has_ = nullptr;
    sqlite3_stmt* erase_ = nullptr;
    sqlite3_stmt* eraseAll_ = nullptr;
};

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    return text;
}

bool unreadable(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno != ENOENT;
    ::close(fd);
    return false;
}

// Renames the store and its WAL companions to a fresh ".corrupt-<time>" name; a stale
// WAL left beside a new file could be replayed into it.
bool moveAside(const std::string& path, std::string& aside, std::string& error) {
    std::string base = path + ".corrupt-" + utcStamp();
    std::error_code ec;
    aside = base;
    for (int n = 2; fs::exists(aside, ec) || fs::exists(aside + "-wal", ec); ++n) {
        aside = base + "-" + std::to_string(n);
    }
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::string from = path + suffix;
        if (*suffix && !fs::exists(from, ec)) continue;
        fs::rename(from, aside + suffix, ec);
        if (ec) {
            error = "cannot rename " + from + ": " + ec.message();
            return false;
        }
    }
    return true;
}

std::unique_ptr<PreferenceStore> inMemory(const std::string& why) {
    logError("preferences: " + why + "; progress is kept in memory for this run only");
    return makeMemoryPreferences();
}

}  // namespace

std::unique_ptr<PreferenceStore> openPreferences(const std::string& directory,
                                                 Durability durability) {
    try {
        if (directory.empty()) return inMemory("no directory given");
        std::error_code ec;
        fs::create_directories(directory, ec);
        if (ec) return inMemory("cannot create directory " + directory + ": " + ec.message());

        std::string path = (fs::path(directory) / preferencesFileName).string();
        auto opened = FileStore::open(path, durability);
        if (opened.store) return std::move(opened.store);

        if (opened.fault == Fault::Unavailable && !unreadable(path)) {
            return inMemory("cannot open " + path + ": " + opened.message);
        }
        std::string aside, error;
        if (!moveAside(path, aside, error)) {
            return inMemory(path + " is damaged (" + opened.message + ") and " + error);
        }
        logError("preferences: " + path + " is damaged (" + opened.message + "); moved to " +
                 aside + ", starting with defaults");
        auto fresh = FileStore::open(path, durability);
        if (fresh.store) return std::move(fresh.store);
        return inMemory("cannot create " + path + ": " + fresh.message);
    } catch (const std::exception& e) {
        return inMemory(std::string("cannot open the store in ") + directory + ": " + e.what());
    } catch (...) {
        return inMemory("cannot open the store in " + directory);
    }
}

}  // namespace engine
