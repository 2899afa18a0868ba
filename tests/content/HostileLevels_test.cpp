// Level and navigation files made to break the loader: numbers out of range,
// wrong types, sizes that ask for gigabytes, nesting that would overflow the
// stack, values that parse but make no sense. Each is refused with
// "file: /json/pointer: problem", nothing escapes and nothing stays.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "TestDirs.h"
#include "content/LevelLoader.h"
#include "content/LevelNavMesh.h"
#include "platform/core/Assets.h"
#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/media/Media.h"
#include "platform/nav/NavMesh.h"
#include "platform/physics/PhysicsWorld.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Puts the body behind a valid header, so a case holds just its own fault. The header is 44
// characters long, and expected columns count it: in the first case 39 more characters stand
// before 1e400, which puts the number at column 84. Changing the header shifts those columns.
std::string level(const std::string& body) { return R"({"format": "corvadine-level", "version": 1, )" + body + "}"; }
// One object holding the given components, so their errors point to /objects/0/components/0.
std::string object(const std::string& components) {
    return level(R"("objects": [{"name": "Thing", "components": [)" + components + "]}]");
}
// One asset in the list, so its errors point to /assets/0.
std::string asset(const std::string& desc) { return level(R"("assets": [)" + desc + "]"); }

// Reserves the whole length first, as some cases ask for huge counts: ",0" two million times is 4
// MB of text. That stays under the 32 MB file limit, so the limit on values is the one that
// refuses it.
std::string repeat(const std::string& part, size_t n) {
    std::string s;
    s.reserve(part.size() * n);
    for (size_t i = 0; i < n; ++i) s += part;
    return s;
}

// Writes the opening part depth times, then the inner text, then the closing part depth times:
// nested("[", "]", 2, "") gives "[[]]". It loops rather than recurses, so a depth of a million
// costs the test no stack.
std::string nested(const char* open, const char* close, int depth, const std::string& inner) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += open;
    s += inner;
    for (int i = 0; i < depth; ++i) s += close;
    return s;
}

