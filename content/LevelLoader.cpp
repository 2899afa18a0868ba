/*
 * Finds the folder holding the game's data, reads JSON level files from it and turns them into
 * layer names, assets and engine objects. LoadLevelFile leads through the whole path: the text is
 * parsed by LevelReader, which enforces the limits on size and nesting, and the document goes on
 * to BuildLevel. There Builder first checks the document and gathers its problems, and engine
 * objects are made only if there were none; field values follow once the objects exist. The files
 * of a scene share one LoadedLevel, so they must be loaded in order, and a refused file has its
 * objects, ids and assets taken out again.
 */
#include "content/LevelLoader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/core/FileRead.h"
#include "platform/core/LevelChecks.h"
#include "platform/core/Assets.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/media/Media.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace content {

namespace {

// Numbers a transform takes: each must fit a float (a double beyond it makes
// the conversion undefined).
bool floats(const json& a, size_t n) {
    // f is only scratch space; the answer is what toFloat returns, so this check and toF go
    // through the same conversion.
    float f = 0;
    return a.is_array() && a.size() == n && std::all_of(a.begin(), a.end(), [&](const json& v) { return cv::detail::toFloat(v, f); });
}
// The result of toFloat is ignored here, so this is meant for values that floats has already
// accepted.
float toF(const json& v) {
    float f = 0;
    cv::detail::toFloat(v, f);
    return f;
}

// Works in two passes over the same JSON: the check methods touch no engine object and report
// problems, then make and addComponents build and assume that the checks passed. BuildLevel fills
// this struct by position, so the order of the members up to fields must match its initialiser.
// errors and out are references to the caller's data, and the lists of what was made exist so that
// BuildLevel can undo a file that fails late.
struct Builder {
    std::string file;
    std::vector<std::string>& errors;
    LoadedLevel& out;
    std::vector<cv::GameObject*> created;  // every root we made, for undoing
    std::vector<std::string> addedIds;     // ids this file added to the level
    std::vector<cv::Component*> added;     // components this file put on earlier files' objects
    // A component whose field values are still to be set. The fields pointer leads into the level
    // document itself, so that document must stay alive and unchanged until BuildLevel has worked
    // through the list.
    struct Pending { cv::Component* comp; const json* fields; std::string path; };
    std::vector<Pending> fields;
    // Counted by the checks and not by the build, with one total running through templates,
    // objects, their children and additions.
    size_t things = 0;  // objects and components this file asks for

    // An empty path stands for the whole document and is shown as "/": an array at the top of
    // menu.json gives "menu.json: /: a level file is a JSON object".
    void error(const std::string& path, const std::string& problem) {
        errors.push_back(file + ": " + (path.empty() ? "/" : path) + ": " + problem);
    }

    // Goes on after a bad entry, so that one run reports as many problems as it can; only a value
    // that is no array or the object limit ends it early. Returns false if it reported anything.
    bool checkComponents(const json& cs, const std::string& path) {
        bool ok = true;
        if (!cs.is_array()) {
            error(path, "expected an array");
            return false;
        }
        for (size_t i = 0; i < cs.size(); ++i) {
            const std::string cp = path + "/" + std::to_string(i);
            const json& c = cs[i];
            if (!c.is_object() || !c.contains("type") || !c["type"].is_string()) { error(cp + "/type", "missing or not a string"); ok = false; continue; }
            // Counted before the comparison, so exactly kMaxLevelObjects things are accepted and
            // the next one is refused. An entry without a usable type is reported above and
            // doesn't count.
            if (++things > kMaxLevelObjects) {
                error(cp, "more than " + std::to_string(kMaxLevelObjects) + " objects and components in one file");
                return false;
            }
            const cv::ClassInfo* info = cv::Registry::Find(c["type"].get<std::string>());
            // A class that is registered but has no create function can't be made from a level
            // either, and gets the same message as an unknown name.
            if (!info || !info->create) { error(cp + "/type", "unknown component type '" + c["type"].get<std::string>() + "'"); ok = false; continue; }
            for (auto it = c.begin(); it != c.end(); ++it)
                if (it.key() != "type" && it.key() != "fields" && it.key() != "enabled") { error(cp + "/" + it.key(), "unknown key"); ok = false; }
            if (c.contains("enabled") && !c["enabled"].is_boolean()) { error(cp + "/enabled", "expected true or false"); ok = false; }
            if (c.contains("fields")) {
                if (!c["fields"].is_object()) { error(cp + "/fields", "expected an object"); ok = false; continue; }
                // Only the field names are checked here. The values wait for SetField in
                // BuildLevel, because a value may refer to an object that doesn't exist yet.
                for (auto it = c["fields"].begin(); it != c["fields"].end(); ++it)
                    if (!info->findField(it.key())) { error(cp + "/fields/" + it.key(), "no field '" + it.key() + "' on " + info->name); ok = false; }
            }
        }
        return ok;
    }

