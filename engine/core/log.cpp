#include "platform/log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace engine {
namespace {

struct LogState {
    std::mutex mutex;
    std::vector<std::pair<int, LogSink>> sinks;
    int nextToken = 1;
    bool toStderr = true;
};

LogState& state() {
    static LogState s;
    return s;
}

void emit(LogLevel level, std::string_view message) {
    auto& s = state();
    std::vector<std::pair<int, LogSink>> sinks;
    {
        std::lock_guard lock(s.mutex);
        if (s.toStderr) {
            std::fprintf(stderr, "%s%.*s\n", level == LogLevel::Error ? "error: " : "",
                         static_cast<int>(message.size()), message.data());
        }
        sinks = s.sinks;
    }
    for (auto& [token, sink] : sinks) sink(level, message);
}

}  // namespace

void logInfo(std::string_view message) {
    emit(LogLevel::Info, message);
}
void logError(std::string_view message) {
    emit(LogLevel::Error, message);
}

int addLogSink(LogSink sink) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    int token = s.nextToken++;
    s.sinks.emplace_back(token, std::move(sink));
    return token;
}

void removeLogSink(int token) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.sinks, [token](auto& entry) { return entry.first == token; });
}

void setLogToStderr(bool on) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.toStderr = on;
}

// ---- LogCapture --------------------------------------------------------------------

struct LogCapture::Buffer {
    std::mutex mutex;
    std::vector<Line> lines;
};

LogCapture::LogCapture() : buffer_(std::make_shared<Buffer>()) {
    token_ = addLogSink([buffer = buffer_](LogLevel level, std::string_view text) {
        std::lock_guard lock(buffer->mutex);
        buffer->lines.push_back({level, std::string(text)});
    });
}

LogCapture::~LogCapture() {
    removeLogSink(token_);
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard lock(buffer_->mutex);
    return buffer_->lines;
}

bool LogCapture::contains(std::string_view fragment) const {
    auto all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const Line& l) { return l.text.find(fragment) != std::string::npos; });
}

int LogCapture::count(LogLevel level) const {
    auto all = lines();
    return static_cast<int>(
        std::count_if(all.begin(), all.end(), [&](const Line& l) { return l.level == level; }));
}

void LogCapture::clear() {
    std::lock_guard lock(buffer_->mutex);
    buffer_->lines.clear();
}

}  // namespace engine
