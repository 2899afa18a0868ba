/*
 * Forwards each question to whoever holds the role's seat at that moment, and the two requests
 * from the other side to the live menu or start-up flow. Nothing is cached between calls, so a
 * provider may come or go at any time.
 */
#include "shell/Collaborators.h"

#include "shell/MainMenu.h"
#include "shell/StartupFlow.h"

namespace shell {

// Each role has its own separate list of holders, so a new role needs its own line here or its old
// providers stay seated.
void ClearSeats() {
    Seat<AdvertsRole>::Clear();
    Seat<LoadingAdvertRole>::Clear();
    Seat<PromotionsRole>::Clear();
    Seat<ConsentRole>::Clear();
    Seat<MissionsRole>::Clear();
}

namespace ask {
bool InterstitialLoaded() {
    AdvertsRole* ads = Seat<AdvertsRole>::Live();
    return ads && ads->InterstitialLoaded();
}
void ShowBanner() {
    if (AdvertsRole* ads = Seat<AdvertsRole>::Live()) ads->ShowBanner();
}
bool ShowLoadingAdvert() {
    LoadingAdvertRole* panel = Seat<LoadingAdvertRole>::Live();
    return panel && panel->ShowLoadingAdvert();
}
void ResetPromotions() {
    if (PromotionsRole* promo = Seat<PromotionsRole>::Live()) promo->ResetPromotions();
}
bool ConsentTakesOverStartup() {
    ConsentRole* consent = Seat<ConsentRole>::Live();
    return consent && consent->TakesOverStartup();
}
bool MissionRunning() {
    MissionsRole* missions = Seat<MissionsRole>::Live();
    return missions && missions->MissionRunning();
}
int TakeMissionOffer() {
    MissionsRole* missions = Seat<MissionsRole>::Live();
    // The fallback is -1 and not 0, since 0 is the index of a real mission.
    return missions ? missions->TakeMissionOffer() : -1;
}
}  // namespace ask

void StartGameOnLiveMenu() {
    if (MainMenu* menu = MainMenu::MainMenuInstance.get()) menu->Start_Game();
}

void ContinueStartup() {
    if (StartupFlow* flow = StartupFlow::Instance.get()) flow->PassOn();
}

}  // namespace shell