// A PNG that is only a header claiming w x h pixels.
std::string pngHeader(uint32_t w, uint32_t h) {
    // The CRC-32 that ends each PNG chunk. It covers the chunk's type and data but not its length.
    // With right checksums the file can't be turned down as corrupt, which leaves the claimed size
    // as the reason.
    auto crc = [](const std::string& bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            // 0u - (c & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
            // is mixed in just for a set bit, without a branch.
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    // PNG stores its numbers with the high byte first: 13 becomes the bytes 0, 0, 0, 13.
    auto be = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
    // The explicit length 5 keeps the zero bytes, at which a plain C string would end. Width,
    // height and these bytes make 4 + 4 + 5 = 13, the length written in front of the chunk; the
    // type's four letters don't count.
    const std::string ihdr = "IHDR" + be(w) + be(h) + std::string("\x08\x06\x00\x00\x00", 5);
    const std::string idat = "IDAT", iend = "IEND";
    // Each chunk is its length, its type and data, then its checksum. The last two carry no data,
    // so their length is 0 and the checksum covers the type alone.
    return std::string("\x89PNG\r\n\x1a\n", 8) + be(13) + ihdr + be(crc(ihdr)) + be(0) + idat + be(crc(idat)) + be(0) + iend +
           be(crc(iend));
}

// Every test works in a directory and an engine of its own making, set up here and taken down
// afterwards, so a file that slips through can't affect the next test.
class HostileLevels : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testdirs::Fresh("corvadine-hostile");
        // A directory named like an image, for the case of a texture that can't be read as a file.
        // Creating it also makes "levels", where the navigation test puts its files.
        fs::create_directories(dir / "levels" / "a-directory.png");
        // The file is 57 bytes long but claims ten billion pixels, so the loader has to judge the
        // size from the header, before it reserves memory. The temporary stream closes at the end
        // of the statement, and the same holds for the files below.
        std::ofstream(dir / "huge.png", std::ios::binary) << pngHeader(100000, 100000);
        fs::create_directories(dir / "meshes");
        std::ofstream(dir / "meshes" / "list.json") << "[0, 0, 0]";
        // Nine position numbers make three corners, but the three normal numbers cover just one of
        // them.
        std::ofstream(dir / "meshes" / "short.json") << R"({"positions": [0, 0, 0, 1, 0, 0, 0, 0, 1], "indices": [0, 1, 2], "normals": [0, 1, 0]})";
        std::ofstream(dir / "meshes" / "cut.json") << R"({"positions": [0, 0, 0, 1, 0)";
        // Asset paths in the cases are relative, such as "huge.png" or "meshes/cut.json". This
        // makes them resolve inside the test's directory.
        cv::SetMediaDataRoot(dir.string());
        engine = std::make_unique<cv::Engine>();
        engine->AddModule(std::make_unique<cv::PhysicsWorld>());
        cv::InstallMedia(*engine, cv::MediaConfig{});
        // The game's scenes, as the executable registers them.
        for (int i = 0; i < 3; ++i) engine->RegisterScene(i, "scene" + std::to_string(i), [] {}, {});
    }
    // The order matters: the engine goes first with the objects that may use assets, then the
    // assets, then the files. Assets outlive an engine, so without Clear() one test's ids would
    // still be there in the next.
    void TearDown() override {
        engine.reset();
        cv::Assets::Clear();
        fs::remove_all(dir);
    }
    // The messages a text gets; the scene must be left as it was.
    std::vector<std::string> refuse(const std::string& text) {
        std::vector<std::string> errors;
        json parsed;
        content::LoadedLevel loaded;
        bool ok = false;
        // BuildLevel runs just when the text parses, so a refusal may come from either step. An
        // exception from the JSON library or the loader fails the test here instead of ending it,
        // and ok then stays false.
        EXPECT_NO_THROW(ok = content::ParseLevelText(text, "hostile.json", parsed, errors) &&
                             content::BuildLevel(parsed, "hostile.json", loaded, errors));
        EXPECT_FALSE(ok);
        size_t objects = 0;
        // The count covers the whole engine, so it is right just as long as a test has made no
        // objects of its own before calling refuse().
        engine->forEachObject([&](cv::GameObject*) { ++objects; }, true);
        EXPECT_EQ(objects, 0u) << "nothing of a refused file stays";
        return errors;
    }
    // As a level builds it: the file is set before the component wakes.
    cv::GameObject* addNavigation(const std::string& file) {
        // Between BeginBuild and EndBuild creation work is held back. Without the pair the
        // component could wake with an empty file name, before the assignment below.
        engine->BeginBuild();
        cv::GameObject* go = engine->CreateObject("Navigation");
        go->AddComponent<content::LevelNavMesh>()->file = file;
        engine->EndBuild();
        return go;
    }
    fs::path dir;
    // A pointer rather than a plain member, so that TearDown can destroy the engine ahead of the
    // assets and the directory.
    std::unique_ptr<cv::Engine> engine;
};

}  // namespace

