/*
 * Keeps the process-wide quality level, graphics tier and renderer name, and serves each level's
 * settings from a constant table. The setters clamp what they store, so readers can use it
 * unchecked.
 */
#include "platform/media/QualitySettings.h"

#include <algorithm>

namespace cv {

namespace {
// Columns follow the order of Level's members. Only rows with ShadowPath::Map fill in the shadow
// map's size, distance and filter.
const QualitySettings::Level kLevels[QualitySettings::kLevelCount] = {
    {"Very Low", 0.4f, 0.25f, false, ShadowPath::None, 0, 0, 0, 0},
    {"Low", 0.55f, 0.4f, false, ShadowPath::Blob, 0, 0, 0, 0},
    {"Medium", 0.7f, 0.6f, true, ShadowPath::Blob, 0, 0, 0, 0},
    {"High", 0.85f, 0.8f, true, ShadowPath::Map, 1024, 60, 1, 2},
    {"Very High", 1.0f, 1.0f, true, ShadowPath::Map, 2048, 80, 2, 4},
    {"Ultra", 1.0f, 1.0f, true, ShadowPath::Map, 2048, 100, 3, 8},
};
int gLevel = 3;
int gDetectedTier = 1;
int gTierOverride = -1;
std::string gRenderer = "null";
}  // namespace

int QualitySettings::GetQualityLevel() { return gLevel; }
// This clamp is what keeps the unchecked lookup in current() inside the table: 9 becomes 5.
void QualitySettings::SetQualityLevel(int level, bool) { gLevel = std::clamp(level, 0, kLevelCount - 1); }
const QualitySettings::Level& QualitySettings::current() { return kLevels[gLevel]; }
const QualitySettings::Level& QualitySettings::level(int i) { return kLevels[std::clamp(i, 0, kLevelCount - 1)]; }
std::string QualitySettings::names(int i) { return level(i).name; }

int Graphics::activeTier() { return gTierOverride >= 0 ? gTierOverride : gDetectedTier; }
void Graphics::SetDetectedTier(int t) { gDetectedTier = std::clamp(t, 0, 2); }
// Every negative value is stored as -1, which lets the detected tier through again.
void Graphics::SetTierOverride(int t) { gTierOverride = t < 0 ? -1 : std::clamp(t, 0, 2); }
std::string Graphics::rendererName() { return gRenderer; }
void Graphics::SetRendererName(const std::string& n) { gRenderer = n; }

}  // namespace cv
