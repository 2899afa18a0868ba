/*
 * Carries out a parsed script against the running engine, a little at each call of Step. Loading
 * parses the text, checks it and only then hands over the command list; Step runs commands in
 * order until one needs time, which it parks in pending_ and resumes on later calls. Conditions
 * are evaluated afresh each time they are asked for, by looking up scenes, objects, components or
 * preferences by name. Results gather in entries_, while the first failure sets exitCode_ and
 * failure_ and stops the script. Report turns this state into JSON, using the clock saved by
 * NoteClock if there is one.
 */
#include "app/ScriptRunner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/core/Engine.h"
#include "platform/core/Registry.h"
#include "platform/core/Scene.h"
#include "platform/media/AudioSource.h"
#include "platform/media/Display.h"
#include "platform/media/DisplaySettings.h"
#include "platform/media/Gamepads.h"
#include "platform/media/Input.h"
#include "platform/media/QualitySettings.h"
#include "platform/media/UIModule.h"
#include "platform/media/Widgets.h"
#include "platform/prefs/Prefs.h"

namespace app {

using nlohmann::json;
using Verb = ScriptCommand::Verb;
using Kind = ScriptCondition::Kind;

namespace {

// Null stands both for no preference store and for a key that is not in it, so callers can't tell
// the two apart. The checks for int and float come first; what remains is read as a string.
json prefValue(const std::string& key) {
    const cv::PrefsStore* s = cv::Prefs::Current();
    if (!s) return nullptr;
    const auto* v = s->Find(key);
    if (!v) return nullptr;
    if (auto* i = std::get_if<int>(v)) return *i;
    if (auto* f = std::get_if<float>(v)) return *f;
    return std::get<std::string>(*v);
}

// Without a store the result is an empty object, not null, so Print can loop over it and simply
// writes no lines.
json allPrefs() {
    json all = json::object();
    if (const cv::PrefsStore* s = cv::Prefs::Current())
        for (auto& [key, v] : s->values()) {
            if (auto* i = std::get_if<int>(&v)) all[key] = *i;
            else if (auto* f = std::get_if<float>(&v)) all[key] = *f;
            else all[key] = std::get<std::string>(v);
        }
    return all;
}

// A name that matches none of the tests gives null instead of an error, so a name added to the
// script language needs its own line here too.
json engineValue(const std::string& name) {
    cv::Engine& e = cv::Engine::Get();
    if (name == "timeScale") return e.clock.timeScale;
    if (name == "qualityLevel") return cv::QualitySettings::GetQualityLevel();
    if (name == "listenerVolume") return cv::AudioListener::volume();
    if (name == "listenerPause") return cv::AudioListener::pause();
    if (name == "sceneName") return cv::Scenes::ActiveName();
    if (name == "sceneIndex") return cv::Scenes::ActiveIndex();
    if (name == "frameCount") return e.clock.frameCount;
    if (name == "time") return e.clock.time;
    const cv::DisplayMode& d = cv::DisplaySettings::current();
    if (name == "windowMode") return cv::DisplaySettings::WindowModeName(d.windowMode);
    if (name == "resolution") return cv::DisplaySettings::ResolutionText(d.resolution);
    if (name == "vsync") return d.vsync;
    if (name == "frameRateCap") return d.frameRateCap;
    if (name == "masterVolume") return cv::AudioListener::masterVolume();
    if (name == "musicVolume") return cv::AudioListener::musicVolume();
    if (name == "effectsVolume") return cv::AudioListener::effectsVolume();
    if (name == "gamepadConnected") return cv::Input::gamepadConnected();
    if (name == "gamepads") return cv::Gamepads::count();
    return nullptr;
}

json vec(const cv::Vec3& v) { return json::array({v.x, v.y, v.z}); }

// Walks from the component's own class up through its bases, so a script may name a base class and
// reach a component of a derived one.
bool isOfClass(const cv::Component& c, const std::string& cls) {
    for (const cv::ClassInfo* i = c.classInfo(); i; i = i->base)
        if (i->name == cls) return true;
    return false;
}

// Reference units of the topmost canvas to window pixels, the way the
// canvas lays its widgets out (origin bottom left, y up).
cv::Vec2 canvasToScreen(const std::array<float, 2>& p) {
    const cv::Vec2 screen(static_cast<float>(cv::Display::width()), static_cast<float>(cv::Display::height()));
    // Only canvases that are active and enabled count. With equal sortingOrder the later one in
    // All() wins, because the test is >=.
    const cv::Canvas* top = nullptr;
    for (const cv::Canvas* c : cv::Canvas::All())
        if (c->isActiveAndEnabled() && (!top || c->sortingOrder >= top->sortingOrder)) top = c;
    // With no canvas on screen the scale is 1 and script coordinates are window pixels. With a
    // scale of 2, the point [100, 50] becomes pixel (200, 100).
    const float s = top ? top->scaleFactor(screen) : 1.0f;
    return cv::Vec2(p[0], p[1]) * s;
}

std::string durationText(const ScriptDuration& d) { return d.text; }
}  // namespace

bool ScriptRunner::LoadFile(const std::string& path, std::string* error) {
    // Set before anything can fail, so that Report names the script even if it could not be read.
    source_ = path;
    std::error_code ec;
    // On some platforms a directory opens like a file and fails only on reading, so it is ruled
    // out first with a clearer message. The error_code form keeps a bad path from throwing; such a
    // path goes on to fail at the open below.
    if (std::filesystem::is_directory(path, ec)) {
        *error = loadError_ = "cannot read script " + path + ": it is a directory";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = loadError_ = "cannot read script " + path;
        return false;
    }
    // Read one byte past the limit, so an endless file (a device, a pipe
    // that never closes) stops there instead of filling memory.
    std::string text(kMaxScriptBytes + 1, '\0');
    // A file shorter than the buffer sets eofbit and failbit here, which is the normal case. That
    // is why only bad() is tested afterwards and not the stream as a whole.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        *error = loadError_ = "cannot read script " + path;
        return false;
    }
    // Cuts the zero padding off; gcount() is the number of bytes really read.
    text.resize(static_cast<size_t>(in.gcount()));
    // A file of exactly 1048576 bytes passes. The one extra byte in the buffer is what reveals a
    // larger one.
    if (text.size() > kMaxScriptBytes) {
        *error = loadError_ = "script " + path + " is larger than " + std::to_string(kMaxScriptBytes) +
                              " bytes (1 MiB), the limit for a script";
        return false;
    }
    return LoadText(text, path, error);
}

