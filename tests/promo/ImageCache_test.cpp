// The promotion images' two caches against a real promotion server on
// 127.0.0.1 and a real data directory: keys, timestamps and file names;
// downloads cached and read back by the next manager; rebuilds that only
// look up; damaged files replaced; hostile names and planted links kept in
// their place; and the 30-day clean-up.
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <set>
#include <sstream>

#include "PromoFixture.h"
#include "platform/files/DataFolder.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/Texture.h"
#include "promo/IAS_ImageCache.h"

using namespace cv;
using namespace std::chrono_literals;
using promo::CacheFileNameFor;
using promo::IsCacheFileName;
using promo::SplitImageURL;
using promoserver::ParseMisbehaviour;
namespace fs = std::filesystem;

namespace {

// Reads in binary, so the result can be compared byte for byte with a download. A file that cannot
// be opened gives an empty string and no error.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Replaces what the file held before. The folder has to exist already: a stream that fails to open
// drops the bytes without a word, which is why the tests create the cache folder first.
void WriteAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// Every entry below root (links not followed), relative to it.
std::set<std::string> Tree(const fs::path& root) {
    std::set<std::string> out;
    // Throws if root is missing, so a caller that may meet a folder not yet made has to check
    // first.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        out.insert(fs::relative(it->path(), root).generic_string());
    return out;
}

// The last write time of an entry itself (a link's own, not its target's).
files::Clock::time_point Modified(const fs::path& p) {
    struct stat st{};
    // An entry that is not there gives the clock's zero time, far from any time the tests set.
    if (::lstat(p.c_str(), &st) != 0) return {};
    // Seconds and nanoseconds are joined before the cast, so a time set with a fraction of a
    // second is not cut to whole seconds here.
    return files::Clock::time_point(std::chrono::duration_cast<files::Clock::duration>(
        std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
}
// Gives an entry a chosen age without waiting. It works on the entry itself, so a link can be made
// old while its target keeps its own time.
void SetModified(const fs::path& p, files::Clock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    struct timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is; the seconds beside it are ignored.
    times[0].tv_nsec = UTIME_OMIT;
    // Splits the nanosecond count into whole seconds and the rest: 1,500,000,000 ns become 1 s and
    // 500,000,000 ns. This holds for times from 1970 on, since an earlier one would leave a
    // negative remainder.
    times[1].tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    times[1].tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// Encodes a picture of a single colour. PNG keeps the colour exactly, so a test may compare the
// first pixel; JPEG may shift it a little, so the test that loads one compares its width instead.
std::string Picture(int w, int h, std::array<uint8_t, 4> rgba, bool jpeg = false) {
    std::vector<uint8_t> px;
    for (int i = 0; i < w * h; ++i) px.insert(px.end(), rgba.begin(), rgba.end());
    std::string out, why;
    const bool ok = jpeg ? EncodeJpeg(w, h, px.data(), 90, out, &why) : EncodePng(w, h, px.data(), out, &why);
    // An expectation and not an assertion, because an assertion can leave only functions that
    // return nothing.
    EXPECT_TRUE(ok) << why;
    return out;
}

// "%2F" and the like as the server reads them.
std::string PercentDecoded(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // A percent sign counts only with two hexadecimal digits behind it; "%2" at the end or
        // "%zz" is copied as it stands. The casts keep bytes above 127 from reaching isxdigit as
        // negative numbers, which it does not allow.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            // The loop's own step covers the percent sign, so two more are added for the digits.
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Two colours that one pixel can tell apart. A test gives one to the server's picture and the
// other to a file it plants, and then sees which of the two was loaded.
constexpr std::array<uint8_t, 4> kRed{200, 20, 20, 255}, kBlue{20, 20, 200, 255};

}  // namespace

class ImageCacheTest : public PromoFixture {
protected:
    // Puts the real clock back, so a fixed time set by one test does not decide the age of files
    // in the next.
    void TearDown() override {
        files::SetClock({});
        PromoFixture::TearDown();
    }

    // A manager whose feeds are not there: its sets stay empty and the loader
    // is driven by hand.
    Manager& Idle() {
        LogCapture quiet;
        // Neither feed can be loaded, so no set is built, and the clean-up that waits for both
        // sets does not start by itself. A test that wants it calls it.
        Manager& m = Make("/ad/none.json", "/ad/none.json");
        // Waits for both refusals, so no feed download is still running when a test starts
        // counting requests or log lines.
        EXPECT_TRUE(StepUntil([&] { return quiet.count("Promotion feed") == 2; }, 3));
        return m;
    }

    // One image through the manager's loader, run to its end.
    Manager::BannerImage Load(Manager& m, const std::string& url, bool isBackscreen = false) {
        // The result and the flag are shared with the task. If the wait below gives up, the task
        // may still run on, and it must not write into variables of a function that has returned.
        auto out = std::make_shared<Manager::BannerImage>();
        auto done = std::make_shared<bool>(false);
        m.StartTask(Run(m, url, isBackscreen, out, done));
        EXPECT_TRUE(StepUntil([&] { return *done; }, 5)) << url;
        return *out;
    }
    // The address is taken by value because a coroutine keeps its parameters in its own frame; a
    // reference could outlive the caller's string while the download is waiting.
    static Task Run(Manager& m, std::string url, bool isBackscreen, std::shared_ptr<Manager::BannerImage> out,
                    std::shared_ptr<bool> done) {
        // The flag is set after this has returned, so whoever sees it true finds the image
        // complete.
        co_await m.LoadBannerImage(url, isBackscreen, *out);
        *done = true;
    }

    // The bytes the server hands out for this banner, to compare with what landed in the cache.
    std::string Banner(const std::string& file) const { return ReadAll(dir / "www" / "banners" / file); }
    // Needs a texture that is there and has at least one pixel, so the callers assert the pointer
    // first. The four bytes are red, green, blue and alpha.
    static std::array<uint8_t, 4> FirstPixel(const std::shared_ptr<Texture>& t) {
        return {t->pixels[0], t->pixels[1], t->pixels[2], t->pixels[3]};
    }
    // A folder not yet made counts as empty; without the check, listing it would throw.
    std::set<std::string> CacheFiles() const { return fs::exists(CacheDir()) ? Tree(CacheDir()) : std::set<std::string>{}; }
};

// ---------------------------------------------------------------- names

TEST(ImageCacheNames, AddressesGiveAKeyATimestampAndAFileName) {
    // The key is everything before the first "?". The timestamp is the text from there to the next
    // "?", read as a whole signed 32-bit number with spaces and a plus sign allowed around it.
    // "17?v=3" gives 17, while "1e3" gives 0 and not 1, because a number followed by other text
    // does not count. 2147483647 is the largest value that fits; one more gives 0.
    const struct {
        const char* url;
        const char* key;
        int32_t timestamp;
    } addresses[] = {
        {"http://h/banners/racer.png?17", "http://h/banners/racer.png", 17},
        {"http://h/banners/racer.png", "http://h/banners/racer.png", 0},
        {"http://h/banners/racer.png?", "http://h/banners/racer.png", 0},
        {"http://h/banners/racer.png?abc", "http://h/banners/racer.png", 0},
        {"http://h/banners/racer.png?v=3", "http://h/banners/racer.png", 0},
        {"http://h/banners/racer.png?17?v=3", "http://h/banners/racer.png", 17},
        {"http://h/banners/racer.png?-5", "http://h/banners/racer.png", -5},
        {"http://h/banners/racer.png?+7", "http://h/banners/racer.png", 7},
        {"http://h/banners/racer.png? 12 ", "http://h/banners/racer.png", 12},
        {"http://h/banners/racer.png?2147483647", "http://h/banners/racer.png", 2147483647},
        {"http://h/banners/racer.png?-2147483648", "http://h/banners/racer.png", INT32_MIN},
        {"http://h/banners/racer.png?2147483648", "http://h/banners/racer.png", 0},
        {"http://h/banners/racer.png?1e3", "http://h/banners/racer.png", 0},
        {"http://h/banners/racer.png?0x10", "http://h/banners/racer.png", 0},
    };
    for (const auto& a : addresses) {
        const auto got = SplitImageURL(a.url);
        EXPECT_EQ(got.key, a.key) << a.url;
        EXPECT_EQ(got.timestamp, a.timestamp) << a.url;
    }
    // Ordinary names keep their own name.
    const struct {
        const char* key;
        int32_t timestamp;
        // The name is the last segment of the key, split at its last dot, and the timestamp goes
        // between the parts: "com.drunwick.a1.png" with 1 becomes "com.drunwick.a1_1.png". Without
        // a dot the type is empty, giving "banner_0".
        const char *file, *type, *full;
    } names[] = {
        {"http://h/banners/racer.png", 17, "racer", ".png", "racer_17.png"},
        {"http://h/banners/banner", 0, "banner", "", "banner_0"},
        {"http://h/b/com.drunwick.a1.png", 1, "com.drunwick.a1", ".png", "com.drunwick.a1_1.png"},
        {"http://h/b/Night-Race_2.JPG", -3, "Night-Race_2", ".JPG", "Night-Race_2_-3.JPG"},
        {"racer.jpeg", 4, "racer", ".jpeg", "racer_4.jpeg"},
    };
    for (const auto& n : names) {
        const auto got = CacheFileNameFor(n.key, n.timestamp);
        EXPECT_EQ(got.Filename, n.file) << n.key;
        EXPECT_EQ(got.Filetype, n.type) << n.key;
        EXPECT_EQ(got.FullFilename, n.full) << n.key;
        EXPECT_FALSE(got.renamed) << n.key;
        // Whatever name is given to a file must also be recognised later, or the clean-up would
        // pass it over for good.
        EXPECT_TRUE(IsCacheFileName(got.FullFilename)) << n.key;
    }
    // Each of these lacks one part of the pattern: the underscore with a number, the name before
    // it, an ending directly behind the number, or a number that fits 32 bits. The clean-up relies
    // on this to leave other files in the folder alone.
    for (const char* other : {"prefs.db", "prefs.db-journal", "notes.txt", "racer.png", "_17.png", "racer_x.png", "racer_17.png.bak",
                              ".racer_17.png", "racer_99999999999.png"})
        EXPECT_FALSE(IsCacheFileName(other)) << other;
}

// A segment that could leave the folder, hide the file, look like an option or not fit a file
// system gets a name starting with "img-" in its place. That name has to be repeatable, different
// for different segments, and still recognised as the cache's own.
TEST(ImageCacheNames, NamesThatAreNotPlainGetASafeNameOfTheCache) {
    // The length is given because the literal contains a zero byte, at which the string would
    // otherwise end: 17 characters up to the last slash, then "x", the zero byte and ".png" make
    // 23.
    const std::string nul("http://h/banners/x\0.png", 23);
    const std::string hostile[] = {
        "http://h/banners/..%2F..%2Fprefs.db",
        "http://h/banners/%2e%2e%2fprefs.db",
        "http://h/banners/..",
        "http://h/banners/.hidden.png",
        "http://h/banners/-rf.png",
        "http://h/banners/a\\..\\..\\prefs.db",
        "http://h/banners/",
        "http://h/banners/x\x01y.png",
        nul,
        "http://h/banners/x.png%00.sh",
        "http://h/banners/name with space.png",
        "http://h/banners/caf\xc3\xa9.png",
        "http://h/banners/" + std::string(300, 'a') + ".png",
        "http://h/banners/racer.",
    };
    std::set<std::string> seen;
    for (const std::string& key : hostile) {
        SCOPED_TRACE(key);
        const auto n = CacheFileNameFor(key, 9);
        EXPECT_TRUE(n.renamed);
        EXPECT_TRUE(files::IsPlainFileName(n.FullFilename)) << n.FullFilename;
        EXPECT_TRUE(IsCacheFileName(n.FullFilename)) << n.FullFilename;
        EXPECT_EQ(n.FullFilename.rfind("img-", 0), 0u) << n.FullFilename;
        // The next manager finds the file by working out its name again, so the same key must lead
        // to the same name.
        EXPECT_EQ(n.FullFilename, CacheFileNameFor(key, 9).FullFilename) << "the same name every time";
        seen.insert(n.Filename);
    }
    // Two segments sharing a name would share one file, and one game would then show the other's
    // picture.
    EXPECT_EQ(seen.size(), std::size(hostile)) << "different segments, different names";
    EXPECT_EQ(CacheFileNameFor("http://h/banners/.hidden.png", 9).Filetype, ".png") << "a plain extension is kept";
    EXPECT_EQ(CacheFileNameFor("http://h/banners/x.png%00.sh", 9).Filetype, ".sh");
    EXPECT_EQ(CacheFileNameFor("http://h/banners/name with space.png", 9).Filetype, ".png");
}

TEST_F(ImageCacheTest, HostileImageAddressesLandAsSafeFilesInsideTheCacheFolder) {
    ServeBanner("good.png", kRed);
    // The cache folder lies inside this one, so a name that climbed one level up would land on the
    // file written here.
    fs::create_directories(dir / "data");
    WriteAll(dir / "data" / "prefs.db", "the player's store");
    Manager& m = Idle();
    // Taken once the manager is up, so what its start may create does not count as a change.
    const auto treeBefore = Tree(dir);
    const std::string paths[] = {
        "/banners/..%2F..%2Fprefs.db",
        "/banners/%2e%2e%2fprefs.db",
        "/banners/.hidden.png",
        "/banners/-rf.png",
        "/banners/a%5C..%5C..%5Cprefs.db",
        "/banners/x.png%00.sh",
        "/banners/name%20with%20space.png",
        "/banners/caf%C3%A9.png",
        "/banners/" + std::string(300, 'a') + ".png",
        "/banners/%2e",
    };
    std::set<std::string> expected;
    LogCapture log;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // The server looks at the decoded path, so the alias is set up under that one, while the
        // manager is given the encoded address. Each odd path then delivers the same good picture,
        // and what is tested is the naming alone.
        server->Misbehave(PercentDecoded(path), *ParseMisbehaviour("alias:banners/good.png", nullptr));
        const std::string url = At(path) + "?4";
        const auto image = Load(m, url);
        EXPECT_EQ(server->requests(PercentDecoded(path)), 1u) << "the server saw the path it was set up for";
        ASSERT_TRUE(image.texture);
        EXPECT_EQ(FirstPixel(image.texture), kRed);
        // The name is worked out from the address as written, with its percent signs, and not from
        // the decoded path.
        const auto name = CacheFileNameFor(SplitImageURL(url).key, 4);
        EXPECT_TRUE(name.renamed);
        expected.insert(name.FullFilename);
        EXPECT_EQ(ReadAll(CacheDir() / name.FullFilename), Banner("good.png"));
        EXPECT_TRUE(log.contains("is cached as " + name.FullFilename)) << "the renaming is named";
    }
    // Addresses that are never fetched make no file either.
    for (const std::string& url : {At("/banners/x\x01y.png?4"), At("/banners/") + std::string("x\0y", 3) + ".png?4"})
        EXPECT_FALSE(Load(m, url).texture);
    // An exact comparison: one file for each path, none left over from writing, and none for the
    // two addresses refused above.
    EXPECT_EQ(CacheFiles(), expected);
    // Outside the cache folder nothing changed: the store is as it was.
    auto treeAfter = Tree(dir);
    // Takes out the files that should have been added, and then the folder itself. What remains
    // must equal the tree from before, so a file that landed anywhere else would stand out.
    for (const std::string& f : expected) treeAfter.erase("data/promo-cache/" + f);
    treeAfter.erase("data/promo-cache");
    EXPECT_EQ(treeAfter, treeBefore);
    EXPECT_EQ(ReadAll(dir / "data" / "prefs.db"), "the player's store");
}

// --------------------------------------------------------------- caching

TEST_F(ImageCacheTest, TheFirstManagerDownloadsAndCachesAndTheNextReadsTheFiles) {
    // Screen 1 has two candidates and its position is not saved, so it shows a2, and the picture
    // of a1 is not asked for. That leaves two pictures for the main set and three for the back
    // screen.
    Serve("/ad/1.json", Feed({Slot("2a", "com.drunwick.b1"), Slot("1b", "com.drunwick.a2"), Slot("1a", "com.drunwick.a1")}));
    Serve("/ad/back.json", Feed({Slot("1a", "com.drunwick.c1"), Slot("1b", "com.drunwick.c2"), Slot("1c", "com.drunwick.c3")}));
    LogCapture log;
    Manager& first = Make("/ad/1.json", "/ad/back.json");
    ASSERT_TRUE(WaitReady(first));
    const std::set<std::string> files = {"com.drunwick.a2_1.png", "com.drunwick.b1_1.png", "com.drunwick.c1_1.png",
                                         "com.drunwick.c2_1.png", "com.drunwick.c3_1.png"};
    EXPECT_EQ(CacheFiles(), files);
    for (const std::string& f : files) {
        // Turns the name in the cache back into the one on the server by cutting the last six
        // characters, "_1.png", and adding ".png".
        const std::string served = f.substr(0, f.size() - 6) + ".png";
        EXPECT_EQ(ReadAll(CacheDir() / f), Banner(served)) << "the bytes as downloaded";
        EXPECT_EQ(server->requests("/banners/" + served), 1u) << served;
    }
    ASSERT_TRUE(first.Main_BannerTextures[0]);
    EXPECT_EQ(FirstPixel(first.Main_BannerTextures[0]), BannerColour("com.drunwick.a2.png"));
    EXPECT_EQ(first.CachedURLs.size(), 5u);
    // The back screen names its files in the engine log.
    EXPECT_TRUE(log.contains("Filename: com.drunwick.c1"));
    EXPECT_TRUE(log.contains("Filetype: .png"));
    EXPECT_TRUE(log.contains("FullFilename: com.drunwick.c1_1.png"));
    EXPECT_TRUE(log.contains("LocalName: " + (CacheDir() / "com.drunwick.c1_1.png").string()));
    EXPECT_FALSE(log.contains("FullFilename: com.drunwick.a2_1.png")) << "the main set's go to the diagnostics hook";
    // A copy of the pixels, since the manager and what it holds are destroyed next.
    const auto firstPixels = first.Main_BannerTextures[0]->pixels;
    engine->DestroyImmediate(first.gameObject());

    // A new scene, a new manager: the feeds come again, the pictures from the files.
    Manager& second = Make("/ad/1.json", "/ad/back.json");
    ASSERT_TRUE(WaitReady(second));
    // The count is still 1 from the first manager, so the second one took all five pictures from
    // the files.
    for (const std::string& f : files) EXPECT_EQ(server->requests("/banners/" + f.substr(0, f.size() - 6) + ".png"), 1u) << f;
    ASSERT_TRUE(second.Main_BannerTextures[0]);
    EXPECT_EQ(second.Main_BannerTextures[0]->pixels, firstPixels);
    // The texture carries the address without its query as its name, the same text that serves as
    // its key.
    EXPECT_EQ(second.Main_BannerTextures[0]->name, server->origin() + "/banners/com.drunwick.a2.png");
    for (const auto& t : second.Backscreen_BannerTextures) EXPECT_TRUE(t);
}

TEST_F(ImageCacheTest, RebuildsOnlyLookUpTheTexturesTheyHave) {
    Serve("/ad/1.json", Feed({Slot("2a", "com.drunwick.b1"), Slot("1b", "com.drunwick.a2"), Slot("1a", "com.drunwick.a1")}));
    Serve("/ad/back.json", Feed({Slot("1a", "com.drunwick.c1"), Slot("1b", "com.drunwick.c2"), Slot("1c", "com.drunwick.c3")}));
    Manager& m = Make("/ad/1.json", "/ad/back.json");
    ASSERT_TRUE(WaitReady(m));
    const auto main = m.Main_BannerTextures;
    // The back screen is shuffled at every build, so its textures are compared as a set, while the
    // main set keeps its order and is compared as a list.
    const std::set<std::shared_ptr<Texture>> back(m.Backscreen_BannerTextures.begin(), m.Backscreen_BannerTextures.end());
    // Take the files and the server away: a rebuild that read or downloaded anything would show.
    fs::remove_all(CacheDir());
    // The feeds are not needed again either: a rebuild works from the kept documents, so all three
    // rounds must become ready without a server.
    server->Stop();
    LogCapture log;
    for (int i = 0; i < 3; ++i) {
        m.ResetPromotions();
        ASSERT_TRUE(WaitReady(m));
        // Compares pointers, so a picture decoded a second time would fail here even with equal
        // pixels.
        EXPECT_EQ(m.Main_BannerTextures, main);
        EXPECT_EQ(std::set<std::shared_ptr<Texture>>(m.Backscreen_BannerTextures.begin(), m.Backscreen_BannerTextures.end()), back);
    }
    // A picture fetched or written again would have brought the folder back.
    EXPECT_FALSE(fs::exists(CacheDir()));
    EXPECT_FALSE(log.contains("Promotion image")) << "no download tried";
}

TEST_F(ImageCacheTest, ACachedFileIsReadWhenCachingIsOnAndReplacedWhenItIsOff) {
    ServeBanner("racer.png", kRed);
    fs::create_directories(CacheDir());
    // Planted under the name that this address and the timestamp 3 lead to. It is blue where the
    // server's picture is red, so the colour tells which was used.
    WriteAll(CacheDir() / "racer_3.png", Picture(8, 4, kBlue));
    Manager& on = Idle();
    auto image = Load(on, At("/banners/racer.png?3"));
    ASSERT_TRUE(image.texture);
    EXPECT_EQ(FirstPixel(image.texture), kBlue) << "the file, not the server";
    EXPECT_EQ(server->requests("/banners/racer.png"), 0u);

    // A new manager, because the first one has this picture in memory and would look at neither
    // the file nor the server.
    Manager& off = Idle();
    // Switches off reading from the files but not writing to them: the picture is downloaded
    // although a file is there, and that file is replaced.
    off.UseCaching = false;
    image = Load(off, At("/banners/racer.png?3"));
    ASSERT_TRUE(image.texture);
    EXPECT_EQ(FirstPixel(image.texture), kRed);
    EXPECT_EQ(server->requests("/banners/racer.png"), 1u);
    EXPECT_EQ(ReadAll(CacheDir() / "racer_3.png"), Banner("racer.png")) << "downloaded and rewritten";
    // An address without a query is timestamp 0.
    image = Load(off, At("/banners/racer.png"));
    EXPECT_TRUE(image.texture);
    EXPECT_TRUE(fs::exists(CacheDir() / "racer_0.png"));
}

// Follows one picture through the timestamps 5, 6 and 7. The number is part of the file name, so a
// new one finds no file and downloads; the file with the old number is left for the clean-up.
TEST_F(ImageCacheTest, ANewTimestampIsANewFileAndTheOldOneStays) {
    ServeBanner("racer.png", kRed);
    ServeBanner("other.png", kBlue);
    Manager& m = Idle();
    EXPECT_TRUE(Load(m, At("/banners/racer.png?5")).texture);
    EXPECT_TRUE(Load(m, At("/banners/racer.png?5")).texture);
    EXPECT_EQ(server->requests("/banners/racer.png"), 1u) << "known with this timestamp: a look-up";
    // Keeps the old texture alive. If it were freed, the new one could be given the same address
    // in memory, and the comparison of pointers further down would mean nothing.
    const auto at5 = m.CachedTextures.at(At("/banners/racer.png"));

    // This manager has nothing in memory, and the folder holds just the file for 5, so asking for
    // 6 has to go to the server.
    Manager& next = Idle();
    EXPECT_TRUE(Load(next, At("/banners/racer.png?6")).texture);
    EXPECT_EQ(server->requests("/banners/racer.png"), 2u);
    EXPECT_EQ(CacheFiles(), (std::set<std::string>{"racer_5.png", "racer_6.png"}));

    // Only the key's own timestamp counts: another image carrying 7 does not
    // make an old picture of this one current.
    EXPECT_TRUE(Load(m, At("/banners/other.png?7")).texture);
    // True means the manager has no picture for this key with this timestamp. It knows racer.png
    // with 5, so 5 needs nothing, 7 does, and so does a key it has not met.
    EXPECT_FALSE(m.NeedToDownload(At("/banners/racer.png"), 5));
    EXPECT_TRUE(m.NeedToDownload(At("/banners/racer.png"), 7));
    EXPECT_TRUE(m.NeedToDownload(At("/banners/unknown.png"), 5));
    const auto image = Load(m, At("/banners/racer.png?7"));
    EXPECT_NE(image.texture, at5);
    EXPECT_EQ(m.CachedURLs.at(At("/banners/racer.png")), 7);
    // One request for each timestamp: 5 and 7 by the first manager, 6 by the other.
    EXPECT_EQ(server->requests("/banners/racer.png"), 3u);
}

// The file name comes from the last segment and the timestamp, without the host or folder, so both
// addresses lead to "racer_3.png". The memory cache uses the whole address as its key and
// therefore holds two entries.
TEST_F(ImageCacheTest, TwoAddressesWithTheSameFileNameShareOneFile) {
    ServeBanner("racer.png", kRed);
    fs::create_directories(dir / "www" / "elsewhere");
    WriteAll(dir / "www" / "elsewhere" / "racer.png", Picture(8, 4, kBlue));
    Manager& m = Idle();
    const auto first = Load(m, At("/banners/racer.png?3"));
    const auto second = Load(m, At("/elsewhere/racer.png?3"));
    ASSERT_TRUE(first.texture && second.texture);
    EXPECT_EQ(server->requests("/elsewhere/racer.png"), 0u) << "the second reads the first one's file";
    EXPECT_EQ(FirstPixel(second.texture), kRed);
    EXPECT_EQ(CacheFiles(), std::set<std::string>{"racer_3.png"});
    EXPECT_EQ(m.CachedTextures.size(), 2u);
}

// ------------------------------------------------------- damaged files

TEST_F(ImageCacheTest, ADamagedCachedFileIsDeletedAndTheImageDownloadedOnceMore) {
    ServeBanner("racer.png", kRed);
    const std::string good = Picture(16, 8, kBlue);
    const std::string goodJpeg = Picture(16, 8, kBlue, true);
    // Each case breaks a different check. Cutting 14 bytes from the PNG removes its 12-byte end
    // chunk and 2 bytes of the chunk before; cutting 10 from the JPEG removes its 2-byte end
    // marker and some picture data. The two large pictures pass 4096 on one side each, and the
    // last file is 4194305 bytes, one over the limit.
    const struct {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"empty", "", "no image data"},
        {"not a picture", "<html>502 Bad Gateway</html>", "neither a PNG nor a JPEG"},
        {"a PNG cut short", good.substr(0, good.size() - 14), "broken PNG"},
        {"a JPEG cut short", goodJpeg.substr(0, goodJpeg.size() - 10), "broken JPEG"},
        {"a PNG too large", Picture(4097, 1, kBlue), "PNG of 4097x1 is larger than 4096x4096"},
        {"a JPEG too large", Picture(8, 4100, kBlue, true), "JPEG of 8x4100 is larger than 4096x4096"},
        {"a file too large to read", std::string((4 << 20) + 1, 'x'), "larger than 4194304 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(CacheDir());
        WriteAll(CacheDir() / "racer_3.png", c.bytes);
        // A fresh manager for each case, since one that had already loaded this address would
        // answer from memory and not open the file.
        Manager& m = Idle();
        LogCapture log;
        // The server counts over all cases, so the test compares with the count from before this
        // one.
        const size_t before = server->requests("/banners/racer.png");
        auto image = Load(m, At("/banners/racer.png?3"));
        // The first call only deletes the file and asks to be called again; it downloads nothing.
        // The second finds no file and takes the ordinary way through the server, so a bad file
        // costs one extra round and cannot lead to an endless one.
        EXPECT_TRUE(image.retry) << "the same position again";
        EXPECT_FALSE(image.texture);
        EXPECT_FALSE(fs::exists(CacheDir() / "racer_3.png")) << "deleted";
        EXPECT_TRUE(log.contains(c.says));
        EXPECT_EQ(log.count("refused"), 1);
        image = Load(m, At("/banners/racer.png?3"));
        EXPECT_FALSE(image.retry);
        ASSERT_TRUE(image.texture);
        EXPECT_EQ(FirstPixel(image.texture), kRed);
        EXPECT_EQ(server->requests("/banners/racer.png"), before + 1);
        EXPECT_EQ(ReadAll(CacheDir() / "racer_3.png"), Banner("racer.png"));
        engine->DestroyImmediate(m.gameObject());
    }

    // Inside a set: the position is done again and ends with the picture.
    Serve("/ad/1.json", Feed({Slot("1a", "com.drunwick.a1")}));
    Serve("/ad/back.json", Feed({Slot("1a", "com.drunwick.a1")}));
    fs::create_directories(CacheDir());
    // The first 40 bytes hold the 8-byte signature and the 25-byte header chunk, so the file
    // begins like a PNG and then breaks off.
    WriteAll(CacheDir() / "com.drunwick.a1_1.png", good.substr(0, 40));
    // The back feed has one game, so a limit of 1 keeps it from being reported as too small. Both
    // sets use the same picture and so the same damaged file.
    Manager& m = Make("/ad/1.json", "/ad/back.json", [](Manager& m) { m.Backscreen_AdLimit = 1; });
    ASSERT_TRUE(WaitReady(m));
    ASSERT_TRUE(m.GetAdTexture(1, false));
    EXPECT_EQ(FirstPixel(m.GetAdTexture(1, false)), BannerColour("com.drunwick.a1.png"));
    ASSERT_TRUE(m.GetAdTexture(1, true));
    EXPECT_EQ(ReadAll(CacheDir() / "com.drunwick.a1_1.png"), Banner("com.drunwick.a1.png"));
}

// Covers a picture the server does not have and one that arrives but cannot be decoded. Both are
// remembered under their key, so later builds do not ask the server again.
TEST_F(ImageCacheTest, AFailedOrUndecodableDownloadIsNotCachedAndNotTriedAgainByThisManager) {
    WriteAll(dir / "www" / "banners" / "page.png", "<html>not a picture</html>");
    WriteAll(dir / "www" / "banners" / "photo.jpg", Picture(32, 16, kRed, true));
    Manager& m = Idle();
    LogCapture log;
    for (const char* path : {"/banners/missing.png", "/banners/page.png"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(Load(m, At(std::string(path) + "?2")).texture);
        EXPECT_FALSE(Load(m, At(std::string(path) + "?2")).texture);
        EXPECT_EQ(server->requests(path), 1u) << "remembered as having no picture";
        // The key is entered although there is no picture to go with it.
        EXPECT_TRUE(m.CachedTextures.count(At(path)));
    }
    EXPECT_TRUE(log.contains("Promotion image not loaded from " + At("/banners/missing.png?2") + ": HTTP status 404"));
    EXPECT_TRUE(log.contains("Promotion image from " + At("/banners/page.png?2") + " refused: neither a PNG nor a JPEG"));
    const auto photo = Load(m, At("/banners/photo.jpg?2"));
    ASSERT_TRUE(photo.texture);
    // The width shows that the JPEG was decoded; its colours may differ slightly from those put
    // in.
    EXPECT_EQ(photo.texture->width, 32);
    EXPECT_EQ(CacheFiles(), std::set<std::string>{"photo_2.jpg"}) << "only what decodes is kept";
}

// ----------------------------------------------------------------- links

TEST_F(ImageCacheTest, LinksPlantedInTheCacheAreNeverFollowedNorRemoved) {
    ServeBanner("racer.png", kRed);
    fs::create_directories(CacheDir());
    // Outside the cache folder and blue. A picture in this colour, new content or a new time on
    // this file would mean that a link was followed.
    const fs::path secret = dir / "secret.png";
    WriteAll(secret, Picture(8, 4, kBlue));
    const auto secretTime = files::Clock::now() - 400h;
    SetModified(secret, secretTime);
    // The first link has the very name the load below will look for; the second has a name of the
    // cache's form that nobody asks for, so only the clean-up meets it.
    fs::create_symlink(secret, CacheDir() / "racer_3.png");
    fs::create_symlink(secret, CacheDir() / "old_1.png");
    const auto now = files::Clock::now();
    // Sets the clock 60 days ahead. The link made just now then counts as 60 days old, and the
    // other, dated 90 days back, as 150. Both are past the limit of 30 days, so age is not what
    // keeps them.
    files::SetClock([now] { return now + 24h * 60; });
    SetModified(CacheDir() / "old_1.png", now - 24h * 90);

    Manager& m = Idle();
    LogCapture log;
    const auto image = Load(m, At("/banners/racer.png?3"));
    ASSERT_TRUE(image.texture);
    EXPECT_EQ(FirstPixel(image.texture), kRed) << "downloaded, not read through the link";
    // The picture is shown but not stored: writing to this name would have to go through the link
    // or replace it.
    EXPECT_TRUE(log.contains("not cached: racer_3.png is not a regular file"));
    m.CleanOldCacheData();
    for (const char* link : {"racer_3.png", "old_1.png"}) EXPECT_TRUE(fs::is_symlink(CacheDir() / link)) << link;
    EXPECT_EQ(ReadAll(secret), Picture(8, 4, kBlue));
    // The time is compared as well as the content, because reading a cached file renews its time.
    // A second of tolerance allows for rounding.
    EXPECT_LT(std::chrono::abs(Modified(secret) - secretTime), 1s) << "not touched through the link";

    // A link in place of the cache folder itself: nothing is cached through it.
    engine->DestroyImmediate(m.gameObject());
    // Removes the two links with the folder but not the file they point to, as remove_all does not
    // follow links.
    fs::remove_all(CacheDir());
    fs::create_directory(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", CacheDir());
    Manager& other = Idle();
    LogCapture log2;
    EXPECT_TRUE(Load(other, At("/banners/racer.png?3")).texture) << "still shown, from memory";
    EXPECT_TRUE(log2.contains("Promotion images are kept in memory only"));
    other.CleanOldCacheData();
    // Covers both the load and the clean-up, which had the same folder link to go through.
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
}

// --------------------------------------------------------------- clean-up

TEST_F(ImageCacheTest, TheCleanUpTakesOnlyTheCachesOwnFilesOf30DaysOnceBothSetsAreFirstReady) {
    // A fixed time in whole seconds, so ages come out exact and the time set on reading can be
    // compared for equality.
    const auto now = files::Clock::time_point(std::chrono::seconds(1'700'000'000));
    files::SetClock([now] { return now; });
    const auto days = [](int d) { return std::chrono::hours(24 * d); };
    // A folder with a name like that of a cached file; it must stay whatever its age.
    fs::create_directories(CacheDir() / "keep_1.d");
    const std::string png = Picture(8, 4, kBlue);
    const struct {
        const char* name;
        files::Clock::duration age;
        bool stays;
    } files[] = {
        {"old_1.png", days(30) + 1s, false},
        {"exactly_1.png", days(30), false},
        {"young_1.png", days(29), true},
        {"fresh_2.jpg", 0s, true},
        {".old_1.png.part-0123abcd", days(31), false},
        {"notes.txt", days(100), true},
        {"keep_1.d", days(100), true},
        // Read from the cache this run: its age starts again.
        {"com.drunwick.a1_1.png", days(60), true},
    };
    for (const auto& f : files) {
        if (std::string(f.name) != "keep_1.d") WriteAll(CacheDir() / f.name, png);
        // Comes after the writing, which would set the time to the present again.
        SetModified(CacheDir() / f.name, now - f.age);
    }
    // Beside the cache folder, even with the cache's naming, nothing is touched.
    WriteAll(dir / "data" / "ancient_1.png", png);
    SetModified(dir / "data" / "ancient_1.png", now - days(400));

    Serve("/ad/1.json", Feed({Slot("1a", "com.drunwick.a1")}));
    Serve("/ad/back.json", Feed({Slot("1a", "com.drunwick.a1")}));
    // The back screen's feed comes slowly: the main set is ready well before it.
    server->Misbehave("/ad/back.json", *ParseMisbehaviour("trickle:3", nullptr));
    // The longer time-out lets the slow feed arrive in the end; with a failed feed the set would
    // not become ready and the clean-up would not run.
    Manager& m = Make("/ad/1.json", "/ad/back.json", [](Manager& m) {
        m.Backscreen_AdLimit = 1;
        m.feedTimeout = 10;
    });
    // Stops at the moment when one set is ready and the other is not, to show that the clean-up
    // has not begun.
    ASSERT_TRUE(WaitReady(m, true, false));
    EXPECT_FALSE(m.Backscreen_IASReady);
    EXPECT_FALSE(m.CacheCleanedThisSession);
    EXPECT_TRUE(fs::exists(CacheDir() / "old_1.png")) << "not while a set is still building";
    ASSERT_TRUE(WaitReady(m, true, true, 10));
    EXPECT_TRUE(m.CacheCleanedThisSession);
    EXPECT_EQ(server->requests("/banners/com.drunwick.a1.png"), 0u) << "read from the cache";
    for (const auto& f : files) EXPECT_EQ(fs::exists(CacheDir() / f.name), f.stays) << f.name;
    // This file was 60 days old. Reading it for the main set gave it the present time, so the
    // clean-up that followed found it new; cleaning up before the sets were built would have
    // deleted a picture in use.
    EXPECT_EQ(Modified(CacheDir() / "com.drunwick.a1_1.png"), now) << "touched as it was read";
    EXPECT_TRUE(fs::exists(dir / "data" / "ancient_1.png"));
    EXPECT_TRUE(fs::exists(dir / "prefs.db"));

    // Once per manager: rebuilds leave a file that ages meanwhile.
    WriteAll(CacheDir() / "later_1.png", png);
    // At 45 days a second clean-up would take this file, so finding it after the rebuild shows
    // that there was none.
    SetModified(CacheDir() / "later_1.png", now - days(45));
    server->Behave("/ad/back.json");
    m.ResetPromotions();
    ASSERT_TRUE(WaitReady(m));
    EXPECT_TRUE(fs::exists(CacheDir() / "later_1.png"));
}

TEST_F(ImageCacheTest, WithoutADataDirectoryPicturesStayInMemory) {
    // Cleared before the manager is made, so it has no place for a cache folder from the start.
    engine->dataDir.clear();
    ServeBanner("racer.png", kRed);
    const auto before = Tree(dir);
    LogCapture log;
    Manager& m = Idle();
    EXPECT_TRUE(Load(m, At("/banners/racer.png?3")).texture);
    // Answered from memory; the request count below stays at 1 though no file was written.
    EXPECT_TRUE(Load(m, At("/banners/racer.png?3")).texture);
    EXPECT_EQ(server->requests("/banners/racer.png"), 1u);
    // Two loads have passed by now, so the line is written once and not for each picture.
    EXPECT_EQ(log.count("Promotion images are kept in memory only: there is no data directory"), 1);
    // Without a folder there is nothing to go through, yet the flag is set, so the clean-up counts
    // as done for this manager.
    m.CleanOldCacheData();
    EXPECT_TRUE(m.CacheCleanedThisSession);
    EXPECT_EQ(Tree(dir), before);
}
