// The promotion manager's image loader and its two caches: textures in
// memory for the manager's life, and the image files in their own folder of
// the data directory across runs, kept fresh by the timestamp in each
// image's address and cleaned out after 30 days without use.
#include "promo/IAS_ImageCache.h"

#include <cstdio>
#include <vector>

#include "platform/core/Application.h"
#include "platform/core/Background.h"
#include "platform/core/Log.h"
#include "platform/files/DataFolder.h"
#include "platform/media/Texture.h"
#include "platform/net/Http.h"
#include "promo/IAS_Manager.h"

using namespace cv;

namespace promo {

namespace {

// Room for the timestamp and "_" below the plain-name limit.
constexpr size_t kMaxOrdinaryName = 120;

// Plain ASCII tests: unlike the <cctype> functions they don't depend on the locale and are well
// defined for negative char values.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A signed 32-bit decimal, blanks around it and a sign allowed.
bool parseInt32(std::string_view s, int32_t& out) {
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    bool negative = false;
    // The sign comes off once, after the outer blanks, so "- 5" and "+-5" fail at the digit test
    // below.
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    int64_t v = 0;
    for (char c : s) {
        if (!digit(c)) return false;
        v = v * 10 + (c - '0');
        // Lets 2147483648 itself through, because with a minus sign it is the valid INT32_MIN.
        // Stopping here also keeps v from overflowing on a long run of digits.
        if (v > int64_t{2147483648}) return false;
    }
    if (negative) v = -v;
    // Without a minus sign, 2147483648 is refused here.
    if (v > INT32_MAX || v < INT32_MIN) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// The digits after the last "_" of a file name's body: a 32-bit number with
// a name before it.
bool endsInTimestamp(std::string_view body) {
    // The last "_" counts, so "big_icon_17" is judged by "17". A name that starts with its only
    // "_", such as "_17", has nothing before the number and fails.
    const size_t u = body.rfind('_');
    if (u == std::string_view::npos || u == 0) return false;
    int32_t ignored = 0;
    const std::string_view digits = body.substr(u + 1);
    // parseInt32 would accept a leading blank or plus, but std::to_string writes neither. A minus
    // stays allowed, since a timestamp may be negative: "icon_-5" passes.
    if (digits.empty() || space(digits.front()) || digits.front() == '+') return false;
    return parseInt32(digits, ignored);
}

std::string hashName(std::string_view text) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a: the same name on every build and platform
    // Going through unsigned char matters: where char is signed, a byte above 127 would be
    // sign-extended before the XOR and give another name. The multiplication wraps modulo 2^64 as
    // FNV-1a expects.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    // Sixteen hex digits and the terminator; with "img-" in front the name is 20 characters long.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    return std::string("img-") + hex;
}

bool plainExtension(std::string_view ext) {
    // A dot and one to eight letters or digits: ".png" passes, a lone "." does not.
    if (ext.size() < 2 || ext.size() > 9 || ext.front() != '.') return false;
    for (char c : ext.substr(1))
        if (!alnum(c)) return false;
    return true;
}

const char* setTag(bool isBackscreen) { return isBackscreen ? "(Backscreen)" : "(Main)"; }

// What the background work of one image brings back.
struct ImageWork {
    std::shared_ptr<Texture> texture;
    std::string error;       // why there is no texture
    bool stored = false;     // a download written to its file
    std::string storeError;  // why it was not
    std::string touchError;  // a cache read whose time could not be set
};

}  // namespace

// "a/b.png?17?x" gives key "a/b.png" and timestamp 17, while "a/b.png?v=3" gives the same key and
// 0 because "v=3" is not a number. Leaving the number out of the key is what lets NeedToDownload
// notice a newer version of the same image.
ImageAddress SplitImageURL(std::string_view imageURL) {
    ImageAddress a;
    const size_t q = imageURL.find('?');
    a.key = std::string(imageURL.substr(0, q));
    if (q != std::string_view::npos) {
        const std::string_view rest = imageURL.substr(q + 1);
        if (!parseInt32(rest.substr(0, rest.find('?')), a.timestamp)) a.timestamp = 0;
    }
    return a;
}

// Key "ads/icon.png" with timestamp 17 gives "icon", ".png" and "icon_17.png". A new timestamp
// therefore means a new file, and the old one stays until CleanOldCacheData finds it too old.
CacheFileName CacheFileNameFor(std::string_view key, int32_t timestamp) {
    const size_t slash = key.rfind('/');
    const std::string_view segment = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const size_t dot = segment.rfind('.');
    // A dot in first place does not start an extension: ".png" is all stem, and its leading dot
    // then sends it to the hashed name.
    const bool hasExtension = dot != std::string_view::npos && dot > 0;
    const std::string_view stem = hasExtension ? segment.substr(0, dot) : segment;
    const std::string_view ext = hasExtension ? segment.substr(dot) : std::string_view();
    const std::string stamp = "_" + std::to_string(timestamp);

    CacheFileName n;
    n.Filename = std::string(stem);
    n.Filetype = std::string(ext);
    n.FullFilename = n.Filename + stamp + n.Filetype;
    // An empty stem comes from a key ending in "/". The IsCacheFileName test ties this function to
    // the clean-up: a name it did not recognise would be written and then never removed.
    if (!stem.empty() && n.FullFilename.size() <= kMaxOrdinaryName && files::IsPlainFileName(n.FullFilename) &&
        IsCacheFileName(n.FullFilename))
        return n;
    n.renamed = true;
    // The whole segment is hashed, extension included, so names that differ just in an extension
    // dropped below still get different files.
    n.Filename = hashName(segment);
    n.Filetype = plainExtension(ext) ? std::string(ext) : std::string();
    n.FullFilename = n.Filename + stamp + n.Filetype;
    return n;
}

// The full name is tried first for files without an extension, such as "icon_17"; then the part
// before the last dot, which turns "icon_17.png" into "icon_17". Loosening this widens what
// CleanOldCacheData may delete.
bool IsCacheFileName(std::string_view name) {
    if (!files::IsPlainFileName(name)) return false;
    if (endsInTimestamp(name)) return true;
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && endsInTimestamp(name.substr(0, dot));
}

// ------------------------------------------------------------- the maps

bool IAS_Manager::NeedToDownload(const std::string& URL, int32_t TimeStamp) {
    const auto it = CachedURLs.find(URL);
    if (it == CachedURLs.end()) {
        DebugLog("We need to download " + URL + " because we haven't cached it yet!");
        return true;
    }
    // The key's own timestamp decides; another image that happens to carry
    // this number says nothing about this one.
    if (it->second != TimeStamp) {
        // Any difference counts, not just a higher number, so a feed that goes back to an older
        // timestamp also causes a new load.
        DebugLog("We need to re-download " + URL + " because it's out of date!");
        return true;
    }
    DebugLog("Don't need to re-download " + URL + " because we have it stored in a list and the timestamp is up to date!");
    return false;
}

// Both maps change together because LoadBannerImage takes the texture from one as soon as the
// other says the key is current. The texture may be null, which records a failed load. A replaced
// texture lives on for as long as someone else still shares it.
void IAS_Manager::SetCachedTexture(const std::string& URL, int32_t TimeStamp, std::shared_ptr<Texture> DLTexture) {
    CachedTextures[URL] = std::move(DLTexture);
    CachedURLs[URL] = TimeStamp;
}

std::shared_ptr<files::DataFolder> IAS_Manager::imageCache() {
    if (imageCacheOpened_) return imageCache_;
    // Set before the attempt, so a missing directory or a failed open is reported once and not
    // tried again. From then on callers get null and work in memory only.
    imageCacheOpened_ = true;
    const std::string dataPath = Application::persistentDataPath();
    if (dataPath.empty()) {
        Log::Info("Promotion images are kept in memory only: there is no data directory", gameObject());
        return nullptr;
    }
    std::string why;
    imageCache_ = files::DataFolder::Open(dataPath, kImageCacheFolder, &why);
    if (!imageCache_) Log::Warning("Promotion images are kept in memory only: " + why, gameObject());
    return imageCache_;
}

// ------------------------------------------------------------ the loader

Task IAS_Manager::LoadBannerImage(std::string imageURL, bool isBackscreen, BannerImage& out) {
    // Looks in memory first, then in the cache folder, then on the network, and records the
    // outcome in the maps. The address is taken by value because it must survive the suspensions;
    // out is a reference, so the caller has to keep it alive until the task ends.
    out = BannerImage{};
    const ImageAddress address = SplitImageURL(imageURL);
    const std::string& key = address.key;
    const int32_t timestamp = address.timestamp;
    if (!NeedToDownload(key, timestamp)) {
        // May be null: an earlier attempt for this key and timestamp failed and is not repeated.
        out.texture = CachedTextures[key];
        co_return;
    }

    const std::string tag = setTag(isBackscreen);
    DebugLog((isBackscreen ? "Re-downloading (backscreen) " : "Re-downloading (main) ") + key);
    const CacheFileName name = CacheFileNameFor(key, timestamp);
    // Without a folder this is null, which makes both FileExists and the later store false.
    const std::shared_ptr<files::DataFolder> folder = imageCache();
    const std::string file = name.FullFilename;
    const std::string LocalName = folder ? folder->path() + "/" + file : std::string();
    bool NeedToRewrite = false;
    const bool FileExists = folder && folder->IsFile(file);
    for (const std::string& line : {"Filename: " + name.Filename, "Filetype: " + name.Filetype,
                                    "FullFilename: " + name.FullFilename, "LocalName: " + LocalName}) {
        if (isBackscreen) Log::Info(line, gameObject());
        else DebugLog(line);
    }
    if (name.renamed)
        Log::Info("Promotion image " + key + " is cached as " + file + ": its own name is not a plain file name", gameObject());

    std::shared_ptr<Texture> texture;
    bool download = true;
    // UseCaching governs reading alone; a download is still written when there is a folder.
    if (FileExists && UseCaching) {
        DebugLog(isBackscreen ? "A local file was found and caching is enabled!"
                              : "A local file was found and caching is enabled! (Main)");
        // The work gets its own copies of the folder pointer and the name and reports through
        // ImageWork, so it touches no member of the manager while running in the background.
        auto job = RunInBackground([folder, file] {
            ImageWork w;
            std::string bytes;
            if (!folder->Read(file, kImageMaxBytes, bytes, &w.error)) return w;
            w.texture = DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kBannerLimits, &w.error);
            // Read and kept: its age starts again, so the clean-up keeps it.
            if (w.texture) folder->SetModified(file, files::Now(), &w.touchError);
            return w;
        });
        co_await Await(job);
        ImageWork* w = job->result();
        // A missing result is handled like a refused file, with a general reason in place of the
        // work's own.
        if (w && w->texture) {
            DebugLog("IAS Image " + tag + " SettingLastWriteTime!");
            if (!w->touchError.empty())
                DebugLog("IAS Image " + tag + " File IO Exception with set last write time: " + w->touchError);
            texture = std::move(w->texture);
            download = false;
        } else {
            const std::string why = w ? w->error : std::string("the file could not be read");
            DebugLog("IAS Image " + tag + " Error: " + why);
            DebugLog("IAS Image " + tag + " is corrupt and will be deleted!");
            std::string removeError;
            if (folder->Remove(file, &removeError)) {
                Log::Warning("Promotion image file " + LocalName + " refused (" + why +
                                 "); it is deleted and the image downloaded again",
                             gameObject());
                // The same position again: it finds no file and downloads.
                out.retry = true;
                // Leaves without calling SetCachedTexture. Had the key been recorded, the repeated
                // call would stop at NeedToDownload and return a null texture instead of
                // downloading.
                co_return;
            }
            // Asking again would find the same file; download now instead.
            Log::Warning("Promotion image file " + LocalName + " refused (" + why + ") and not deleted (" + removeError +
                             "); the image is downloaded without it",
                         gameObject());
        }
    }