TEST_F(HostileLevels, EveryProblemIsRefusedWithItsPointer) {
    // Messages name files by their full path, so the expected text has to be put together from
    // this run's directory.
    const std::string assetsDir = (dir / "levels").string();
    // Limits are tested one step past the edge where possible. Five values (the root, format,
    // version, objects and the name list) precede the list's elements, so element 1999995 is value
    // 2000001, the first above two million. One object plus 200000 more puts the surplus one at
    // index 200000.
    const struct Case {
        const char* name;
        // Nesting counts objects and arrays alike: each child adds its object and the array around
        // it, so 40 children make 80 levels, past the limit of 64. For the broken UTF-8, 56
        // characters come before the first bad byte, and column 58 is the second one, which can't
        // continue it.
        std::string text;
        std::string message;  // the whole first message, or its start when it ends in "..."
    } cases[] = {
        {"a number past any double", level(R"("objects": [{"name": "x", "position": [1e400, 0, 0]}])"),
         "hostile.json: /objects/0/position/0: number 1e400 is out of range at line 1, column 84"},
        {"a negative one", level(R"("objects": [{"name": "x", "scale": [1, -1e400, 1]}])"),
         "hostile.json: /objects/0/scale/1: number -1e400 is out of range..."},
        {"a double past any float", level(R"("objects": [{"name": "x", "position": [1e39, 0, 0]}])"),
         "hostile.json: /objects/0/position: expected 3 numbers"},
        {"a float field past any float", object(R"({"type": "Camera", "fields": {"fieldOfView": 1e300}})"),
         "hostile.json: /objects/0/components/0/fields/fieldOfView: number out of range"},
        {"an int field past any int", object(R"({"type": "Text", "fields": {"fontSize": 1e300}})"),
         "hostile.json: /objects/0/components/0/fields/fontSize: integer out of range"},
        {"a version that wraps to 1", level(R"("version": 4294967297)"),  // the later key holds
         "hostile.json: /version: version 4294967297 is not supported (this game reads 1)"},
        {"a layer that wraps to 1", level(R"("objects": [{"name": "x", "layer": 4294967297}])"),
         "hostile.json: /objects/0/layer: layer out of range 0..31"},
        {"a rotation of length 0", level(R"("objects": [{"name": "x", "rotation": [0, 0, 0, 0]}])"),
         "hostile.json: /objects/0/rotation: a quaternion of length 0 is no rotation"},
        {"segments of the wrong type", asset(R"({"id": "m", "type": "Mesh", "shape": "cylinder", "segments": "many"})"),
         "hostile.json: /assets/0/segments: expected a whole number from 3 to 256"},
        {"a billion segments", asset(R"({"id": "m", "type": "Mesh", "shape": "cylinder", "segments": 1000000000})"),
         "hostile.json: /assets/0/segments: expected a whole number from 3 to 256"},
        {"ten billion cells", asset(R"({"id": "m", "type": "Mesh", "shape": "plane", "cells": 100000})"),
         "hostile.json: /assets/0/cells: expected a whole number from 1 to 256"},
        {"a plane size of the wrong type", asset(R"({"id": "m", "type": "Mesh", "shape": "plane", "size": "big"})"),
         "hostile.json: /assets/0/size: expected a 2-vector as an array of 2 numbers"},
        {"triangles without whole corners", asset(R"({"id": "m", "type": "Mesh", "shape": "triangles", "positions": [0, 0, 0, 1], "indices": [0, 0, 0]})"),
         "hostile.json: /assets/0/positions: a triangle mesh needs 'positions', a flat list of x, y, z"},
        {"a triangle corner past the positions", asset(R"({"id": "m", "type": "Mesh", "shape": "triangles", "positions": [0, 0, 0, 1, 0, 0, 0, 0, 1], "indices": [0, 1, 7]})"),
         "hostile.json: /assets/0/indices: element 2 is not an index of the positions"},
        {"a mesh file that isn't there", asset(R"({"id": "m", "type": "Mesh", "shape": "triangles", "file": "meshes/none.json"})"),
         "hostile.json: /assets/0/file: no file " + (dir / "meshes" / "none.json").string()},
        {"a mesh file that is a list", asset(R"({"id": "m", "type": "Mesh", "shape": "triangles", "file": "meshes/list.json"})"),
         "hostile.json: /assets/0/file: " + (dir / "meshes" / "list.json").string() +
             ": expected an object of positions, normals, uvs and indices"},
        {"a mesh file cut short", asset(R"({"id": "m", "type": "Mesh", "shape": "triangles", "file": "meshes/cut.json"})"),
         "hostile.json: /assets/0/file: " + (dir / "meshes" / "cut.json").string() + ": ..."},
        {"a mesh file with a normal for one corner of three", asset(R"({"id": "m", "type": "Mesh", "shape": "triangles", "file": "meshes/short.json"})"),
         "hostile.json: /assets/0/file: " + (dir / "meshes" / "short.json").string() +
             ": /normals: expected 3 numbers for each of the 3 positions"},
        {"texture coordinates that are words", asset(R"({"id": "m", "type": "Mesh", "shape": "triangles", "positions": [0, 0, 0, 1, 0, 0, 0, 0, 1],
                                                       "indices": [0, 1, 2], "normals": [0, 1, 0, 0, 1, 0, 0, 1, 0], "uvs": [0, 0, 1, 0, "a", 1]})"),
         "hostile.json: /assets/0/uvs: element 4 is not a number in range"},
        {"a negative texture width", asset(R"({"id": "t", "type": "Texture", "width": -4})"),
         "hostile.json: /assets/0/width: expected a whole number from 1 to 4096"},
        {"a texture a billion high", asset(R"({"id": "t", "type": "Texture", "height": 1000000000})"),
         "hostile.json: /assets/0/height: expected a whole number from 1 to 4096"},
        {"a texture width of the wrong type", asset(R"({"id": "t", "type": "Texture", "width": "wide"})"),
         "hostile.json: /assets/0/width: expected a whole number from 1 to 4096"},
        {"a texture that is a directory", asset(R"({"id": "t", "type": "Texture", "file": "levels/a-directory.png"})"),
         "hostile.json: /assets/0/file: " + assetsDir + "/a-directory.png is a directory"},
        {"a texture of ten billion pixels", asset(R"({"id": "t", "type": "Texture", "file": "huge.png"})"),
         "hostile.json: /assets/0/file: PNG of 100000x100000 is too large"},
        {"a texture that isn't there", asset(R"({"id": "t", "type": "Texture", "file": "nowhere.png"})"),
         "hostile.json: /assets/0/file: no file " + (dir / "nowhere.png").string()},
        {"a tone of thirty years", asset(R"({"id": "a", "type": "AudioClip", "seconds": 1e9})"),
         "hostile.json: /assets/0/seconds: expected a number from 0 to 60"},
        {"a shader name of the wrong type", asset(R"({"id": "m", "type": "Material", "shader": 5})"),
         "hostile.json: /assets/0/shader: expected a string"},
        {"colours of the wrong type", asset(R"({"id": "m", "type": "Material", "colors": [1, 0, 0]})"),
         "hostile.json: /assets/0/colors: expected an object of named colours"},
        {"children nested past the limit",
         level(R"("objects": [)" + nested(R"({"name": "x", "children": [)", "]}", 40, R"({"name": "leaf"})") + "]"),
         "hostile.json: /objects/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0/"
         "children/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0/"
         "children/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0/children/0: "
         "nested deeper than 64 levels"},
        {"a field value nested a million deep", object(R"({"type": "Text", "fields": {"text": )" + nested("[", "]", 1000000, "") + "}}"),
         "hostile.json: /objects/0/components/0/fields/text/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0: "
         "nested deeper than 64 levels"},
        {"a file larger than any level", std::string(content::kMaxLevelFileBytes + 1, ' '),
         "hostile.json: /: larger than 32 MB, more than a level file may be"},
        {"more values than any level", level(R"("objects": [], "name": [0)" + repeat(",0", content::kMaxLevelValues) + "]"),
         "hostile.json: /name/1999995: more than 2000000 values, more than a level file may have"},
        {"more objects than any level", level(R"("objects": [{"name": "a"})" + repeat(R"(,{"name": "a"})", content::kMaxLevelObjects) + "]"),
         "hostile.json: /objects/200000: more than 200000 objects and components in one file"},
        {"bytes that are not text", level(R"("name": "caf)" + std::string("\xC3\x28", 2) + R"(")"),
         "hostile.json: /name: not valid JSON at line 1, column 58: syntax error while parsing value - invalid string: ill-formed UTF-8 byte..."},
        {"a negative traffic count", object(R"({"type": "TrafficQUEB", "fields": {"Number_of_IA_cars": -5}})"),
         "hostile.json: /objects/0/components/0/fields/Number_of_IA_cars: must be from 0 to 100000, not -5"},
        {"smoke at a rate past float precision", object(R"({"type": "ParticleSystem", "fields": {"rateOverTime": 1e30}})"),
         "hostile.json: /objects/0/components/0/fields/rateOverTime: must be from 0 to 1000000, not 1e+30"},
        {"a burst of two billion", object(R"({"type": "ParticleSystem", "fields": {"burstCount": 2000000000}})"),
         "hostile.json: /objects/0/components/0/fields/burstCount: must be from 0 to 100000, not 2000000000"},
        {"a scene that does not exist", object(R"({"type": "StartupFlow", "fields": {"nextScene": 7}})"),
         "hostile.json: /objects/0/components/0/fields/nextScene: no scene 7 in this game"},
        {"a reference that is a whole array", object(R"({"type": "Button", "fields": {"targetGraphic": [1, 2, 3]}})"),
         "hostile.json: /objects/0/components/0/fields/targetGraphic: unknown object an array of 3 values"},
    };
    // The trace puts the case's name into each failure, as the cases share the same checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto errors = refuse(c.text);
        // Needed before errors[0] is read. As an assert it ends the whole test, so later cases
        // don't run after such a failure.
        ASSERT_FALSE(errors.empty());
        // The size check keeps size() - 3 from wrapping below zero. A trailing "..." is cut off
        // and rfind(text, 0) can match just at position 0, so it means "starts with". It is used
        // where the rest of the message is the JSON library's wording or a position that the case
        // leaves open.
        if (c.message.size() > 3 && c.message.compare(c.message.size() - 3, 3, "...") == 0)
            EXPECT_EQ(errors[0].rfind(c.message.substr(0, c.message.size() - 3), 0), 0u) << errors[0];
        else
            EXPECT_EQ(errors[0], c.message);
    }
}