// Starts over from a clean run state and fills commands_ only after every check has passed, so a
// script that fails to load leaves no commands to run. pending_ has to go along with the old
// commands because it points into them.
bool ScriptRunner::LoadText(const std::string& text, const std::string& sourceName, std::string* error) {
    source_ = sourceName;
    commands_.clear();
    entries_.clear();
    pending_.reset();
    next_ = 0;
    exitCode_ = 0;
    failure_.clear();
    ScriptParse p = ParseScript(text);
    auto bad = [&](int line, const std::string& why, const std::string& lineText) {
        loadError_ = line > 0 ? sourceName + ":" + std::to_string(line) + ": " + why + ": " + lineText : sourceName + ": " + why;
        *error = loadError_;
        return false;
    };
    if (!p.ok()) return bad(p.error->line, p.error->reason, p.error->text);
    // What only the running game knows: which scenes exist.
    if (cv::Engine::Exists())
        for (const ScriptCommand& c : p.commands)
            if (c.verb == Verb::Load && !cv::Engine::Get().IsSceneRegistered(c.scene))
                return bad(c.line, "no scene " + std::to_string(c.scene), c.text);
    // From here on commands_ must not be changed while the script runs: pending_ keeps a pointer
    // to one of its elements.
    commands_ = std::move(p.commands);
    loadError_.clear();
    return true;
}

