// A fresh directory under /tmp for one test, removed with everything in it afterwards.
// Under /tmp so that a child process running as another user can reach it too.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

struct TempDir {
    std::filesystem::path path;

    explicit TempDir(const std::string& prefix = "shooter-test") {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;  // a test may have taken the owner's rights away
        std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string str() const { return path.string(); }
};
