// Writes the sample promotion folder (data/promo): both feeds and the
// banners. The output is committed; run it again after changing the table.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/media/ImageCodec.h"
#include "tools/promo-server/SampleFeed.h"

namespace fs = std::filesystem;

// Draws and writes the whole sample folder in one pass: directories first, then the JSON
// documents, the game banners and last the house adverts. All content comes from the functions of
// SampleFeed.h; here it is only encoded and put in its place. The first failure ends the run with
// code 1 and leaves the files already written, while a wrong option ends it with 2 before anything
// is touched.
int main(int argc, char** argv) {
    fs::path dir = "data/promo";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out-dir" && i + 1 < argc) dir = argv[++i];
        else {
            std::fprintf(stderr, "usage: corvadine-promo-samplegen [--out-dir DIR]\n");
            return 2;
        }
    }
    // Taking an error code keeps create_directories from throwing. A folder that could not be made
    // shows up below, when a file in it cannot be written.
    std::error_code ec;
    fs::create_directories(dir / "ad", ec);
    fs::create_directories(dir / "banners", ec);
    fs::create_directories(dir / "ads", ec);
    // The file paths already carry their ad/ or ads/ folder, so they are joined to dir alone.
    const struct { const char* file; nlohmann::json feed; } feeds[] = {
        {promoserver::kMainFeedPath, promoserver::MainFeed()},
        {promoserver::kBackscreenFeedPath, promoserver::BackscreenFeed()},
        {promoserver::kAdDocumentPath, promoserver::AdDocument()},
    };
    for (auto& f : feeds) {
        std::ofstream out(dir / f.file);
        out << f.feed.dump(1) << "\n";
        // A stream that failed to open stays failed through the write, so this one test also
        // catches a missing folder.
        if (!out) {
            std::fprintf(stderr, "corvadine-promo-samplegen: cannot write %s\n", (dir / f.file).c_str());
            return 1;
        }
    }
    for (const auto& g : promoserver::SampleGames()) {
        const fs::path file = dir / "banners" / g.banner;
        const auto px = promoserver::BannerPixels(g);
        std::string bytes, why;
        // The name in the table picks the format, so the bytes agree with the file's extension.
        // Both encoders must be given the size the pixels were drawn at.
        const bool encoded =
            promoserver::IsJpegBanner(g)
                ? cv::EncodeJpeg(promoserver::kBannerWidth, promoserver::kBannerHeight, px.data(), promoserver::kBannerJpegQuality, bytes, &why)
                : cv::EncodePng(promoserver::kBannerWidth, promoserver::kBannerHeight, px.data(), bytes, &why);
        std::ofstream out(file, std::ios::binary);
        out << bytes;
        if (!encoded || !out) {
            // A failed encode is reported with the encoder's own reason; a failed write has none
            // in why, so the file is named instead.
            std::fprintf(stderr, "corvadine-promo-samplegen: %s\n", encoded ? ("cannot write " + file.string()).c_str() : why.c_str());
            return 1;
        }
    }
    for (const promoserver::SampleGame* g : promoserver::AdvertisedGames()) {
        // Each picture carries its own width and height, since the two kinds differ and WritePng
        // has to be told the size of the pixels.
        const struct { std::string file; int w, h; std::vector<uint8_t> px; } pictures[] = {
            {promoserver::InterstitialFile(*g), promoserver::kInterstitialWidth, promoserver::kInterstitialHeight,
             promoserver::InterstitialPixels(*g)},
            {promoserver::AdBannerFile(*g), promoserver::kAdBannerWidth, promoserver::kAdBannerHeight, promoserver::AdBannerPixels(*g)},
        };
        for (auto& p : pictures) {
            std::string why;
            if (!cv::WritePng((dir / "ads" / p.file).string(), p.w, p.h, p.px.data(), &why)) {
                std::fprintf(stderr, "corvadine-promo-samplegen: %s\n", why.c_str());
                return 1;
            }
        }
    }
    std::printf("%s: 2 feeds, %zu banners, an ad document with %zu adverts of each kind\n", dir.c_str(),
                promoserver::SampleGames().size(), promoserver::AdvertisedGames().size());
    return 0;
}
