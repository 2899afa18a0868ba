/*
 * Holds the callbacks the advert side fills in, and passes its request to start back to whichever
 * menu is live, doing nothing without one.
 */
#include "shell/MenuLinks.h"

#include "shell/MainMenu.h"

namespace shell {

std::function<bool()> MenuLinks::interstitialLoaded;
std::function<bool()> MenuLinks::showLoadingAdvert;
std::function<void()> MenuLinks::resetPromotions;

void MenuLinks::StartGameOnLiveMenu() {
    if (MainMenu* menu = MainMenu::MainMenuInstance.get()) menu->Start_Game();
}

void MenuLinks::Clear() {
    interstitialLoaded = nullptr;
    showLoadingAdvert = nullptr;
    resetPromotions = nullptr;
}

}  // namespace shell