    // An addition names an object of an earlier file of the scene by its id
    // and brings components for it.
    bool checkAddition(const json& a, const std::string& path) {
        if (!a.is_object()) {
            error(path, "expected an object");
            return false;
        }
        bool ok = true;
        for (auto it = a.begin(); it != a.end(); ++it)
            if (it.key() != "to" && it.key() != "components") { error(path + "/" + it.key(), "unknown key"); ok = false; }
        // The ids of this file enter the level only in make, after the checks, so an addition that
        // names an object of its own file is refused as well.
        if (!a.contains("to") || !a["to"].is_string()) {
            error(path + "/to", "missing or not a string");
            ok = false;
        } else if (!out.find(a["to"].get<std::string>())) {
            error(path + "/to", "no object '" + a["to"].get<std::string>() + "' in the earlier files of this scene");
            ok = false;
        } else if (out.find(a["to"].get<std::string>())->isTemplate()) {
            error(path + "/to", "'" + a["to"].get<std::string>() + "' is a template");
            ok = false;
        }
        if (!a.contains("components")) {
            error(path + "/components", "missing");
            ok = false;
        } else {
            // The call stands before "&& ok" because && stops at a false left side; the other way
            // round, an earlier problem would hide those of the components.
            ok = checkComponents(a["components"], path + "/components") && ok;
        }
        return ok;
    }

    // Adds the components in file order but leaves their field values in the fields list. The JSON
    // must have passed checkComponents, as the type is read here without another test.
    void addComponents(cv::GameObject* go, const json& cs, const std::string& path, bool toEarlierObject = false) {
        for (size_t i = 0; i < cs.size(); ++i) {
            const json& c = cs[i];
            cv::Component* comp = go->AddComponentByName(c["type"].get<std::string>());
            if (!comp) continue;
            if (c.contains("enabled")) comp->SetEnabled(c["enabled"].get<bool>());
            // The recorded origin, such as "menu.json: /objects/0/components/1", lets the level
            // checks say where a component came from. Its file name prefix is also how a failed
            // build finds the entries to remove.
            out.origins[comp] = file + ": " + path + "/" + std::to_string(i);
            if (c.contains("fields")) fields.push_back({comp, &c["fields"], path + "/" + std::to_string(i) + "/fields"});
            // Components on this file's own objects need no entry, since undoing destroys those
            // objects. One put on an earlier file's object has to be removed by itself, because
            // that object stays.
            if (toEarlierObject) added.push_back(comp);
        }
    }