    // Reached when there is no file, when caching is off, or when a refused file could not be
    // deleted.
    if (download) {
        DebugLog(isBackscreen ? "Re-downloading banner from URL: " + imageURL
                              : "Re-downloading (main) banner from URL: " + imageURL);
        NeedToRewrite = true;
        // Asks for the full address, timestamp included, although both caches go by the key. The
        // size cap is this cache's own 4 MiB, the same one that applies when a file is read back;
        // the other limits are the general ones for images.
        auto dl = net::HttpGet(imageURL, {net::kImageLimits.connectTimeout, net::kImageLimits.totalTimeout, kImageMaxBytes,
                                          net::kImageLimits.maxRedirects});
        co_await Await(dl);
        if (!dl->ok()) {
            // Nothing is written; the position has no picture for this manager's life.
            DebugLog("IAS Image " + tag + " Error: " + dl->error());
            Log::Warning("Promotion image not loaded from " + imageURL + ": " + dl->error(), gameObject());
        } else {
            const bool store = NeedToRewrite && folder;
            // Only a picture that decodes is kept: a damaged download would
            // otherwise be read, refused and fetched again on every run.
            auto job = RunInBackground([folder, file, store, bytes = dl->bytes()] {
                ImageWork w;
                w.texture = DecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kBannerLimits, &w.error);
                // Decoding comes first and decides whether anything is written. A failed write
                // leaves the texture in place.
                if (w.texture && store) w.stored = folder->Write(file, bytes, &w.storeError);
                return w;
            });
            // The job holds its own copy of the bytes, so the finished download can be let go
            // before the wait.
            dl.reset();
            co_await Await(job);
            ImageWork* w = job->result();
            if (w && w->texture) {
                if (store) DebugLog("IAS Image " + tag + " WritingAllBytes!");
                // Costs no more than the file: the picture is still used now, and a later run has
                // to download it again.
                if (store && !w->stored)
                    Log::Warning("Promotion image " + LocalName + " not cached: " + w->storeError, gameObject());
                texture = std::move(w->texture);
            } else {
                const std::string why = w ? w->error : std::string("it could not be decoded");
                DebugLog("IAS Image " + tag + " Error: " + why);
                Log::Warning("Promotion image from " + imageURL + " refused: " + why, gameObject());
            }
        }
    }

    if (texture) texture->name = key;
    // Failures get here too, with a null texture, and that entry is what stops further attempts
    // for this timestamp. The pointer is copied here, since the next line moves it away.
    SetCachedTexture(key, timestamp, texture);
    out.texture = std::move(texture);
}