TEST_F(HostileLevels, FilesThatAreNoFilesAreRefused) {
    // The device never reports an end of file, so reading it to the end would hang or fill memory.
    // It must be refused by its kind, before reading.
    const struct { fs::path path; const char* message; } cases[] = {
        {dir / "levels", "it is a directory"},
        {"/dev/zero", "it is not a regular file"},
        {dir / "missing.json", "no such file"},
    };
    for (auto& c : cases) {
        content::LoadedLevel loaded;
        std::vector<std::string> errors;
        EXPECT_FALSE(content::LoadLevelFile(c.path.string(), loaded, errors));
        ASSERT_FALSE(errors.empty());
        // The pointer is "/" because the problem concerns the file as a whole and no JSON has been
        // read yet.
        EXPECT_EQ(errors[0], c.path.string() + ": /: cannot be read: " + c.message);
    }
}

// A bad navigation file is a missing one: said once, and play goes on
// without rejoin paths.
TEST_F(HostileLevels, ABadNavigationFileIsNotLoadedAndPlayGoesOn) {
    // The stream takes the literal up to its first zero byte, so five bytes are written: CVNM and
    // a 1. The file starts like a navigation mesh and then ends.
    std::ofstream(dir / "levels" / "cut.nav", std::ios::binary) << "CVNM\x01\x00\x00\x00";
    // Copied while the data root still leads to the shipped files; the variable set next points it
    // to the test's directory. This good copy is used after the loop, to show that loading works
    // in the same place.
    fs::copy_file(fs::path(content::DataRoot()) / "levels" / "driving.nav", dir / "levels" / "city.nav");
    ::setenv("CORVADINE_DATA_ROOT", dir.c_str(), 1);
    for (const char* file : {"cut.nav", "missing.nav", "a-directory.png"}) {
        SCOPED_TRACE(file);
        // A new capture for each file, so the count below starts from zero.
        cv::LogCapture log;
        cv::GameObject* go = addNavigation(file);
        // Several frames are run to show that the failure is reported once and not again on each
        // frame.
        engine->RunFrames(3, 1 / 60.0f);
        EXPECT_EQ(log.count("could not be loaded"), 1);
        EXPECT_TRUE(log.contains(std::string("levels/") + file)) << "the file's own reason is logged";
        // After a failed load there is still an active mesh, but not a valid one. Callers can
        // therefore ask for a path without a null check and get false.
        ASSERT_NE(cv::NavMesh::active(), nullptr);
        EXPECT_FALSE(cv::NavMesh::active()->valid());
        cv::NavMeshPath path;
        EXPECT_FALSE(cv::NavMesh::CalculatePath({0, 0, 0}, {10, 0, 10}, cv::kNavAllAreas, path));
        // Removed before the next round, so that each file is tried with no earlier navigation
        // object around.
        engine->DestroyImmediate(go);
    }
    cv::LogCapture log;
    // No frame has run when the checks follow, so a good file must be loaded by the time the build
    // ends.
    cv::GameObject* go = addNavigation("city.nav");
    EXPECT_FALSE(log.contains("could not be loaded"));
    EXPECT_TRUE(cv::NavMesh::active()->valid());
    engine->DestroyImmediate(go);
    ::unsetenv("CORVADINE_DATA_ROOT");
}

TEST_F(HostileLevels, ARefusedFileLeavesNoAssetBehind) {
    // The texture is good and the fault lies in the object after it, so the refusal has to cover
    // an asset that had nothing wrong with it.
    const auto errors = refuse(level(R"("assets": [{"id": "kept?", "type": "Texture", "width": 64, "height": 64}],
                                        "objects": [{"name": "x", "position": [1, 2]}])"));
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0], "hostile.json: /objects/0/position: expected 3 numbers");
    // refuse() counts objects and would not notice this: assets are kept apart from the engine's
    // objects, and a leftover id would be found by the next level that uses it.
    EXPECT_FALSE(cv::Assets::Has("kept?"));
}