// Returns false so that execute can end with "return fail(...)". Code 1 means the game did not
// show what the script expected, code 2 that a command could not be carried out. A nonzero
// exitCode_ makes later Step calls return Failed, so the first failure is the one that stays in
// failure_.
bool ScriptRunner::fail(const ScriptCommand& c, int code, const std::string& msg) {
    exitCode_ = code;
    failure_ = source_ + ":" + std::to_string(c.line) + ": " + c.text + "\n  " + msg;
    std::fprintf(stderr, "%s\n", failure_.c_str());
    return false;
}

// Stamps the entry with the clock at the moment of the call, so it must be called in the frame in
// which the value was read. Prints pass an empty op and a null expected value, which Report leaves
// out.
void ScriptRunner::record(const ScriptCommand& c, const std::string& kind, const std::string& op, const json& expected,
                          const json& found, bool passed) {
    const cv::Engine& e = cv::Engine::Get();
    Entry en;
    en.line = c.line;
    en.command = c.text;
    en.kind = kind;
    en.frame = e.clock.frameCount;
    en.time = e.clock.time;
    en.runTime = e.clock.unscaledTime;
    en.op = op;
    en.expected = expected;
    en.found = found;
    en.passed = passed;
    entries_.push_back(std::move(en));
}

// The exit code comes from the caller and may differ from exitCode_. A load error outranks it: the
// result is then "bad script" whatever the code says. Otherwise 0 is "passed", 1 is "failed" and
// other codes are "error".
json ScriptRunner::Report(int exitCode) const {
    json r;
    r["script"] = source_;
    r["exitCode"] = exitCode;
    r["result"] = !loadError_.empty() ? "bad script" : exitCode == 0 ? "passed" : exitCode == 1 ? "failed" : "error";
    if (!loadError_.empty()) r["message"] = loadError_;
    else if (!failure_.empty()) r["message"] = failure_;
    // The noted clock is preferred to the live one, so a report can still give times after the
    // engine is gone. With neither, the three keys are left out.
    if (end_.noted) {
        r["frames"] = end_.frames;
        r["time"] = end_.time;
        r["runTime"] = end_.runTime;
    } else if (cv::Engine::Exists()) {
        const cv::Engine& e = cv::Engine::Get();
        r["frames"] = e.clock.frameCount;
        r["time"] = e.clock.time;
        r["runTime"] = e.clock.unscaledTime;
    }
    json list = json::array();
    for (const Entry& en : entries_) {
        json j;
        j["line"] = en.line;
        j["command"] = en.command;
        j["kind"] = en.kind;
        j["frame"] = en.frame;
        j["time"] = en.time;
        j["runTime"] = en.runTime;
        // A print has nothing to compare, so its value stands under a key of its own and it
        // carries no verdict.
        if (en.kind == "print") {
            j["value"] = en.found;
        } else {
            j["op"] = en.op;
            j["expected"] = en.expected;
            j["found"] = en.found;
            j["passed"] = en.passed;
        }
        list.push_back(std::move(j));
    }
    r["entries"] = std::move(list);
    return r;
}

// Call it while the engine still exists; afterwards it does nothing and keeps what was noted
// before.
void ScriptRunner::NoteClock() {
    if (!cv::Engine::Exists()) return;
    const cv::Engine& e = cv::Engine::Get();
    end_ = {e.clock.frameCount, e.clock.time, e.clock.unscaledTime, true};
}

// ------------------------------------------------------------------ look-ups