    // Checks an object and, by recursion, its children, and keeps going after most problems to
    // report them together. For a document that came through ParseLevelText, the recursion can't
    // go deeper than the nesting LevelReader allows.
    bool checkObject(const json& o, const std::string& path, std::set<std::string>& ids) {
        bool ok = true;
        if (!o.is_object()) {
            error(path, "expected an object");
            return false;
        }
        if (++things > kMaxLevelObjects) {
            error(path, "more than " + std::to_string(kMaxLevelObjects) + " objects and components in one file");
            return false;
        }
        static const std::set<std::string> known = {"id", "name", "tag", "layer", "active", "position", "rotation",
                                                     "scale", "components", "children"};
        for (auto it = o.begin(); it != o.end(); ++it)
            if (!known.count(it.key())) { error(path + "/" + it.key(), "unknown key"); ok = false; }
        if (!o.contains("name") || !o["name"].is_string()) { error(path + "/name", "missing or not a string"); ok = false; }
        // An id must be unique within the scene. ids holds those seen so far in this file,
        // templates and objects alike, and a failed insert means a repeat; out.ids holds those of
        // earlier files. An object without an id is fine, but nothing can refer to it by id.
        if (o.contains("id")) {
            if (!o["id"].is_string() || o["id"].get<std::string>().empty()) { error(path + "/id", "expected a non-empty string"); ok = false; }
            else if (!ids.insert(o["id"].get<std::string>()).second || out.ids.count(o["id"].get<std::string>())) {
                error(path + "/id", "duplicate id '" + o["id"].get<std::string>() + "'");
                ok = false;
            }
        }
        if (o.contains("tag") && !o["tag"].is_string()) { error(path + "/tag", "expected a string"); ok = false; }
        if (o.contains("active") && !o["active"].is_boolean()) { error(path + "/active", "expected true or false"); ok = false; }
        if (o.contains("layer")) {
            const json& l = o["layer"];
            int n = 0;
            if (l.is_number_integer()) {
                // make reads the number with a plain get<int>, which would narrow 4294967297 to 1,
                // so a value that doesn't fit must be stopped here.
                if (!cv::detail::toInteger(l, n) || n < 0 || n > 31) { error(path + "/layer", "layer out of range 0..31"); ok = false; }
            } else if (l.is_string()) {
                // Names given in this file's own "layers" section are already known at this point,
                // because BuildLevel handles that section first.
                if (cv::Layers::NameToLayer(l.get<std::string>()) < 0) { error(path + "/layer", "unknown layer '" + l.get<std::string>() + "'"); ok = false; }
            } else { error(path + "/layer", "expected a layer name or number"); ok = false; }
        }
        for (const char* k : {"position", "scale"})
            if (o.contains(k) && !floats(o[k], 3)) {
                error(path + "/" + k, "expected 3 numbers");
                ok = false;
            }
        if (o.contains("rotation")) {
            const json& r = o["rotation"];
            // q only receives the result of the length test and is then dropped; make does the
            // conversion again when it builds the object.
            cv::Quat q(1, 0, 0, 0);
            if (!floats(r, 3) && !floats(r, 4)) {
                error(path + "/rotation", "expected 3 Euler angles or a quaternion of 4 numbers");
                ok = false;
            } else if (r.size() == 4) {
                const float f[4] = {toF(r[0]), toF(r[1]), toF(r[2]), toF(r[3])};
                if (!cv::detail::unitQuat(f, q)) { error(path + "/rotation", "a quaternion of length 0 is no rotation"); ok = false; }
            }
        }
        // As in checkAddition, the nested checks are called before "&& ok" so that they run even
        // when this object already has a problem.
        if (o.contains("components")) ok = checkComponents(o["components"], path + "/components") && ok;
        if (o.contains("children")) {
            if (!o["children"].is_array()) { error(path + "/children", "expected an array"); ok = false; }
            else
                for (size_t i = 0; i < o["children"].size(); ++i)
                    ok = checkObject(o["children"][i], path + "/children/" + std::to_string(i), ids) && ok;
        }
        return ok;
    }

