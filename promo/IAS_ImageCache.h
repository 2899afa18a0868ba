#pragma once
// The promotion banners' cache: how an image address becomes a key, a
// timestamp and a file name. The loader itself is part of IAS_Manager
// (LoadBannerImage, CleanOldCacheData, NeedToDownload, SetCachedTexture).
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/media/ImageCodec.h"

namespace promo {

// The cache's own folder in the data directory: its clean-up can reach
// nothing else.
inline constexpr const char* kImageCacheFolder = "promo-cache";
// Files neither written nor read for this long go at the clean-up.
inline constexpr std::chrono::hours kImageCacheMaxAge{720};
// What a banner may be: what a download may bring, and its picture size.
inline constexpr size_t kImageMaxBytes = size_t{4} << 20;
inline constexpr cv::ImageLimits kBannerLimits{4096, 4096};

// An image address split at its "?"s: the key is everything before the
// first one; the timestamp is the text between the first and the second read
// as a signed 32-bit decimal number, 0 when there is none or it is not one.
struct ImageAddress {
    std::string key;
    int32_t timestamp = 0;
};
ImageAddress SplitImageURL(std::string_view imageURL);

// The file of one key and timestamp: Filename (the last segment of the key
// without its extension), Filetype (the extension with its dot, or empty)
// and FullFilename = Filename + "_" + timestamp + Filetype. A segment that
// would not make a plain file name (separators, "..", "%", control
// characters, a leading dot or dash, too long...) is outside input trying
// something: it gets "img-" and a hash of the segment instead, keeping its
// extension only if that is letters and digits.
struct CacheFileName {
    std::string Filename;
    std::string Filetype;
    std::string FullFilename;
    bool renamed = false;  // the segment's own name was not usable
};
CacheFileName CacheFileNameFor(std::string_view key, int32_t timestamp);

// A name the cache writes: every FullFilename above has this form, and the
// clean-up deletes nothing else.
bool IsCacheFileName(std::string_view name);

}  // namespace promo