cv::GameObject* ScriptRunner::findObject(const ObjectPath& path, std::string* why) const {
    // The path must hold at least one name, as names[0] is read without a check. Callers that can
    // have an empty path test for it first.
    cv::Engine& e = cv::Engine::Get();
    std::vector<cv::GameObject*> roots;
    e.forEachObject([&](cv::GameObject* o) {
        if (o->name == path.names[0]) roots.push_back(o);
    });
    // Shown objects first: a hidden copy of the same name is the lesser match.
    std::stable_partition(roots.begin(), roots.end(), [](cv::GameObject* o) { return o->activeInHierarchy(); });
    // down(o, i) means that o already matches the names before index i. It tries the matching
    // children in turn and backs out of dead ends: for "A/B/C" with two children named B, of which
    // only the second has a C, the first B yields null and the search goes on to the second.
    std::function<cv::GameObject*(cv::GameObject*, size_t)> down = [&](cv::GameObject* o, size_t i) -> cv::GameObject* {
        if (i == path.names.size()) return o;
        std::vector<cv::GameObject*> kids;
        for (cv::Transform* t : o->transform().children())
            if (t->gameObject()->name == path.names[i]) kids.push_back(t->gameObject());
        // The same preference for shown objects at each level below; the stable partition keeps
        // the order of the children within both groups.
        std::stable_partition(kids.begin(), kids.end(), [](cv::GameObject* k) { return k->activeInHierarchy(); });
        for (cv::GameObject* k : kids)
            if (cv::GameObject* found = down(k, i + 1)) return found;
        return nullptr;
    };
    // Starts at index 1 because the roots were picked by names[0]. A path of a single name
    // therefore returns the first root at once.
    for (cv::GameObject* r : roots)
        if (cv::GameObject* found = down(r, 1)) return found;
    // Tells a wrong first name from a path that breaks off further down.
    if (why) *why = roots.empty() ? "no object '" + path.names[0] + "' in the running scene" : "no object " + path.text + " in the running scene";
    return nullptr;
}

cv::Component* ScriptRunner::findComponent(const ScriptTarget& t, std::string* why) const {
    cv::Engine& e = cv::Engine::Get();
    // Without an object the choice among several components of the class is left to the engine.
    if (t.object.empty()) {
        cv::Component* c = e.FindComponentByClass(t.cls);
        if (!c && why) *why = "no live " + t.cls + " in the running scene";
        return c;
    }
    cv::GameObject* o = findObject(t.object, why);
    if (!o) return nullptr;
    // An enabled component wins at once. The first disabled one is kept as a fallback, so a script
    // can still reach a component that is switched off.
    cv::Component* off = nullptr;
    for (auto& c : o->components()) {
        if (!c->alive() || !isOfClass(*c, t.cls)) continue;
        if (c->enabled()) return c.get();
        if (!off) off = c.get();
    }
    if (!off && why) *why = "object " + t.object.text + " has no " + t.cls;
    return off;
}

// The reason in why comes from whichever step failed: finding the component, or following the
// field path inside it.
bool ScriptRunner::resolve(const ScriptTarget& t, cv::FieldSlot& slot, std::string* why) const {
    cv::Component* c = findComponent(t, why);
    return c && cv::ResolveField(*c, t.path, slot, why);
}

// Reads the value a condition is about but does not judge it; comparing is left to Expect and to
// the wait in finishPending. A result with located false means there was nothing to read: Expect
// treats it as an error, while a wait keeps trying.
ScriptRunner::Eval ScriptRunner::evaluate(const ScriptCondition& c) {
    Eval ev;
    // The reason is also stored as the found value, so a wait that runs out can say what was
    // missing.
    auto missing = [&](const std::string& why) {
        ev.located = false;
        ev.problem = why;
        ev.found = why;
        return ev;
    };
    switch (c.kind) {
        case Kind::Scene:
            // The type of the expected value picks the side to compare: a string is checked
            // against the scene's name, anything else against its index.
            ev.found = c.expected.is_string() ? json(cv::Scenes::ActiveName()) : json(cv::Scenes::ActiveIndex());
            return ev;
        case Kind::Pref:
            ev.found = prefValue(c.name);
            return ev;
        case Kind::PrefPresence:
            // Gives the same words the parser puts in op, so callers compare the two directly and
            // do not use CompareValues.
            ev.found = cv::Prefs::Current() && cv::Prefs::Current()->Find(c.name) ? "present" : "absent";
            return ev;
        case Kind::Engine:
            ev.found = engineValue(c.name);
            return ev;
        case Kind::Field: {
            cv::FieldSlot slot;
            std::string why;
            if (!resolve(c.field, slot, &why)) return missing(why);
            ev.found = slot.get();
            return ev;
        }
        case Kind::Active: {
            cv::GameObject* o = findObject(c.a.object, nullptr);
            // A missing object is not shown: that is a finding, not a bad script.
            ev.found = o ? json(o->activeInHierarchy()) : json("no object " + c.a.object.text);
            return ev;
        }
        case Kind::Distance: {
            // Each end is either a fixed point or the current position of an object. The points
            // [0, 0, 0] and [3, 4, 0] give 5. One missing object is enough to leave the whole
            // distance unlocated.
            cv::Vec3 p[2];
            const ScriptPlace* places[2] = {&c.a, &c.b};
            for (int i = 0; i < 2; ++i) {
                if (places[i]->isPoint) {
                    p[i] = cv::Vec3(places[i]->point[0], places[i]->point[1], places[i]->point[2]);
                    continue;
                }
                std::string why;
                cv::GameObject* o = findObject(places[i]->object, &why);
                if (!o) return missing(why);
                p[i] = o->transform().position();
            }
            ev.found = glm::length(p[0] - p[1]);
            return ev;
        }
    }
    return ev;
}

