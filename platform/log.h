// The one log of the engine: information and error lines, to stderr and to any sinks
// that tests or tools attach. Safe to call from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Error };

void logInfo(std::string_view message);
void logError(std::string_view message);

// ---- Sinks -------------------------------------------------------------------------
using LogSink = std::function<void(LogLevel, std::string_view)>;
int addLogSink(LogSink sink);  // returns a token for removeLogSink
void removeLogSink(int token);
void setLogToStderr(bool on);  // on by default

// Collects every line logged while it lives; tests assert on it.
class LogCapture {
public:
    struct Line {
        LogLevel level;
        std::string text;
    };
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const;
    bool contains(std::string_view fragment) const;  // any line holding it
    int count(LogLevel level) const;
    void clear();

private:
    struct Buffer;
    std::shared_ptr<Buffer> buffer_;
    int token_;
};

}  // namespace engine
