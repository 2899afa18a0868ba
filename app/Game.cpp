#include "app/Game.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include "app/AutopilotDirector.h"
#include "app/ScriptRunner.h"
#include "content/GameScenes.h"
#include "content/LevelLoader.h"
#include "platform/ads/DesktopAdNetwork.h"
#include "platform/android/DesktopJava.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/physics/PhysicsWorld.h"
#include "platform/media/AudioModule.h"
#include "platform/media/Display.h"
#include "platform/media/DisplaySettings.h"
#include "platform/media/Media.h"
#include "platform/media/RenderModule.h"
#include "platform/prefs/Prefs.h"
#include "platform/prefs/SaveWatch.h"
#include "platform/media/QualitySettings.h"
#include "promo/IAS_Manager.h"
#include "promo/JarLoader.h"
#include "shell/PlayerSettings.h"

namespace app {

std::unique_ptr<cv::Engine> MakeGameEngine(const Options& o, std::string* error) {
    cv::EngineConfig cfg;
    cfg.headless = o.headless;
    cfg.seed = o.seed.value_or(0x5eed);
    auto engine = std::make_unique<cv::Engine>(cfg);
    engine->dataDir = o.dataDir.empty() ? cv::DefaultDataDir() : o.dataDir;
    if (!cv::Prefs::OpenInDataDir(engine->dataDir, error)) return nullptr;
    engine->AddModule(std::make_unique<cv::SaveWatch>());
    engine->AddModule(std::make_unique<cv::PhysicsWorld>());
    if (o.autopilot) engine->AddModule(std::make_unique<AutopilotDirector>(cfg.seed));
    cv::MediaConfig media;
    media.headless = o.headless;
    media.dataRoot = content::DataRoot();
    // The window opens as the player left it; --window-size wins for the run
    // (a windowed one of that size) and is not stored.
    shell::PlayerSettings settings = shell::LoadSettings();
    if (o.windowWidth > 0 && o.windowHeight > 0) {
        settings.display.resolution = {o.windowWidth, o.windowHeight};
        settings.display.windowMode = cv::WindowMode::Windowed;
    }
    media.window.width = settings.display.resolution.width;
    media.window.height = settings.display.resolution.height;
    media.window.fullscreen = settings.display.windowMode != cv::WindowMode::Windowed;
    media.window.vsync = settings.display.vsync;
    std::string why;
    if (!cv::InstallMedia(*engine, media, &why)) std::fprintf(stderr, "corvadine: %s; running without a window\n", why.c_str());
    // Headless, the picture the layout is worked out for.
    if (o.headless && o.windowWidth > 0 && o.windowHeight > 0) cv::Display::SetSize(o.windowWidth, o.windowHeight);
    shell::ApplySettings(settings);
    // Until the menu applies the stored setting.
    if (o.quality) cv::QualitySettings::SetQualityLevel(*o.quality);
    content::RegisterGameScenes();
    promo::IAS_Manager::UsePromotionServer(o.promoServer);
    // House adverts come from the same server as the promotion feeds.
    cv::ads::DesktopAdSettings ads;
    ads.server = o.promoServer;
    cv::ads::Install(std::make_shared<cv::ads::DesktopAdNetwork>(ads));
    // The desktop's Android side: installed games from the data directory's
    // list, the window's density, toasts drawn at the bottom of the window.
    cv::android::JavaInterop::Install(std::make_unique<cv::android::DesktopJava>(promo::JarLoader::kHelperClass));
    promo::JarLoader::ResetForNewRun();
    return engine;
}

namespace {
// Written whole under a temporary name and moved into place, so a reader
// never sees half a report.
bool writeWhole(const std::string& path, const std::string& text, const std::string& what, std::string* error) {
    const std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (out) out << text;
        if (!out) {
            *error = "cannot write the " + what + " " + path;
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(part, path, ec);
    if (ec) {
        std::filesystem::remove(part, ec);
        *error = "cannot write the " + what + " " + path;
        return false;
    }
    return true;
}

bool writeReport(const std::string& path, const nlohmann::json& report, std::string* error) {
    // Script lines and game texts need not be valid UTF-8: such bytes are replaced, not fatal.
    return writeWhole(path, report.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n", "script report",
                      error);
}
}  // namespace

int RunGame(const Options& o) {
    std::string error;
    ScriptRunner script;
    // Every way out of a scripted run leaves its report behind.
    auto finish = [&](int code, const std::string& message) {
        if (!message.empty()) std::fprintf(stderr, "corvadine: %s\n", message.c_str());
        if (o.scriptReport.empty()) return code;
        nlohmann::json report = script.Report(code);
        if (!message.empty()) report["message"] = message;
        std::string why;
        if (!writeReport(o.scriptReport, report, &why)) {
            std::fprintf(stderr, "corvadine: %s\n", why.c_str());
            return code == 0 ? 2 : code;
        }
        return code;
    };
    if (!o.scriptReport.empty()) {
        // Found out now rather than after a long run.
        nlohmann::json starting = {{"script", o.script}, {"result", "running"}, {"entries", nlohmann::json::array()}};
        if (!writeReport(o.scriptReport, starting, &error)) {
            std::fprintf(stderr, "corvadine: %s\n", error.c_str());
            return 2;
        }
    }
    if (!o.profile.empty() && !writeWhole(o.profile, "{\"result\": \"running\"}\n", "profile", &error)) {
        std::fprintf(stderr, "corvadine: %s\n", error.c_str());
        return finish(2, "");
    }
    // Said before anything else starts, in words a player can act on.
    if (const content::DataRootSearch data = content::FindDataRoot(); data.root.empty())
        return finish(4, content::DataRootProblem(data));
    auto engine = MakeGameEngine(o, &error);
    if (!engine) return finish(3, error);
    // From the first frame: the scene load's own frames count too.
    if (!o.profile.empty()) engine->profiler.SetRecording(true);
    cv::RenderModule* render = engine->GetModule<cv::RenderModule>();
    const bool windowed = render && !render->headless();
    if (windowed) script.screenshot = [render](const std::string& file, std::string* err) { return render->Capture(file, err); };
    const bool haveScript = !o.script.empty();
    if (haveScript && !script.LoadFile(o.script, &error)) return finish(2, error);
    if (!engine->LoadSceneNow(o.startScene)) return finish(2, "no scene " + std::to_string(o.startScene));
    cv::AudioModule* audio = engine->GetModule<cv::AudioModule>();
    if (!o.recordSound.empty() && audio) {
        // Found out now rather than after a long run.
        if (!std::ofstream(o.recordSound, std::ios::binary | std::ios::trunc))
            return finish(2, "cannot write the sound recording " + o.recordSound);
        audio->StartCapture();
    }
    auto shots = o.screenshots;
    std::stable_sort(shots.begin(), shots.end(), [](const Options::Shot& a, const Options::Shot& b) { return a.time < b.time; });
    if (!shots.empty() && !windowed) {
        std::fprintf(stderr, "corvadine: screenshots need a window (this run is headless); none are written\n");
        shots.clear();
    }
    size_t nextShot = 0;
    // Without a length or a script a headless run is a short demo; a windowed
    // one runs until closed, or until its last screenshot is taken.
    const bool bounded = o.frames || o.seconds || haveScript || (!o.screenshots.empty() && windowed);
    // An unbounded headless run is a demo: long enough for the autopilot to
    // reach the city and report a couple of minutes.
    const double seconds = o.seconds.value_or(bounded ? 0.0 : (o.autopilot ? 150.0 : 20.0));
    const bool timeLimit = o.seconds || (!bounded && !windowed);
    using clock = std::chrono::steady_clock;
    auto last = clock::now();
    int code = 0;
    while (!engine->quitRequested) {
        if (o.frames && engine->clock.frameCount >= *o.frames) break;
        if (timeLimit && engine->clock.unscaledTime + 1e-9 >= seconds) break;
        if (haveScript) {
            const auto st = script.Step();
            if (st == ScriptRunner::Status::Failed) { code = script.exitCode(); break; }
            if (st == ScriptRunner::Status::Finished) break;
        }
        float dt = o.frameTime;
        if (windowed) {
            const auto now = clock::now();
            dt = std::chrono::duration<float>(now - last).count();
            last = now;
            if (dt <= 0 || engine->clock.frameCount == 0) dt = 1.0f / 60.0f;
        }
        engine->Tick(dt);
        if (windowed) {
            // The player's frame-rate cap: the rest of the frame's time is slept.
            const double minFrame = cv::DisplaySettings::MinFrameSeconds();
            if (minFrame > 0) std::this_thread::sleep_until(last + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(minFrame)));
        }
        while (nextShot < shots.size() && engine->clock.unscaledTime + 1e-9 >= shots[nextShot].time) {
            std::string why;
            if (!render->Capture(shots[nextShot].file, &why)) std::fprintf(stderr, "corvadine: %s\n", why.c_str());
            ++nextShot;
        }
        if (!shots.empty() && nextShot == shots.size() && !o.frames && !o.seconds && !haveScript) break;
    }
    if (engine->quitRequested && engine->exitCode != 0) code = engine->exitCode;
    if (cv::AudioCapture* rec = audio ? audio->capture() : nullptr) {
        std::string why;
        if (!rec->WriteWav(o.recordSound, &why)) {
            std::fprintf(stderr, "corvadine: %s\n", why.c_str());
            if (code == 0) code = 2;
        }
    }
    script.NoteClock();
    if (!o.profile.empty()) {
        const cv::FrameProfiler& p = engine->profiler;
        const auto f = p.FrameFigures();
        std::printf("profile: %zu frames, median %.3f ms, 99th percentile %.3f ms, worst %.3f ms (frame %lld)\n",
                    p.recordedFrames(), f.median, f.p99, f.worst, f.worstFrame);
        std::string why;
        if (!writeWhole(o.profile, p.ReportJson(), "profile", &why)) {
            std::fprintf(stderr, "corvadine: %s\n", why.c_str());
            if (code == 0) code = 2;
        }
    }
    script.ReleaseDevices();
    engine.reset();
    // The run is over, so it may wait a moment for the store; what still
    // can't be written is said plainly, in the exit code too.
    cv::PrefsStore* store = cv::Prefs::Current();
    if (store && !store->Flush(std::chrono::milliseconds(1500)) && store->unsaved()) {
        std::fprintf(stderr, "corvadine: progress from this run could not be saved to %s: %s\n", store->path().c_str(),
                     store->writeError().c_str());
        if (code == 0) code = kExitUnsaved;
    }
    code = finish(code, "");
    cv::Prefs::Install(nullptr);
    return code;
}

}  // namespace app
