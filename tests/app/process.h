// Runs a program as a child process with a changed environment, its output in files,
// for tests that check what a person at the command line sees: exit status and lines.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

struct Outcome {
    int status = -1;  // exit status; 128 + signal when killed; -1 when it did not end
    std::string out, err;
    // Splits stderr at newlines. A last line without a newline still counts, and empty output
    // gives no lines.
    std::vector<std::string> errLines() const {
        std::vector<std::string> lines;
        std::istringstream in(err);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

// Owns the child from the constructor until wait() collects it or the destructor kills it. Copying
// is deleted because two owners would signal and collect the same process id.
class Process {
public:
    // `env`: variables to set, or to remove when the value is nullopt.
    Process(const std::vector<std::string>& args, const std::string& outputDir,
            const std::map<std::string, std::optional<std::string>>& env = {},
            const std::string& workingDir = "")
        : outFile_(outputDir + "/stdout"), errFile_(outputDir + "/stderr") {
        // A map holds each name once, so an entry of env replaces the inherited one. Splitting at
        // the first '=' keeps any later ones in the value.
        std::map<std::string, std::string> vars;
        for (char** e = environ; *e; ++e) {
            std::string kv = *e;
            auto eq = kv.find('=');
            if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
        }
        // The casts to void give both branches the same type, as the conditional operator
        // requires.
        for (const auto& [k, v] : env) v ? void(vars[k] = *v) : void(vars.erase(k));
        std::vector<std::string> envStrings;
        for (const auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
        std::vector<char*> envp, argv;
        // These pointers lead into envStrings, and those of argv into argCopy, so neither vector
        // may change before the spawn call. Both arrays must end with a null pointer.
        for (auto& s : envStrings) envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> argCopy = args;
        for (auto& s : argCopy) argv.push_back(s.data());
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // A child that reads stdin gets end of file instead of waiting on the terminal.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        // Files, unlike pipes, never fill up and block the child, and err() can read them while it
        // runs. The output folder must exist already, since O_CREAT makes only the file.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
        // A program name without a slash is looked up in PATH.
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process() {
        // The test matters: kill with -1 would signal every process the user may signal. The
        // waitpid that follows keeps the killed child from staying behind as a zombie.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return pid_ > 0; }
    std::string err() const { return read(errFile_); }

    // Waits until stderr holds `text`; false after `timeout` or when the process ended.
    bool waitForErr(const std::string& text, std::chrono::seconds timeout) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (err().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void signal(int sig) {
        if (pid_ > 0) kill(pid_, sig);
    }

    // Waits for the end; a process still running after `timeout` is killed (status -1).
    Outcome wait(std::chrono::seconds timeout = std::chrono::seconds(60)) {
        Outcome o;
        auto end = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (pid_ > 0) {
            // WNOHANG returns 0 at once while the child runs, which lets the loop watch the
            // deadline.
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                // Once collected, the id may be given to another process, so the destructor must
                // not use it.
                pid_ = -1;
                // An exit code is passed on as it is. A child killed by SIGKILL, signal 9, gives
                // 137.
                o.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                           : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                                 : -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= end) break;  // the destructor kills it
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Read after a timeout too, so a test can show what a stuck program had printed so far.
        o.out = read(outFile_);
        o.err = read(errFile_);
        return o;
    }

private:
    static std::string read(const std::string& file) {
        // A file that cannot be opened reads as an empty string.
        std::ifstream in(file);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    pid_t pid_ = -1;
    std::string outFile_, errFile_;
};

inline Outcome runProcess(const std::vector<std::string>& args, const std::string& outputDir,
                          const std::map<std::string, std::optional<std::string>>& env = {},
                          const std::string& workingDir = "") {
    // If the wait times out after its 60 seconds, the destructor of p kills the child on return.
    Process p(args, outputDir, env, workingDir);
    return p.wait();
}
