#pragma once
// Stand-ins for the advert, promotion, consent and mission sides: each role
// answers through a function a test fills in, and takes its seat only then,
// so an unfilled role is an absent collaborator.
#include <functional>

#include "platform/core/Object.h"
#include "shell/Collaborators.h"

struct FakeCollaborators : shell::AdvertsRole,
                           shell::LoadingAdvertRole,
                           shell::PromotionsRole,
                           shell::ConsentRole,
                           shell::MissionsRole {
    std::function<bool()> interstitialLoaded;
    std::function<void()> showBanner;
    std::function<bool()> showLoadingAdvert;
    std::function<void()> resetPromotions;
    std::function<bool()> consentTakesOver;
    std::function<bool()> missionRunning;
    std::function<int()> takeMissionOffer;

    FakeCollaborators() = default;
    // Seats are taken with this object's address, so a copy would carry the functions but hold no
    // seat.
    FakeCollaborators(const FakeCollaborators&) = delete;
    ~FakeCollaborators() override { Leave(); }

    // Seats every role that has an answer.
    void Seat() {
        // Leaving first means a role whose function was cleared since the last call loses its
        // seat.
        Leave();
        if (interstitialLoaded || showBanner) shell::Seat<shell::AdvertsRole>::Take(this, life);
        if (showLoadingAdvert) shell::Seat<shell::LoadingAdvertRole>::Take(this, life);
        if (resetPromotions) shell::Seat<shell::PromotionsRole>::Take(this, life);
        if (consentTakesOver) shell::Seat<shell::ConsentRole>::Take(this, life);
        // One filled function seats the whole role, so the other may be called while empty.
        if (missionRunning || takeMissionOffer) shell::Seat<shell::MissionsRole>::Take(this, life);
    }
    void Leave() {
        shell::Seat<shell::AdvertsRole>::Leave(this);
        shell::Seat<shell::LoadingAdvertRole>::Leave(this);
        shell::Seat<shell::PromotionsRole>::Leave(this);
        shell::Seat<shell::ConsentRole>::Leave(this);
        shell::Seat<shell::MissionsRole>::Leave(this);
    }

    bool InterstitialLoaded() override { return interstitialLoaded && interstitialLoaded(); }
    void ShowBanner() override {
        if (showBanner) showBanner();
    }
    bool ShowLoadingAdvert() override { return showLoadingAdvert && showLoadingAdvert(); }
    void ResetPromotions() override {
        if (resetPromotions) resetPromotions();
    }
    bool TakesOverStartup() override { return consentTakesOver && consentTakesOver(); }
    bool MissionRunning() override { return missionRunning && missionRunning(); }
    // Without a function the answer is -1, since 0 could be a real offer.
    int TakeMissionOffer() override { return takeMissionOffer ? takeMissionOffer() : -1; }

private:
    // Handed to every Take. It is destroyed only after the destructor body has run Leave.
    cv::Object life;
};
