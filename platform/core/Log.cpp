/*
 * Hands each message to every live capture and then, unless held back, prints it to stderr.
 * Captures form a stack linked through outer_ with g_capture at its top: the constructor pushes,
 * the destructor pops and Write walks from the innermost outwards.
 */
#include "platform/core/Log.h"

#include <cstdio>

#include "platform/core/GameObject.h"

namespace cv {

namespace {
LogCapture* g_capture = nullptr;
LogLevel g_printLevel = LogLevel::Info;
bool g_quiet = false;

const char* levelName(LogLevel l) {
    switch (l) {
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "?";
}
}  // namespace

void Log::Info(std::string_view msg, const GameObject* c) { Write(LogLevel::Info, msg, c); }
void Log::Warning(std::string_view msg, const GameObject* c) { Write(LogLevel::Warning, msg, c); }
void Log::Error(std::string_view msg, const GameObject* c) { Write(LogLevel::Error, msg, c); }
void Log::SetPrintLevel(LogLevel level) { g_printLevel = level; }
void Log::SetQuiet(bool quiet) { g_quiet = quiet; }

void Log::Write(LogLevel level, std::string_view msg, const GameObject* context) {
    // The context's name is copied, so an entry stays readable after the object is gone.
    LogEntry e{level, std::string(msg), context ? context->name : std::string()};
    bool silenced = false;
    for (LogCapture* c = g_capture; c; c = c->outer_) {
        c->entries_.push_back(e);
        // One silencing capture at any depth stops the printing, but the walk goes on so outer
        // captures still get the entry.
        silenced = silenced || c->silence_;
    }
    if (silenced || g_quiet || level < g_printLevel) return;
    if (e.context.empty())
        std::fprintf(stderr, "[%s] %s\n", levelName(level), e.message.c_str());
    else
        std::fprintf(stderr, "[%s] %s (%s)\n", levelName(level), e.message.c_str(), e.context.c_str());
}

LogCapture::LogCapture(bool silence) : silence_(silence), outer_(g_capture) { g_capture = this; }
// Correct only if captures end in reverse order of creation, as scoped locals do.
LogCapture::~LogCapture() { g_capture = outer_; }

bool LogCapture::contains(std::string_view text) const { return count(text) > 0; }
// Counts entries, not occurrences: a message holding the text twice adds one, and an empty text
// matches every entry.
int LogCapture::count(std::string_view text) const {
    int n = 0;
    for (auto& e : entries_)
        if (e.message.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace cv