// ----------------------------------------------------------- clean-up

void IAS_Manager::CleanOldCacheData() {
    // Set before the first early return, so a clean-up that finds no folder or fails midway still
    // counts as done.
    CacheCleanedThisSession = true;
    DebugLog("Cleaning old cache data!");
    if (Application::persistentDataPath().empty()) {
        DebugLog("Application data path was null or empty!");
        return;
    }
    const std::shared_ptr<files::DataFolder> folder = imageCache();
    if (!folder) return;
    std::vector<files::Entry> entries;
    std::string why;
    if (!folder->List(entries, &why)) {
        Log::Warning("Promotion image cache not cleaned: " + why, gameObject());
        return;
    }
    size_t regular = 0;
    // Adds 1 for each regular file, so a folder holding just links or subfolders is treated as
    // empty.
    for (const files::Entry& e : entries) regular += e.kind == files::EntryKind::File;
    if (regular == 0) {
        DebugLog("No files found in data directory! (Probably a clean install)");
        return;
    }
    // Taken once, so each file is measured against the same moment.
    const files::Clock::time_point now = files::Now();
    for (const files::Entry& e : entries) {
        // Only what the cache itself writes: its files, and what a crash left
        // of a write. Links, folders and strangers stay.
        if (e.kind != files::EntryKind::File) continue;
        // For a leftover of an unfinished write this yields the name the write was meant for, and
        // that name has to pass the same test as a finished file.
        const std::optional<std::string> partial = files::PartialWriteOf(e.name);
        if (!IsCacheFileName(e.name) && !(partial && IsCacheFileName(*partial))) continue;
        // The limit is 720 hours: a file last modified 719 hours ago stays, one at exactly 720
        // goes. A successful cache read in LoadBannerImage moves this time forward, so the age
        // counts from last use.
        if (e.modified + kImageCacheMaxAge > now) continue;
        // The first failed removal ends the pass. Files already removed stay gone, and the rest
        // wait for another clean-up.
        if (!folder->Remove(e.name, &why)) {
            Log::Warning("Promotion image cache clean-up stopped: " + why, gameObject());
            return;
        }
    }
}

}  // namespace promo
