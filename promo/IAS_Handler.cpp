/*
 * Keeps one button's picture in step with the builds of its promotion set by polling. Update loads
 * a missing picture, then compares the set's current build with the last one handled and, if it is
 * new, marks the picture stale for the next frame. All access to the manager goes through its
 * Instance, looked up on each call, so a missing manager just reads as a set that is not ready.
 */
#include "promo/IAS_Handler.h"

#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/media/UrlOpener.h"
#include "promo/IAS_Manager.h"

using namespace cv;

namespace promo {

IAS_Manager* IAS_Handler::manager() const { return IAS_Manager::Instance.get(); }

bool IAS_Handler::setReady() const {
    const IAS_Manager* m = manager();
    return m && (backscreen_ad ? m->Backscreen_IASReady : m->Main_IASReady);
}

IAS_Handler::Build IAS_Handler::currentBuild() const {
    Build b;
    if (IAS_Manager* m = manager()) {
        b.manager = m;
        b.lastUpdated = backscreen_ad ? m->BackscreenLastUpdated : m->MainLastUpdated;
        b.builds = backscreen_ad ? m->backscreenBuilds() : m->mainBuilds();
    }
    return b;
}

void IAS_Handler::Awake() {
    TextureIas = GetComponent<RawImage>();
    if (!TextureIas) {
        Log::Warning("Promotion button without a raw image: it shows nothing", gameObject());
        return;
    }
    if (!textureSet) TextureIas->color = Color{1, 1, 1, 0};
}

void IAS_Handler::OnEnable() { LoadTexture(); }

void IAS_Handler::Update() {
    if (!textureSet && !(failed_ && failedFor_ == currentBuild())) LoadTexture();
    const Build now = currentBuild();
    // A rebuild stamped with the same game time as the last refresh must still count, hence >=.
    // With both at 12.0, the raised build count makes now differ from refreshedFor_.
    if (now.lastUpdated >= LastUpdated && !(refreshed_ && now == refreshedFor_)) {
        LastUpdated = Time::time();
        textureSet = false;
        refreshed_ = true;
        refreshedFor_ = now;
    }
}

void IAS_Handler::LoadTexture() {
    if (textureSet || !setReady() || !TextureIas) return;
    // setReady() has already established that the manager is not null.
    IAS_Manager* m = manager();
    if (!m->GetAdTexture(bannerID, backscreen_ad)) {
        // Outside the set, or a position without a picture: keep the look.
        failed_ = true;
        // Update stays quiet while this build is current; the next build compares unequal and the
        // look-up is tried again.
        failedFor_ = currentBuild();
        return;
    }
    TextureIas->texture = m->GetAdTexture(bannerID, backscreen_ad);
    textureSet = true;
    TextureIas->color = Color::White();
}

void IAS_Handler::FncBtnPress() {
    Log::Info(name() + ": I am clicked.", gameObject());
    if (!setReady()) return;
    const std::string url = manager()->GetAdURL(bannerID, backscreen_ad);
    // The address is the feed's: the opener takes web addresses only.
    if (!url.empty()) Url::Open(url);
}

REGISTER_COMPONENT(IAS_Handler, FIELDS(bannerID, backscreen_ad, textureSet, LastUpdated, TextureIas),
                   OPERATIONS(LoadTexture, FncBtnPress));

}  // namespace promo
