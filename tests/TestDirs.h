#pragma once
// A fresh, empty folder per test case (process id and test name in it, so
// parallel runs never share one), and a real preferences store inside it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/prefs/Prefs.h"

namespace testdirs {

inline std::filesystem::path Fresh(const std::string& prefix) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() /
                         (prefix + "-" + std::to_string(::getpid()) + "-" +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// Opens dir/prefs.db as the game's store; false (with the reason) when it can't.
inline bool InstallPrefs(const std::filesystem::path& dir, std::string* error) {
    cv::Prefs::Install(cv::PrefsStore::Open((dir / "prefs.db").string(), error));
    return cv::Prefs::Current() != nullptr;
}

}  // namespace testdirs
