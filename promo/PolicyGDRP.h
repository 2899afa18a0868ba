#pragma once
// The consent question of the first launch. Until it is answered the
// start-up scene waits behind the popup with game time stopped; Accept or
// Cancel stores the answer ("Bool" and "npa") and lets the start-up go on to
// the menu. Once answered it is never asked again, until the store is erased.
//
// Kept across scene loads. A copy that comes with a reloaded start-up scene
// removes itself, handing its scene's popup and loading panel to the first
// (and pointing the popup's buttons at it), so that after an erase the
// question is asked again on the reloaded scene while any other reload
// passes straight on.
#include <cstdint>

#include "platform/core/Component.h"
#include "platform/core/GameObject.h"
#include "shell/Collaborators.h"

namespace promo {

class PolicyGDRP : public cv::Component, public shell::ConsentRole {
public:
    static cv::Live<PolicyGDRP> Instance;

    cv::ObjectRef GDPR_Popup;
    cv::ObjectRef LoadingPanel;
    int32_t NpaValue = 0;

    ~PolicyGDRP() override;

    void Awake() override;

    // Shows the popup when the question is still open, else goes on.
    void CheckForGDPR();
    void OnUserClickAccept();
    void OnUserClickCancel();

    // The start-up scene asks on every load: true while the popup is up.
    bool TakesOverStartup() override;
    // The popup is up, waiting for an answer.
    bool asking() const;

private:
    bool unanswered() const;
    void ask();
    void answer(int npa);
    void goOn();
    void takeOver(PolicyGDRP& copy);
    bool yielded_ = false;
};

}  // namespace promo