// After this the pad tests in pressInput and in the Axis command fail, and gamepad input goes
// through cv::Input instead.
void ScriptRunner::ReleaseDevices() { pad_.reset(); }

// in.code is a gamepad button or a key depending on padButton, so the flag must be set before the
// code is used. Buttons go to the script's own virtual pad while it is plugged in, otherwise to
// the input layer's pad state. The route is chosen anew on each call.
void ScriptRunner::pressInput(const ScriptInput& in, bool down) {
    if (in.padButton && pad_ && pad_->plugged()) {
        pad_->SetButton(static_cast<cv::GamepadButton>(in.code), down);
        return;
    }
    if (in.padButton) {
        // A script's pad is plugged in by its first use, as a player's would be.
        if (!cv::Input::gamepadConnected()) cv::Input::SetGamepadConnected(true);
        cv::Input::SetGamepadButton(static_cast<cv::GamepadButton>(in.code), down);
        return;
    }
    if (down) cv::Input::PressKey(static_cast<cv::Key>(in.code));
    else cv::Input::ReleaseKey(static_cast<cv::Key>(in.code));
}

// ------------------------------------------------------------------ running

bool ScriptRunner::finishPending() {
    // True means the command is done. False means either not yet or failed, and Step tells these
    // apart by exitCode_. Must be called only while pending_ is set.
    cv::Engine& e = cv::Engine::Get();
    Pending& p = *pending_;
    const ScriptCommand& c = *p.command;
    const long long frames = e.clock.frameCount - p.startFrame;
    const double elapsed = e.clock.unscaledTime - p.startTime;
    auto over = [&](const ScriptDuration& d) {
        // A wait of 3 frames begun at frame 100 ends at frame 103. Seconds are sums of frame
        // times, so the small tolerance keeps a rounding error from costing an extra frame.
        return d.frames ? frames >= d.frameCount : elapsed + 1e-6 >= d.seconds;
    };
    switch (p.kind) {
        case Pending::Kind::Duration:
            if (!over(c.duration)) return false;
            if (p.releaseAtEnd) pressInput(c.input, false);
            return true;
        case Pending::Kind::Click:
            // Down in the first frame, up in the second; the widget has
            // reacted once both have run.
            return frames >= 2;
        case Pending::Kind::Drag: {
            // With a drag of 2 frames begun at frame 10 and one Step per frame, the finger is
            // halfway at frame 11, on the end point at 12 and lifted at 13, and the command is
            // done at 14.
            if (p.lifted) return e.clock.frameCount > p.liftFrame;
            const double t = c.duration.frames ? static_cast<double>(frames) / static_cast<double>(c.duration.frameCount)
                                               : elapsed / c.duration.seconds;
            // Converted again at each step, so a change of window size or canvas during the drag
            // is followed.
            const cv::Vec2 a = canvasToScreen(c.from), b = canvasToScreen(c.to);
            if (p.atEnd) {
                // The finger rests on the end point for a frame, so what
                // follows it sees the end before the lift.
                cv::Input::TouchUp(0, b);
                p.lifted = true;
                p.liftFrame = e.clock.frameCount;
                return false;
            }
            const float k = static_cast<float>(std::clamp(t, 0.0, 1.0));
            cv::Input::TouchMove(0, a + (b - a) * k);
            // Only notes that the end was reached; the lift is left to the next call.
            p.atEnd = t + 1e-9 >= 1.0;
            return false;
        }
        case Pending::Kind::Until: {
            const ScriptCondition& cond = c.condition;
            // The condition is tested before the time limit, so one that comes true in the very
            // last frame still passes.
            const Eval ev = evaluate(cond);
            bool ok = false;
            // An object or component that does not exist yet is no error here. The wait goes on
            // until it appears or the time is up.
            if (ev.located) {
                if (cond.kind == Kind::PrefPresence) ok = ev.found == cond.op;
                else ok = CompareValues(ev.found, cond.op, cond.expected, nullptr);
            }
            if (ok) {
                record(c, "wait until", cond.op, cond.expected, ev.found, true);
                return true;
            }
            if (!over(c.duration)) return false;
            const std::string expected = cond.kind == Kind::PrefPresence ? cond.op : cond.op + " " + ShowValue(cond.expected);
            record(c, "wait until", cond.op, cond.kind == Kind::PrefPresence ? json(cond.op) : cond.expected, ev.found, false);
            // Only this path sets exitCode_, which is how Step knows that the false returned below
            // is a failure and not a wait that goes on.
            fail(c, 1, "waited " + durationText(c.duration) + " for " + cond.text + ": expected " + expected + ", found " +
                           ShowValue(ev.found));
            // Ends the life of p, but c and cond stay valid because they refer to commands_ and
            // not to pending_.
            pending_.reset();
            return false;
        }
    }
    return true;
}

