// ./run in a stand-in tree: the installer, cmake and the game are small scripts that say
// where their output would go, so the test sees what reaches stdout.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/app/process.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void writeScript(const fs::path& file, const std::string& body) {
    fs::create_directories(file.parent_path());
    // The temporary stream closes the file at the end of this statement. Linux refuses to execute
    // a file that is still open for writing.
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, fs::perms::owner_all);
}

class RunScript : public testing::Test {
protected:
    TempDir dir{"run-script"};
    // Built from dir, so it must stay declared after it.
    fs::path tree = dir.path / "tree";

    void SetUp() override {
        fs::create_directories(tree);
        // The real script is what is tested; copy_file keeps its permissions, so the copy can be
        // executed.
        fs::copy_file(SHOOTER_SOURCE_DIR "/run", tree / "run");
        writeScript(tree / "scripts/deps.sh", "echo 'all packages present'\n");
        writeScript(tree / "build/release/app/game",
                    "echo '{\"mode\": 0, \"frames\": 1}'\necho \"game args: $*\" >&2\n");
    }
    // `build` is what the stand-in `cmake --build` prints and its exit status.
    Outcome run(const std::string& build, int buildStatus = 0) {
        // The text becomes a printf format inside single quotes: "\\n" in a test turns into a
        // newline, and a quote or percent sign would break it. Any call without --build first
        // prints "configured" to stdout.
        writeScript(dir.path / "bin/cmake", "case \"$1\" in --build) printf '" + build +
                                                "'; exit " + std::to_string(buildStatus) +
                                                " ;; *) echo configured ;; esac\n");
        fs::create_directory(dir.path / "out");
        return runProcess({(tree / "run").string(), "--headless", "--summary"},
                          (dir.path / "out").string(),
                          {{"PATH", (dir.path / "bin").string() + ":/usr/bin:/bin"}});
    }
};

TEST_F(RunScript, OnlyTheGameWritesToStdout) {
    Outcome o =
        run("[1/2] Building CXX object app/main.cpp.o\\n[2/2] Linking CXX executable game\\n");
    EXPECT_EQ(o.status, 0) << o.err;
    // The exact match catches stray output: the installer, cmake and the build all print to their
    // own stdout here.
    EXPECT_EQ(o.out, "{\"mode\": 0, \"frames\": 1}\n");
    EXPECT_NE(o.err.find("Linking CXX executable game"), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("game args: --headless --summary"), std::string::npos) << o.err;
}

TEST_F(RunScript, NothingToRebuildSaysNothing) {
    Outcome o = run("[0/2] Re-checking globbed directories...\\nninja: no work to do.\\n");
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "{\"mode\": 0, \"frames\": 1}\n");
    // Also exact, so neither of the two build lines may appear when there was nothing to do.
    EXPECT_EQ(o.err, "all packages present\ngame args: --headless --summary\n");
}

TEST_F(RunScript, AFailedBuildStopsBeforeTheGame) {
    Outcome o = run("FAILED: app/main.cpp.o\\n", 1);
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find("FAILED: app/main.cpp.o"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find("game args"), std::string::npos) << o.err;
}

}  // namespace
