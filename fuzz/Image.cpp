// Pictures from outside: whatever the bytes, the decoder refuses them with
// the reason, or gives a whole RGBA picture within the limits.
#include <string>

#include "fuzz/FuzzTarget.h"
#include "platform/media/ImageCodec.h"

CORVADINE_FUZZ_TARGET(image) {
    // Smaller than the banners' 4096 so that the fuzzer spends its time in
    // the decoders, not in filling large pictures; the check is the same.
    const cv::ImageLimits limits{512, 256};
    std::string error;
    const auto texture = cv::DecodeImage(data, size, limits, &error);
    if (!texture) {
        if (error.empty()) fuzz::Fail("a picture was refused without its reason");
        return 0;
    }
    if (texture->width < 1 || texture->height < 1 || texture->width > limits.maxWidth || texture->height > limits.maxHeight)
        fuzz::Fail("a picture outside the limits was decoded");
    if (texture->pixels.size() != static_cast<size_t>(texture->width) * static_cast<size_t>(texture->height) * 4)
        fuzz::Fail("a decoded picture does not hold width x height pixels");
    if (cv::SniffImageFormat(data, size) == cv::ImageFormat::Unknown) fuzz::Fail("bytes of no known format were decoded");
    return 0;
}
