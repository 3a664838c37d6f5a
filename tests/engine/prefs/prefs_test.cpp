/*
 * Checks the preference store: what the memory store and the file store must both do, then what
 * only a file can go through, namely a killed writer, damaged bytes and directories that refuse
 * writes, and last the swapping of the active store. The file tests open a scratch directory, and
 * many drop the store and open it again so that values have to come from disk. An empty location()
 * is how they recognise a memory store, and LogCapture shows whether an open reported an error.
 * Tests that need a second process fork, and the child reports over a pipe.
 */
#include "platform/prefs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <vector>

#include "platform/log.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using engine::LogCapture;
using engine::LogLevel;

namespace {

// A store's scratch directory (an unprivileged child can reach it too).
struct StoreDir : TempDir {
    StoreDir() : TempDir("prefs-test") {}
    fs::path store() const { return path / engine::preferencesFileName; }
};

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, not a failure.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Looks for the fragment anywhere in the file name, in this directory only. The order of a
// directory listing is unspecified, so a caller that indexes the result has to sort it first.
std::vector<fs::path> filesWith(const fs::path& dir, const std::string& fragment) {
    std::vector<fs::path> found;
    for (auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().find(fragment) != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

// ---- The same behaviour from both stores --------------------------------------------

struct StoreKind {
    // Also the ending of the generated test names, so it may hold only letters, digits and
    // underscores.
    const char* name;
    bool onFile;
};
// GoogleTest finds this overload by the argument's type and uses it to show the parameter; without
// it a failure would print the raw bytes of the struct.
void PrintTo(const StoreKind& c, std::ostream* os) {
    *os << c.name;
}

class EveryStore : public testing::TestWithParam<StoreKind> {
protected:
    void SetUp() override {
        store = GetParam().onFile ? engine::openPreferences(dir.str())
                                  : engine::makeMemoryPreferences();
    }
    // Reopens a file store to show values came from the file, not from a cache.
    void reopen() {
        if (!GetParam().onFile) return;
        // The old store is closed before the new one opens. Assigning alone would open the second
        // while the first still held the file.
        store.reset();
        store = engine::openPreferences(dir.str());
    }
    // Declared before the store and so destroyed after it: the file is closed before its directory
    // object goes.
    StoreDir dir;
    std::unique_ptr<engine::PreferenceStore> store;
};

TEST_P(EveryStore, RoundTripsEveryTypeAtItsLimits) {
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold just "a".
    const std::string withNul("a\0b", 3);
    EXPECT_TRUE(store->setInt("min", INT_MIN));
    EXPECT_TRUE(store->setInt("max", INT_MAX));
    EXPECT_TRUE(store->setFloat("pi", 3.14159274f));
    // Floats are compared exactly after the reopen. A store that kept six decimals as text would
    // give 0 back here.
    EXPECT_TRUE(store->setFloat("tiny", -1e-30f));
    EXPECT_TRUE(store->setFloat("inf", std::numeric_limits<float>::infinity()));
    EXPECT_TRUE(store->setString("empty", ""));
    EXPECT_TRUE(store->setString("utf8", "Grüße ✓"));
    EXPECT_TRUE(store->setString("nul", withNul));
    EXPECT_TRUE(store->setInt("", 7));  // the empty key is a key like any other
    reopen();

    EXPECT_EQ(store->getInt("min"), INT_MIN);
    EXPECT_EQ(store->getInt("max"), INT_MAX);
    EXPECT_EQ(store->getFloat("pi"), 3.14159274f);
    EXPECT_EQ(store->getFloat("tiny"), -1e-30f);
    EXPECT_EQ(store->getFloat("inf"), std::numeric_limits<float>::infinity());
    // A fallback other than the stored value tells an empty string that was kept from a key that
    // is absent.
    EXPECT_EQ(store->getString("empty", "fallback"), "");
    EXPECT_EQ(store->getString("utf8"), "Grüße ✓");
    EXPECT_EQ(store->getString("nul"), withNul);
    EXPECT_EQ(store->getInt(""), 7);
    EXPECT_EQ(store->location().empty(), !GetParam().onFile);
}

TEST_P(EveryStore, AbsentKeysAndOtherTypesGiveTheFallback) {
    EXPECT_EQ(store->getInt("TotalGrenade"), 0);  // no fallback given means 0
    EXPECT_EQ(store->getInt("TotalGrenade", 5), 5);
    EXPECT_EQ(store->getFloat("f", 2.5f), 2.5f);
    EXPECT_EQ(store->getString("s", "none"), "none");
    EXPECT_FALSE(store->hasKey("TotalGrenade"));

    // 1.0 would convert to 1 without loss, and "12" below would parse as a number, yet a getter of
    // another type gives its fallback: values are not converted.
    store->setFloat("mixed", 1.0f);
    EXPECT_EQ(store->getInt("mixed", -1), -1);
    EXPECT_EQ(store->getString("mixed", "x"), "x");
    store->setString("mixed", "12");  // a set replaces the type as well
    reopen();
    EXPECT_EQ(store->getFloat("mixed", -1.0f), -1.0f);
    EXPECT_EQ(store->getInt("mixed", -1), -1);
    EXPECT_EQ(store->getString("mixed"), "12");
}

TEST_P(EveryStore, DeletesOneKeyOrAll) {
    store->setInt("a", 1);
    store->setString("b", "two");
    EXPECT_TRUE(store->hasKey("a"));
    EXPECT_TRUE(store->deleteKey("a"));
    // Deleting a key that was never set succeeds too: the result says that the key is gone, not
    // that it was there.
    EXPECT_TRUE(store->deleteKey("never-set"));
    EXPECT_FALSE(store->hasKey("a"));
    EXPECT_TRUE(store->hasKey("b"));
    reopen();
    EXPECT_TRUE(store->deleteAll());
    EXPECT_FALSE(store->hasKey("b"));
    EXPECT_EQ(store->getString("b", "gone"), "gone");
}

TEST_P(EveryStore, KeysAreDataNotStatements) {
    // Each string serves as key and as value, so a mix-up between the entries would show as a
    // wrong value.
    const char* hostile[] = {"x'); DELETE FROM preferences; --", "\" OR 1=1 --", "%", "_"};
    store->setInt("keep", 42);
    for (const char* key : hostile) EXPECT_TRUE(store->setString(key, key));
    reopen();
    EXPECT_EQ(store->getInt("keep"), 42);
    for (const char* key : hostile) EXPECT_EQ(store->getString(key), key);
    // As a pattern "%" would match every key and take "_" and "keep" with it; both must survive.
    EXPECT_TRUE(store->deleteKey("%"));  // no pattern matching either
    EXPECT_TRUE(store->hasKey("_"));
    EXPECT_EQ(store->getInt("keep"), 42);
}

TEST_P(EveryStore, RefusesNaNAndKeepsTheOldValue) {
    LogCapture log;
    store->setFloat("f", 1.5f);
    EXPECT_FALSE(store->setFloat("f", std::nanf("")));
    EXPECT_EQ(store->getFloat("f"), 1.5f);
    EXPECT_TRUE(log.contains("\"f\""));
}

INSTANTIATE_TEST_SUITE_P(Stores, EveryStore,
                         testing::Values(StoreKind{"memory", false}, StoreKind{"file", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Surviving a kill --------------------------------------------------------------

// A child writes key i = i and reports each acknowledged i over a pipe; the parent kills
// it mid-stream. Three rounds on the same file, so later rounds open a file that was
// itself left by a kill.
TEST(FileStore, EveryAcknowledgedSetSurvivesSigkill) {
    StoreDir dir;
    int next = 0;
    for (int round = 0; round < 3; ++round) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child leaves only through _exit or the signal. It must not return into the test,
        // where it would run the parent's cleanup and the remaining tests. The exit codes 3, 4 and
        // 5 tell which step failed.
        if (child == 0) {
            close(fds[0]);
            engine::setLogToStderr(false);
            auto store = engine::openPreferences(dir.str());
            if (store->location().empty()) _exit(3);
            for (int i = next;; ++i) {
                if (!store->setInt(std::to_string(i), i)) _exit(4);
                // Sent only after setInt returned true, so a number in the pipe stands for an
                // acknowledged set. Pipe writes this small are atomic, so the parent does not see
                // half a number.
                if (write(fds[1], &i, sizeof i) != sizeof i) _exit(5);
            }
        }
        // The parent must give up its own write end, or read would not report the end of the
        // stream after the child's death and the loop would hang.
        close(fds[1]);
        std::vector<int> acknowledged;
        // 200, 350 and 500 acknowledged sets in the three rounds.
        const size_t killAt = 200 + 150 * round;
        int i;
        while (read(fds[0], &i, sizeof i) == sizeof i) {
            acknowledged.push_back(i);
            // The signal goes out once, at exactly killAt. The loop then drains what the child had
            // already sent, so more than killAt numbers may arrive.
            if (acknowledged.size() == killAt) kill(child, SIGKILL);
        }
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer stopped by itself with status " << status;
        ASSERT_GE(acknowledged.size(), killAt);

        LogCapture log;
        auto store = engine::openPreferences(dir.str());
        EXPECT_EQ(log.count(LogLevel::Error), 0) << "the killed store did not reopen cleanly";
        ASSERT_FALSE(store->location().empty());
        // Starts at 0 and not at this round's first key, so the sets of earlier rounds are checked
        // again after each further kill.
        for (int k = 0; k <= acknowledged.back(); ++k) {
            ASSERT_EQ(store->getInt(std::to_string(k), -1), k) << "round " << round;
        }
        // The child may have stored this key and died before reporting it. That does no harm: the
        // next round sets it to the same value again.
        next = acknowledged.back() + 1;
    }
}

// ---- Damaged files -----------------------------------------------------------------

std::string garbage(size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed gives the same bytes on each run, so a failure can be repeated. The shift skips
    // the low bits, which repeat after a short period in a generator of this kind.
    unsigned x = 12345;
    for (char& c : bytes) c = static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    return bytes;
}

// A real store of many keys with one of its inner pages overwritten.
std::string damagedStore() {
    StoreDir scratch;
    {
        auto store = engine::openPreferences(scratch.str());
        for (int i = 0; i < 3000; ++i) store->setString("key" + std::to_string(i), "value");
    }  // closing folds the WAL into the file
    std::string bytes = readFile(scratch.store());
    // The replacement below covers bytes 16384 to 20479, so the file has to reach well past them.
    // The head of the file stays intact, and the damage shows only to a check that looks further
    // in.
    EXPECT_GT(bytes.size(), 8 * 4096u);
    bytes.replace(4 * 4096, 4096, garbage(4096));
    return bytes;
}

struct DamagedCase {
    const char* name;
    // A function and not the bytes themselves, so that damagedStore opens its store when the test
    // runs and not while the tests are being registered.
    std::function<std::string()> bytes;
};
void PrintTo(const DamagedCase& c, std::ostream* os) {
    *os << c.name;
}

class DamagedFile : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFile, IsMovedAsideWithAnErrorAndDefaultsServed) {
    StoreDir dir;
    const std::string original = GetParam().bytes();
    writeFile(dir.store(), original);
    writeFile(dir.path / "preferences.db-wal", "stale wal");

    LogCapture log;
    auto store = engine::openPreferences(dir.str());
    ASSERT_EQ(log.count(LogLevel::Error), 1);
    EXPECT_TRUE(log.contains(dir.store().string()));
    EXPECT_TRUE(log.contains("moved to"));

    // The old bytes are kept, the stale WAL went with them, and play goes on on a fresh file.
    auto aside = filesWith(dir.path, ".corrupt-");
    // At least the store and its WAL; other files moved along with them may match as well.
    ASSERT_GE(aside.size(), 2u);
    std::sort(aside.begin(), aside.end());  // the store itself sorts first
    EXPECT_TRUE(readFile(aside[0]) == original) << "the damaged bytes were not kept as they were";
    // The WAL gets the same new base name as its store, so the two still belong together.
    EXPECT_EQ(readFile(aside[0].string() + "-wal"), "stale wal");
    // The fresh store may have a WAL of its own under this name by now, so only the old contents
    // are ruled out.
    EXPECT_FALSE(fs::exists(dir.path / "preferences.db-wal") &&
                 readFile(dir.path / "preferences.db-wal") == "stale wal");
    EXPECT_EQ(store->location(), dir.store().string());
    EXPECT_EQ(store->getInt("key1", 0), 0);
    EXPECT_TRUE(store->setInt("TotalCash", 300));
    store.reset();
    EXPECT_EQ(engine::openPreferences(dir.str())->getInt("TotalCash"), 300);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFile,
    testing::Values(DamagedCase{"Garbage", [] { return garbage(8192); }},
                    DamagedCase{"Text", [] { return std::string("{\"TotalCash\": 300}\n"); }},
                    DamagedCase{"DamagedPage", damagedStore}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileStore, AnEmptyFileIsAFreshStoreNotADamagedOne) {
    StoreDir dir;
    writeFile(dir.store(), "");
    LogCapture log;
    auto store = engine::openPreferences(dir.str());
    EXPECT_EQ(log.count(LogLevel::Error), 0);
    EXPECT_TRUE(filesWith(dir.path, ".corrupt-").empty());
    EXPECT_TRUE(store->setInt("a", 1));
}

TEST(FileStore, ASecondDamagedFileDoesNotOverwriteTheFirstOneMovedAside) {
    StoreDir dir;
    for (int n = 0; n < 2; ++n) {
        // The sizes, 4096 and 4097, make the two damaged files differ.
        writeFile(dir.store(), garbage(4096 + n));
        LogCapture log;
        // The returned store is dropped at once, so it is closed before the next round writes over
        // the file.
        engine::openPreferences(dir.str());
    }
    EXPECT_EQ(filesWith(dir.path, ".corrupt-").size(), 2u);
}

// ---- Places that cannot be written -------------------------------------------------

// Runs body in a child without root's right to write anywhere; returns the child's
// report ("" when every check held).
std::string runUnprivileged(const std::function<std::string()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return "pipe failed";
    pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        std::string report;
        // The group goes first: once the user id is changed, the process no longer has the right
        // to change its group.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            report = "cannot drop root";
        } else {
            report = body();
        }
        ssize_t written = write(fds[1], report.data(), report.size());
        // _exit skips the cleanup of objects copied from the parent by the fork, such as its
        // scratch directories.
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string report;
    char buffer[256];
    // Reads to the end of the stream before waiting for the child. The other way round, a report
    // larger than the pipe's buffer would leave both processes waiting for each other.
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child that crashed may have sent nothing, and an empty report would count as success
    // without this addition.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (child failed)";
    return report;
}

// Opens a store in `directory` and checks it fell back to memory with one error naming it.
std::string expectMemoryFallback(const std::string& directory) {
    engine::setLogToStderr(false);
    LogCapture log;
    auto store = engine::openPreferences(directory);
    // Findings are gathered as text because a GoogleTest failure recorded in the forked child
    // would not reach the parent.
    std::string report;
    if (!store->location().empty()) report += "got a file store at " + store->location() + "; ";
    if (log.count(LogLevel::Error) != 1) report += "expected one error; ";
    if (!log.contains(directory)) report += "the error does not name " + directory + "; ";
    if (!store->setInt("TotalCash", 5) || store->getInt("TotalCash") != 5) {
        report += "the memory store does not work; ";
    }
    return report;
}

TEST(FileStore, AReadOnlyDirectoryFallsBackToMemory) {
    StoreDir dir;
    {
        auto store = engine::openPreferences(dir.str());  // an existing, sound store
        store->setInt("TotalCash", 100);
    }
    StoreDir empty;
    // One directory already holds a store file, and in the other it would have to be created; both
    // must end in memory.
    for (const StoreDir* d : {&dir, &empty}) {
        fs::permissions(d->path, fs::perms::owner_all | fs::perms::others_read |
                                     fs::perms::others_exec);  // 0705: no one else writes
        EXPECT_EQ(runUnprivileged([&] { return expectMemoryFallback(d->str()); }), "");
    }
    // The sound file was left alone.
    EXPECT_TRUE(filesWith(dir.path, ".corrupt-").empty());
    // 100 and not the 5 that the child set: its write stayed in its memory store.
    EXPECT_EQ(engine::openPreferences(dir.str())->getInt("TotalCash"), 100);
}

TEST(FileStore, AnUncreatableDirectoryFallsBackToMemory) {
    StoreDir dir;
    fs::permissions(dir.path,
                    fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    // Two levels are missing, and already the first cannot be created in a directory without write
    // permission.
    const std::string inside = (dir.path / "game" / "data").string();
    EXPECT_EQ(runUnprivileged([&] { return expectMemoryFallback(inside); }), "");
    EXPECT_FALSE(fs::exists(dir.path / "game"));
}

// ---- The active store --------------------------------------------------------------

TEST(ActiveStore, IsInMemoryUntilOneIsInstalled) {
    // Holds only if nothing earlier in this process has installed a store.
    auto& initial = engine::preferences();
    EXPECT_TRUE(initial.location().empty());
    initial.setInt("CurrentMode", 2);

    StoreDir dir;
    // usePreferences hands over the store it replaces. Keeping it in previous also keeps the
    // reference initial valid.
    auto previous = engine::usePreferences(engine::openPreferences(dir.str()));
    EXPECT_EQ(previous.get(), &initial);
    EXPECT_EQ(engine::preferences().location(), dir.store().string());
    // 0 is the default for an absent key: the 2 set in the memory store is not carried over to the
    // new one.
    EXPECT_EQ(engine::preferences().getInt("CurrentMode"), 0);

    auto file = engine::usePreferences(nullptr);  // back to a fresh memory store
    EXPECT_EQ(file->location(), dir.store().string());
    EXPECT_TRUE(engine::preferences().location().empty());
    // The key was set in the first memory store, so its absence shows that nullptr installs a new
    // one and does not bring the old one back.
    EXPECT_FALSE(engine::preferences().hasKey("CurrentMode"));
}

}  // namespace