ScriptRunner::Status ScriptRunner::Step() {
    cv::Engine& e = cv::Engine::Get();
    // Runs before the failure check, so a tapped pad button is let go even after the script has
    // failed.
    for (auto it = padTaps_.begin(); it != padTaps_.end();) {
        if (e.clock.frameCount >= it->releaseAt) {
            ScriptInput up;
            up.padButton = true;
            up.code = it->button;
            pressInput(up, false);  // through the script's pad when one is plugged
            it = padTaps_.erase(it);
        } else {
            ++it;
        }
    }
    if (exitCode_ != 0) return Status::Failed;
    if (pending_) {
        if (!finishPending()) return exitCode_ != 0 ? Status::Failed : Status::Running;
        pending_.reset();
    }
    // Commands that need no time run one after another within the same call, so a set followed by
    // an expect is checked at once. The loop leaves as soon as a command sets pending_. The first
    // command after a wait starts in the call that ended the wait.
    while (next_ < commands_.size()) {
        const ScriptCommand& c = commands_[next_++];
        if (!execute(c)) return Status::Failed;
        if (pending_) return Status::Running;
    }
    return Status::Finished;
}

// False is returned only through fail. True means done, or begun if pending_ is now set.
bool ScriptRunner::execute(const ScriptCommand& c) {
    cv::Engine& e = cv::Engine::Get();
    // Replaces pending_ as a whole, so any extra setting, such as releaseAtEnd, must be made after
    // this call.
    auto wait = [&](Pending::Kind kind) {
        Pending p;
        p.kind = kind;
        p.command = &c;
        p.startFrame = e.clock.frameCount;
        p.startTime = e.clock.unscaledTime;
        pending_ = p;
        return true;
    };
    switch (c.verb) {
        case Verb::Wait:
            // The run's clock (frames × frame time): a paused game still moves on.
            return wait(Pending::Kind::Duration);
        case Verb::WaitUntil:
            return wait(Pending::Kind::Until);
        case Verb::Load:
            // Checked again at run time because LoadText can check scenes only if the engine
            // already exists when the script is loaded.
            if (!e.IsSceneRegistered(c.scene)) return fail(c, 2, "no scene " + std::to_string(c.scene));
            e.LoadScene(c.scene);
            return true;
        case Verb::Key:
            if (c.input.padButton) {
                pressInput(c.input, true);
                // The button goes down now and comes up in the first Step at which the frame count
                // has grown by one. The script does not wait for that, so further taps can
                // overlap.
                padTaps_.push_back({c.input.code, e.clock.frameCount + 1});
            } else {
                cv::Input::TapKey(static_cast<cv::Key>(c.input.code));
            }
            return true;
        case Verb::Press:
        case Verb::Release:
            pressInput(c.input, c.verb == Verb::Press);
            return true;
        case Verb::Hold:
            pressInput(c.input, true);
            wait(Pending::Kind::Duration);
            pending_->releaseAtEnd = true;
            return true;
        case Verb::Click: {
            cv::Vec2 at;
            if (c.onObject) {
                // A widget that is missing or not shown counts as an unmet expectation, code 1,
                // and not as a bad command.
                std::string why;
                cv::GameObject* o = findObject(c.object, &why);
                cv::UIModule* ui = e.GetModule<cv::UIModule>();
                if (!o) return fail(c, 1, "expected a widget on screen, found " + why);
                // Without a UI module the rectangle is empty and the size test below reports the
                // widget as not shown.
                const cv::UIRect r = ui ? ui->ScreenRectOf(*o) : cv::UIRect{};
                if (!o->activeInHierarchy() || r.size().x <= 0 || r.size().y <= 0)
                    return fail(c, 1, "expected a widget on screen, found " + c.object.text + " not shown");
                // Used as it is, whereas the coordinates of a plain click are in canvas units and
                // have to be converted first.
                at = r.center();
            } else {
                at = canvasToScreen(c.from);
            }
            // Down and up together: the input layer shows the press for one
            // frame and the lift in the next, as a quick tap would.
            cv::Input::TouchDown(0, at);
            cv::Input::TouchUp(0, at);
            return wait(Pending::Kind::Click);
        }
        case Verb::Drag:
            // Only puts the finger down at the start; finishPending moves and lifts it.
            cv::Input::TouchDown(0, canvasToScreen(c.from));
            return wait(Pending::Kind::Drag);
        case Verb::Pad: {
            if (c.name == "unplug") {
                // The pad object is kept, so a later plug uses the same one. Unplugging without a
                // pad does nothing.
                if (pad_) pad_->Unplug();
                return true;
            }
            if (!pad_) pad_ = std::make_unique<cv::VirtualGamepad>();
            std::string why;
            if (!pad_->Plug(&why)) return fail(c, 2, why);
            return true;
        }
        case Verb::Axis:
            if (pad_ && pad_->plugged()) {
                pad_->SetAxis(static_cast<cv::GamepadAxis>(c.axis), c.axisValue);
                return true;
            }
            // The same fallback as for buttons: the input layer's pad counts as connected from its
            // first use.
            if (!cv::Input::gamepadConnected()) cv::Input::SetGamepadConnected(true);
            cv::Input::SetGamepadAxis(static_cast<cv::GamepadAxis>(c.axis), c.axisValue);
            return true;
        case Verb::Screenshot: {
            // The message for a run in which no screenshot function was set. A function that fails
            // can put its own reason in its place.
            std::string err = "screenshots need a window (this run is headless)";
            if (!screenshot || !screenshot(c.name, &err)) return fail(c, 2, err);
            return true;
        }
        case Verb::Call: {
            std::string why;
            cv::Component* comp = findComponent(c.target, &why);
            if (!comp) return fail(c, 2, why);
            // Only the first element of the path names the operation.
            if (!cv::CallOperation(*comp, c.target.path[0].name, c.value, &why)) return fail(c, 2, why);
            return true;
        }
        case Verb::Set: {
            cv::FieldSlot slot;
            std::string why;
            if (!resolve(c.target, slot, &why)) return fail(c, 2, why);
            cv::FieldContext ctx;
            // Lets a field that refers to an object be set from text. "Level Panel/Start Button"
            // is split at the slash into two names and looked up like any other path; a value that
            // is not a string gives no object.
            ctx.resolveObject = [this](const json& j) -> cv::GameObject* {
                if (!j.is_string()) return nullptr;
                ObjectPath path;
                std::string ignored;
                path.text = j.get<std::string>();
                std::stringstream in(path.text);
                for (std::string part; std::getline(in, part, '/');) path.names.push_back(part);
                // Text without any parts must stop here, because findObject reads names[0].
                return path.names.empty() ? nullptr : findObject(path, nullptr);
            };
            // The first error collected during the set is reported; the general message serves
            // when there was none.
            if (!slot.set(c.value, ctx))
                return fail(c, 2, ctx.errors.empty() ? "cannot set " + c.target.text : ctx.errors.front());
            return true;
        }
        case Verb::Print: {
            using S = ScriptCommand::Show;
            json val;
            std::string label;
            std::string why;
            switch (c.show) {
                case S::Prefs: {
                    val = allPrefs();
                    // Writes one line per key and returns early, since there is no single label
                    // for the common print below.
                    for (auto it = val.begin(); it != val.end(); ++it)
                        std::printf("%s = %s\n", it.key().c_str(), ShowValue(it.value()).c_str());
                    std::fflush(stdout);
                    record(c, "print", "", nullptr, val, true);
                    return true;
                }
                case S::Pref:
                    val = prefValue(c.name);
                    label = c.name;
                    break;
                case S::Field: {
                    cv::FieldSlot slot;
                    if (!resolve(c.target, slot, &why)) return fail(c, 2, why);
                    val = slot.get();
                    label = c.target.text;
                    break;
                }
                case S::Position: {
                    cv::GameObject* o = findObject(c.object, &why);
                    if (!o) return fail(c, 2, why);
                    val = vec(o->transform().position());
                    label = "position " + c.object.text;
                    break;
                }
                case S::Active: {
                    cv::GameObject* o = findObject(c.object, nullptr);
                    // A missing object is printed as a finding, as in evaluate; for a position it
                    // ends the script, since there is no value to show.
                    val = o ? json(o->activeInHierarchy()) : json("no object " + c.object.text);
                    label = "active " + c.object.text;
                    break;
                }
                case S::Engine:
                    val = engineValue(c.name);
                    label = "engine " + c.name;
                    break;
            }
            std::printf("%s = %s\n", label.c_str(), ShowValue(val).c_str());
            // Flushed at once so that the output keeps its place among the failure messages on
            // stderr, even when stdout goes to a pipe or a file.
            std::fflush(stdout);
            record(c, "print", "", nullptr, val, true);
            return true;
        }
        case Verb::Expect: {
            const ScriptCondition& cond = c.condition;
            const Eval ev = evaluate(cond);
            // Nothing to compare is code 2 and leaves no entry. A wrong value is code 1 and is
            // recorded before failing, so the report shows the failed check too.
            if (!ev.located) return fail(c, 2, ev.problem);
            if (cond.kind == Kind::PrefPresence) {
                const bool ok = ev.found == cond.op;
                record(c, "expect", cond.op, cond.op, ev.found, ok);
                if (!ok) return fail(c, 1, "expected " + cond.name + " " + cond.op + ", found " + ShowValue(ev.found));
                return true;
            }
            const bool ok = CompareValues(ev.found, cond.op, cond.expected, nullptr);
            record(c, "expect", cond.op, cond.expected, ev.found, ok);
            if (!ok) return fail(c, 1, "expected " + cond.op + " " + ShowValue(cond.expected) + ", found " + ShowValue(ev.found));
            return true;
        }
    }
    // Reached only by a verb that has no case above, as each case returns on its own.
    return fail(c, 2, "unknown command");
}

}  // namespace app
