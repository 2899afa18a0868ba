#pragma once
// Where the menu meets the advert and promotion side. That side stands on
// its own and fills these in while its components are live; an empty link
// means the collaborator is absent, and the menu then skips the call (an
// absent ad manager has no advert loaded).
#include <functional>

namespace shell {

struct MenuLinks {
    // Whether the live ad manager has an interstitial loaded.
    static std::function<bool()> interstitialLoaded;
    // Asks the live loading-advert panel to show the advert; it calls
    // StartGameOnLiveMenu when it is done. False when no panel took it.
    static std::function<bool()> showLoadingAdvert;
    // Asks the live promotion manager to rebuild its main and back-screen
    // banner sets.
    static std::function<void()> resetPromotions;

    // For the loading-advert panel: starts the game on the live menu; with
    // no live menu (or a launch under way) nothing starts.
    static void StartGameOnLiveMenu();
    static void Clear();
};

}  // namespace shell
