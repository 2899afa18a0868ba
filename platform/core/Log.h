#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cv {

class GameObject;

enum class LogLevel { Info, Warning, Error };

struct LogEntry {
    LogLevel level;
    std::string message;
    std::string context;  // name of the context object, empty when none
};

// The engine log. Game code logs its own fixed texts here; tests capture them.
class Log {
public:
    static void Info(std::string_view msg, const GameObject* context = nullptr);
    static void Warning(std::string_view msg, const GameObject* context = nullptr);
    static void Error(std::string_view msg, const GameObject* context = nullptr);
    static void Write(LogLevel level, std::string_view msg, const GameObject* context = nullptr);

    // Messages below this level are not printed (they still reach captures).
    static void SetPrintLevel(LogLevel level);
    static void SetQuiet(bool quiet);
};

// Collects every entry logged while it lives; nests (the innermost and all
// outer captures see the entry). Printing continues unless silenced.
class LogCapture {
public:
    explicit LogCapture(bool silence = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogEntry>& entries() const { return entries_; }
    bool contains(std::string_view text) const;          // any entry containing text
    int count(std::string_view text) const;              // entries containing text
    void clear() { entries_.clear(); }

private:
    friend class Log;
    std::vector<LogEntry> entries_;
    bool silence_;
    LogCapture* outer_;
};

}  // namespace cv
