#pragma once
// The one seam between the menus and the parts of the game that may not be
// there: the ad manager, the loading-advert panel, the promotion manager, the
// consent question and the mission manager.
//
// Direction: shell owns the roles below and asks them; the other side
// implements a role and takes its seat while it is live. promo/ sees shell
// only through this header and SavedKeys.h; gameplay/ may use shell freely;
// shell never includes promo/ or gameplay/.
//
// A seat follows its provider's life: once the provider is destroyed (or its
// scene unloaded) the seat reads empty, so no provider has to remember to
// leave. An empty seat is an absent collaborator, and the `ask` functions
// answer for it as the menus expect: no advert loaded, no offer waiting, no
// mission running, nothing shown or rebuilt.
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/Object.h"

namespace shell {

// ------------------------------------------------------------------ roles

// The ad manager.
class AdvertsRole {
public:
    virtual ~AdvertsRole() = default;
    virtual bool InterstitialLoaded() = 0;
    virtual void ShowBanner() = 0;
};

// The loading-advert panel: shows the loaded interstitial behind its panel.
// From the menu it starts the game when it is done (StartGameOnLiveMenu).
class LoadingAdvertRole {
public:
    virtual ~LoadingAdvertRole() = default;
    // False when it could not take the request; the caller then goes on.
    virtual bool ShowLoadingAdvert() = 0;
};

// The promotion manager.
class PromotionsRole {
public:
    virtual ~PromotionsRole() = default;
    // Rebuilds the main and back-screen banner sets (the manager decides
    // whether a request is taken).
    virtual void ResetPromotions() = 0;
};

// The consent question of the start-up scene.
class ConsentRole {
public:
    virtual ~ConsentRole() = default;
    // True when the question is up: the start-up scene then waits, and the
    // consent side calls ContinueStartup once it is answered.
    virtual bool TakesOverStartup() = 0;
};

// The mission manager, for the in-game canvas.
class MissionsRole {
public:
    virtual ~MissionsRole() = default;
    virtual bool MissionRunning() = 0;
    // Index of the mission whose offer is waiting, clearing the request; -1 when none.
    virtual int TakeMissionOffer() = 0;
};

// ------------------------------------------------------------------ seats

template <class Role>
class Seat {
public:
    // `provider` holds the role while `life` lives (a component passes its
    // own life token). A newer provider sits over an older one; when it goes
    // the older one answers again.
    static void Take(Role* provider, std::shared_ptr<cv::LifeToken> life) {
        holders().push_back({provider, std::move(life)});
    }
    static void Take(Role* provider, const cv::Object& owner) { Take(provider, owner.lifeToken()); }
    static void Leave(const Role* provider) {
        auto& h = holders();
        std::erase_if(h, [&](const Holder& x) { return x.provider == provider; });
    }
    // The live provider, or nullptr.
    static Role* Live() {
        auto& h = holders();
        while (!h.empty() && !(h.back().life && h.back().life->alive)) h.pop_back();
        return h.empty() ? nullptr : h.back().provider;
    }
    static void Clear() { holders().clear(); }

private:
    struct Holder {
        Role* provider;
        std::shared_ptr<cv::LifeToken> life;
    };
    static std::vector<Holder>& holders() {
        static std::vector<Holder> h;
        return h;
    }
};

// Empties every seat (tests, and a fresh engine).
void ClearSeats();

// ------------------------------------------------- what the menus ask

namespace ask {
bool InterstitialLoaded();
void ShowBanner();
bool ShowLoadingAdvert();
void ResetPromotions();
bool ConsentTakesOverStartup();
bool MissionRunning();
int TakeMissionOffer();
}  // namespace ask

// ------------------------------------- what the other side may ask of shell

// Starts the game on the live menu; with no live menu (the panel is also used
// in the driving scene) or a launch already under way nothing starts.
void StartGameOnLiveMenu();
// Lets the start-up scene pass on to the menu (after the consent answer).
void ContinueStartup();

}  // namespace shell