    // Builds one object and then its children beneath it; asTemplate is passed down, so a
    // template's children are created as templates too. It reads the JSON without testing types,
    // so checkObject must have accepted it first.
    cv::GameObject* make(const json& o, cv::Transform* parent, bool asTemplate, const std::string& path) {
        cv::Engine& e = cv::Engine::Get();
        const std::string name = o["name"].get<std::string>();
        cv::GameObject* go = asTemplate ? e.CreateTemplate(name, parent) : e.CreateObject(name, parent);
        // Recorded as soon as the root exists, so that it can still be destroyed if a later step
        // throws. Children aren't listed, as they hang below a listed root.
        if (!parent) created.push_back(go);
        out.origins[go] = file + ": " + path;
        if (o.contains("id")) {
            out.ids[o["id"].get<std::string>()] = go;
            addedIds.push_back(o["id"].get<std::string>());
        }
        if (o.contains("tag")) go->tag = o["tag"].get<std::string>();
        if (o.contains("layer"))
            go->layer = o["layer"].is_string() ? cv::Layers::NameToLayer(o["layer"].get<std::string>()) : o["layer"].get<int>();
        auto vec = [](const json& a) { return cv::Vec3(toF(a[0]), toF(a[1]), toF(a[2])); };
        if (o.contains("position")) go->transform().SetLocalPosition(vec(o["position"]));
        if (o.contains("rotation")) {
            const json& r = o["rotation"];
            cv::Quat q(1, 0, 0, 0);
            // checkObject let through only 3 or 4 numbers, so anything that isn't 4 long is a set
            // of Euler angles. It also refused a quaternion of length 0, which is why the result
            // of unitQuat isn't looked at here.
            if (r.size() == 4) {
                const float f[4] = {toF(r[0]), toF(r[1]), toF(r[2]), toF(r[3])};
                cv::detail::unitQuat(f, q);
            } else {
                q = cv::math::Euler(vec(r));
            }
            go->transform().SetLocalRotation(q);
        }
        if (o.contains("scale")) go->transform().SetLocalScale(vec(o["scale"]));
        // Only an explicit false changes anything; true or a missing key leaves the object as the
        // engine created it.
        if (o.contains("active") && !o["active"].get<bool>()) go->SetActive(false);
        if (o.contains("components")) addComponents(go, o["components"], path + "/components");
        if (o.contains("children"))
            for (size_t i = 0; i < o["children"].size(); ++i)
                make(o["children"][i], &go->transform(), asTemplate, path + "/children/" + std::to_string(i));
        return go;
    }
};

std::string parseErrorWhere(const std::string& text, size_t byte) {
    int line = 1, col = 1;
    for (size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') { ++line; col = 1; }
        else ++col;
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

// Builds the document like the library's own reader, but stops at the
// nesting, size and number limits with the JSON pointer of the place, so
// nothing later (checks, error messages) recurses deeper than a level may
// nest, and no exception leaves the parse.
struct LevelReader : nlohmann::json_sax<json> {
    // One open array or object; frames lists them from the outermost to the innermost, the one
    // that receives the next value.
    struct Frame {
        // Points into the tree under root. This stays valid because an array grows only while it
        // is the innermost frame, and then no frame points at the elements that the growth may
        // move.
        json* container;
        size_t count = 0;  // elements so far (arrays)
        std::string key;   // the member being read (objects)
    };
    json root;
    std::vector<Frame> frames;
    size_t values = 0;
    std::string problem, detail, where = "/";
    // Set only by parse_error. Left at npos for the other failures, such as a limit, it tells
    // ParseLevelText to give the pointer without a line and column.
    size_t byte = std::string::npos;

    // Follows the JSON Pointer rules for the two special characters: "a/b~c" becomes "a~1b~0c".
    // Going through the key once keeps the "~" of a new "~1" from being escaped again.
    static std::string escape(const std::string& key) {
        std::string out;
        for (char c : key) {
            if (c == '~') out += "~0";
            else if (c == '/') out += "~1";
            else out += c;
        }
        return out;
    }
    // The pointer of the value being read: open containers hold their
    // current element, the innermost is about to get its next one.
    std::string pointer() const {
        // An outer array has already counted the child that is open inside it, hence the minus 1.
        // With the second entry of "objects" open at its member "tag", the array's count is 2 and
        // the result is "/objects/1/tag"; if the array itself is innermost, the same count names
        // the entry still to come, "/objects/2".
        std::string p;
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame& f = frames[i];
            if (f.container->is_object()) p += "/" + escape(f.key);
            else p += "/" + std::to_string(i + 1 < frames.size() ? f.count - 1 : f.count);
        }
        return p.empty() ? "/" : p;
    }
    // Keeps the first problem and its place, so a later call can't overwrite them. It returns
    // false in either case, so that a handler can pass the result on and stop the parser.
    bool fail(const std::string& what) {
        if (problem.empty()) {
            problem = what;
            where = pointer();
        }
        return false;
    }
    // Stores a finished value or a still empty container where it belongs and returns its address
    // in the tree, or null once the limit on values is passed. Containers count as values like the
    // numbers and strings in them.
    json* place(json&& v) {
        if (++values > kMaxLevelValues) {
            fail("more than " + std::to_string(kMaxLevelValues) + " values, more than a level file may have");
            return nullptr;
        }
        if (frames.empty()) {
            root = std::move(v);
            return &root;
        }
        Frame& top = frames.back();
        if (top.container->is_array()) {
            top.container->push_back(std::move(v));
            ++top.count;
            return &top.container->back();
        }
        // A key repeated in one object finds its existing slot, so the later value replaces the
        // earlier one. Both count towards the limit.
        json& slot = (*top.container)[top.key];
        slot = std::move(v);
        return &slot;
    }
    // The depth is tested before anything is stored, so kMaxLevelNesting containers may be open at
    // once and one more is refused. The container goes into its parent while empty and is filled
    // in place through the new frame.
    bool open(json&& v) {
        if (static_cast<int>(frames.size()) >= kMaxLevelNesting)
            return fail("nested deeper than " + std::to_string(kMaxLevelNesting) + " levels");
        json* c = place(std::move(v));
        if (!c) return false;
        frames.push_back({c, 0, {}});
        return true;
    }
    // The container already sits in its parent, so closing it only makes the parent the innermost
    // frame again.
    bool close() {
        frames.pop_back();
        return true;
    }

    // Each value handler returns true to go on and false to stop the parse. The nullptr passed
    // here becomes a JSON null, while a null pointer coming back from place means that the limit
    // was reached.
    bool null() override { return place(nullptr) != nullptr; }
    bool boolean(bool v) override { return place(v) != nullptr; }
    bool number_integer(number_integer_t v) override { return place(v) != nullptr; }
    bool number_unsigned(number_unsigned_t v) override { return place(v) != nullptr; }
    bool number_float(number_float_t v, const string_t& text) override {
        if (!std::isfinite(v)) return fail("number " + text + " is out of range");
        return place(v) != nullptr;
    }
    bool string(string_t& v) override { return place(std::move(v)) != nullptr; }
    bool binary(binary_t&) override { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& k) override {
        // place uses this as the slot for the value that follows, and pointer uses it to name the
        // member if that value fails.
        frames.back().key = k;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) override {
        // The library counts the characters it has read, so the last one read is at offset
        // position - 1.
        byte = position ? position - 1 : 0;
        // Error 406 is the library's number overflow, raised after the whole number was read. For
        // "[1e999]" the position is 6 and the token has 5 characters, so the number starts at
        // offset 1, which is shown as column 2.
        if (ex.id == 406) {
            byte = position >= token.size() ? position - token.size() : 0;  // where the number starts
            return fail("number " + token + " is out of range");
        }
        // The library's text carries its own error number and place; keep
        // the reason.
        const std::string what = ex.what();
        const size_t col = what.find("column ");
        const size_t colon = what.find(": ", col == std::string::npos ? 0 : col);
        detail = colon == std::string::npos ? what : what.substr(colon + 2);
        return fail("not valid JSON");
    }
};

}  // namespace

// Tries the places in a fixed order and takes the first that holds levels/startup.json. If none
// does, root stays empty and tried lists the places looked at, for DataRootProblem to name.
DataRootSearch FindDataRoot() {
    DataRootSearch out;
    std::error_code ec;
    // The error code form doesn't throw for a file system error, so a folder that can't be looked
    // into counts as one without the data.
    auto holds = [&](const fs::path& root) { return fs::is_regular_file(root / "levels" / "startup.json", ec); };
    auto consider = [&](const fs::path& root) {
        // Once a root is found, the calls further down do nothing, which is why the search needs
        // no early exit after each place.
        if (!out.root.empty() || root.empty()) return;
        // Normalising the path first makes two spellings such as "a/../data" and "data" one entry,
        // so a folder isn't tried or listed twice.
        const std::string text = root.lexically_normal().string();
        if (std::find(out.tried.begin(), out.tried.end(), text) != out.tried.end()) return;
        out.tried.push_back(text);
        if (holds(root)) out.root = text;
    };
    // An explicit choice is the only place looked at: a wrong one is a
    // mistake to report, not something to paper over with another copy.
    if (const char* d = std::getenv("CORVADINE_DATA_ROOT"); d && *d) {
        consider(fs::path(d));
        return out;
    }
    if (const char* s = std::getenv("CORVADINE_SOURCE_DIR"); s && *s) {
        consider(fs::path(s) / "data");
        return out;
    }
    // Installed, wherever the prefix was moved to (bin/ beside share/);
    // then the source tree the executable was built in (build/app/ below
    // data/); then where it was configured to be installed.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // ec must be tested right after read_symlink, because the calls below write to it again. Where
    // /proc/self/exe can't be read, both places derived from the executable are skipped.
    if (!ec && !exe.empty()) {
        consider(exe.parent_path().parent_path() / "share" / "corvadine");
        // For an executable in /src/build/app this looks for data/levels in /src/build/app,
        // /src/build and then /src, and stops short of the root folder. Testing for the folder
        // first keeps each parent on the way out of the list of tried places.
        for (fs::path p = exe.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
            if (fs::exists(p / "data" / "levels", ec)) consider(p / "data");
    }
#ifdef CORVADINE_INSTALL_DATADIR
    consider(fs::path(CORVADINE_INSTALL_DATADIR));
#endif
    consider(fs::current_path(ec) / "data");
    return out;
}

// Searches again on each call. Without a match it still returns a path, the first one tried, so
// that the load that follows fails with a file name the player can look up.
std::string DataRoot() {
    DataRootSearch found = FindDataRoot();
    if (!found.root.empty()) return found.root;
    return found.tried.empty() ? std::string("data") : found.tried.front();
}

// Returns an empty string if a root was found. Otherwise the closing hint depends on whether
// CORVADINE_DATA_ROOT was set, since reinstalling wouldn't cure a wrong setting.
std::string DataRootProblem(const DataRootSearch& search) {
    if (!search.root.empty()) return {};
    std::string where;
    for (const std::string& t : search.tried) where += (where.empty() ? "" : ", ") + t;
    const bool chosen = std::getenv("CORVADINE_DATA_ROOT") && *std::getenv("CORVADINE_DATA_ROOT");
    return "the game's data (levels/startup.json) is not found in " + where +
           (chosen ? " (CORVADINE_DATA_ROOT names that folder; point it at the one holding levels/)"
                   : "; reinstall the game or set CORVADINE_DATA_ROOT to the folder holding levels/");
}

// out is written only on success, and a failure adds its reason to errors without clearing what is
// there.
bool ReadLevelFile(const std::string& path, json& out, std::vector<std::string>& errors) {
    std::string text, why;
    if (!cv::ReadWholeFile(path, kMaxLevelFileBytes, text, &why)) {
        errors.push_back(path + ": /: cannot be read: " + why);
        return false;
    }
    return ParseLevelText(text, path, out, errors);
}

bool ParseLevelText(const std::string& text, const std::string& fileName, json& out, std::vector<std::string>& errors) {
    // Tested here too because text can reach this function without going through ReadLevelFile.
    // The shift by 20 turns bytes into whole megabytes, so a limit of 8388608 would be shown as 8.
    if (text.size() > kMaxLevelFileBytes) {
        errors.push_back(fileName + ": /: larger than " + std::to_string(kMaxLevelFileBytes >> 20) +
                         " MB, more than a level file may be");
        return false;
    }
    LevelReader reader;
    // Strict means that anything but white space after the first value is an error.
    const bool ok = json::sax_parse(text, &reader, json::input_format_t::json, /*strict=*/true);
    if (ok && reader.problem.empty()) {
        out = std::move(reader.root);
        return true;
    }
    if (reader.problem.empty()) reader.fail("not valid JSON");
    // Puts the parts together as file, pointer, problem, then the line and column and the
    // library's reason where there are any.
    errors.push_back(fileName + ": " + reader.where + ": " + reader.problem +
                     (reader.byte != std::string::npos ? " at " + parseErrorWhere(text, reader.byte) : "") +
                     (reader.detail.empty() ? "" : ": " + reader.detail));
    return false;
}

// Checks everything it can before creating the first object, then builds, sets fields and runs the
// level checks. On false, errors has grown, and the objects, ids, roots and assets this file added
// to the scene are gone again.
bool BuildLevel(const json& level, const std::string& file, LoadedLevel& out, std::vector<std::string>& errors) {
    Builder b{file, errors, out, {}, {}, {}, {}};
    // errors may already hold entries from the caller, so success is judged by whether the list
    // has grown and not by whether it is empty.
    const size_t errorsBefore = errors.size();
    if (!level.is_object()) {
        b.error("", "a level file is a JSON object");
        return false;
    }
    // A wrong format or version returns at once, since the checks below would only report keys of
    // a layout this code doesn't know.
    if (!level.contains("format") || level["format"] != kLevelFormat) {
        b.error("/format", std::string("expected \"") + kLevelFormat + "\"");
        return false;
    }
    if (!level.contains("version") || !level["version"].is_number_integer()) {
        b.error("/version", "missing or not a number");
        return false;
    }
    if (level["version"] != kLevelVersion) {
        b.error("/version", "version " + level["version"].dump() + " is not supported (this game reads " +
                                std::to_string(kLevelVersion) + ")");
        return false;
    }
    static const std::set<std::string> known = {"format", "version", "name", "layers", "assets", "templates", "objects",
                                                "additions"};
    for (auto it = level.begin(); it != level.end(); ++it)
        if (!known.count(it.key())) b.error("/" + it.key(), "unknown key");

    // Layer names first: objects name their layers.
    if (level.contains("layers")) {
        if (!level["layers"].is_object()) b.error("/layers", "expected an object of layer number to name");
        else
            for (auto it = level["layers"].begin(); it != level["layers"].end(); ++it) {
                char* end = nullptr;
                const long n = std::strtol(it.key().c_str(), &end, 10);
                // The key must be a number from end to end: for "12a" strtol stops at the a, for
                // "" it doesn't move at all, and a number too large for a long comes back as
                // LONG_MAX or LONG_MIN and fails the range test.
                if (end == it.key().c_str() || *end || n < 0 || n > 31 || !it.value().is_string()) b.error("/layers/" + it.key(), "expected a layer number 0..31 with a name");
                else cv::Layers::SetName(static_cast<int>(n), it.value().get<std::string>());
            }
    }
    // Assets.
    size_t assetBytes = 0;
    // Only ids this file added are listed, so dropping them leaves alone the assets that came from
    // earlier levels.
    std::vector<std::string> addedAssets;
    // A refused file leaves no asset behind either (a gigabyte of textures, say).
    auto dropAssets = [&] {
        for (auto& id : addedAssets) cv::Assets::Remove(id);
    };
    if (level.contains("assets")) {
        const json& as = level["assets"];
        if (!as.is_array()) b.error("/assets", "expected an array");
        else
            for (size_t i = 0; i < as.size(); ++i) {
                const std::string p = "/assets/" + std::to_string(i);
                const json& a = as[i];
                if (!a.is_object() || !a.contains("id") || !a["id"].is_string() || !a.contains("type") || !a["type"].is_string()) {
                    b.error(p, "an asset needs a string id and type");
                    continue;
                }
                // Assets are shared across scenes, as a project's materials are:
                // the first level to name one makes it, later ones reuse it, so
                // colours set in the menu show on the same car in the city.
                if (cv::Assets::Has(a["id"].get<std::string>())) continue;
                cv::FieldContext ctx;
                ctx.path = p;
                // A type_index can't be empty, so void holds the place until Load fills in the
                // real type, which is stored with the asset for typed lookups.
                std::type_index type = typeid(void);
                std::shared_ptr<void> made;
                try {
                    made = cv::Assets::Load(a["type"].get<std::string>(), a, ctx, &type);
                } catch (const std::exception& ex) {
                    // A loader that throws (out of memory, say) refuses the asset, not the game.
                    ctx.error(std::string("could not be made: ") + ex.what());
                }
                for (auto& m : ctx.errors) errors.push_back(file + ": " + m);
                assetBytes += ctx.bytes;
                // Tested after each load, so the asset that crosses the limit has been made by
                // then, but it isn't registered and no further one is loaded.
                if (assetBytes > kMaxLevelAssetBytes) {
                    b.error(p, "the assets so far take more than " + std::to_string(kMaxLevelAssetBytes >> 20) +
                                   " MB, more than a level may ask for");
                    break;
                }
                if (made && ctx.errors.empty()) {
                    cv::Assets::add(a["id"].get<std::string>(), type, made);
                    addedAssets.push_back(a["id"].get<std::string>());
                }
            }
    }
    // One set for both sections, so a template and an object can't share an id.
    std::set<std::string> ids;
    for (const char* section : {"templates", "objects"}) {
        if (!level.contains(section)) continue;
        if (!level[section].is_array()) {
            b.error(std::string("/") + section, "expected an array");
            continue;
        }
        for (size_t i = 0; i < level[section].size(); ++i)
            b.checkObject(level[section][i], std::string("/") + section + "/" + std::to_string(i), ids);
    }
    if (level.contains("additions")) {
        if (!level["additions"].is_array()) b.error("/additions", "expected an array");
        else
            for (size_t i = 0; i < level["additions"].size(); ++i)
                b.checkAddition(level["additions"][i], "/additions/" + std::to_string(i));
    }
    // The last exit before engine objects are made; up to here only assets have to be taken back.
    if (errors.size() != errorsBefore) {
        dropAssets();
        return false;
    }

    cv::Engine& e = cv::Engine::Get();
    const size_t rootsBefore = out.roots.size();
    // Must be matched by EndBuild on both ways out, and the undoing below happens before it.
    e.BeginBuild();
    try {
        for (const char* section : {"templates", "objects"}) {
            if (!level.contains(section)) continue;
            const bool tmpl = std::string(section) == "templates";
            for (size_t i = 0; i < level[section].size(); ++i) {
                cv::GameObject* go = b.make(level[section][i], nullptr, tmpl, std::string("/") + section + "/" + std::to_string(i));
                // Templates aren't part of the level's roots, so the level checks aren't handed
                // them as roots; b.created lists them as well, for undoing.
                if (!tmpl) out.roots.push_back(go);
            }
        }
        if (level.contains("additions"))
            for (size_t i = 0; i < level["additions"].size(); ++i) {
                const json& a = level["additions"][i];
                b.addComponents(out.find(a["to"].get<std::string>()), a["components"],
                                "/additions/" + std::to_string(i) + "/components", /*toEarlierObject=*/true);
            }
        // Fields once every object exists, so references resolve in any order.
        for (auto& p : b.fields) {
            cv::FieldContext ctx;
            // A reference may be written as a plain id or as an object with "ref", so "car" and
            // {"ref": "car"} lead to the same lookup, which covers this file and the earlier ones.
            ctx.resolveObject = [&out](const json& j) -> cv::GameObject* {
                if (j.is_string()) return out.find(j.get<std::string>());
                if (j.is_object() && j.contains("ref") && j["ref"].is_string()) return out.find(j["ref"].get<std::string>());
                return nullptr;
            };
            ctx.resolveAsset = [](const json& j, std::type_index t) -> std::shared_ptr<void> {
                return j.is_string() ? cv::Assets::find(j.get<std::string>(), t) : nullptr;
            };
            for (auto it = p.fields->begin(); it != p.fields->end(); ++it) {
                ctx.path = p.path + "/" + it.key();
                cv::SetField(*p.comp, it.key(), it.value(), ctx);
            }
            for (auto& m : ctx.errors) errors.push_back(file + ": " + m);
        }
        // The level checks run only on a level whose fields were all set without error. They get
        // the roots of the earlier files as well, since this file's additions may have changed
        // those objects.
        if (errors.size() == errorsBefore) {
            const cv::LevelOrigin origin = [&out, &file](const cv::Object* thing) {
                auto it = out.origins.find(thing);
                return it != out.origins.end() ? it->second : file + ": ";
            };
            cv::RunLevelChecks(out.roots, origin, errors);
        }
    } catch (const std::exception& ex) {
        // Whatever threw (out of memory, say), the file is refused whole.
        b.error("", std::string("could not be built: ") + ex.what());
    }
    // Covers field errors, failed level checks and exceptions alike.
    if (errors.size() != errorsBefore) {
        // Nothing has run yet: undo without any creation or destruction work.
        for (cv::Component* c : b.added) {
            // The entry is looked up by the component's address, so it goes before the component
            // does.
            out.origins.erase(c);
            e.DestroyImmediate(c);
        }
        for (cv::GameObject* go : b.created) e.DestroyImmediate(go);
        // What earlier files of the same scene built stays; this file's part goes.
        for (auto it = out.origins.begin(); it != out.origins.end();)
            it = it->second.rfind(file + ": ", 0) == 0 ? out.origins.erase(it) : std::next(it);
        // Ids and origins hold plain pointers to what was just destroyed, so they must go too, or
        // a later lookup would return a dead object.
        for (auto& id : b.addedIds) out.ids.erase(id);
        // This file's roots were appended at the end, so cutting back to the old length removes
        // exactly those.
        out.roots.resize(rootsBefore);
        dropAssets();
        e.EndBuild();
        return false;
    }
    e.EndBuild();
    return true;
}

// The media folder is set before the build, as the asset loaders run inside it. For
// /game/data/levels/menu.json it becomes /game/data; the path is made absolute first so that a
// short relative one has parents to go up to.
bool LoadLevelFile(const std::string& path, LoadedLevel& out, std::vector<std::string>& errors) {
    // Asset files a level names (sounds, textures) live in the data folder
    // the levels folder sits in.
    cv::SetMediaDataRoot(fs::absolute(path).parent_path().parent_path().string());
    // Lives until BuildLevel returns, which its list of pending fields relies on.
    json level;
    if (!ReadLevelFile(path, level, errors)) return false;
    // Only the bare file name is passed on, so it is what starts the messages and the recorded
    // origins.
    return BuildLevel(level, fs::path(path).filename().string(), out, errors);
}

}  // namespace content
