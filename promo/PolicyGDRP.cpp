/*
 * Holds the start-up back until a stored answer exists. Two saved keys decide whether the question
 * is open; if so the popup is shown and the time scale set to 0, and the answer is saved before
 * the start-up is told to go on. The first instance outlives its scene and holds the consent seat,
 * while later ones give it their scene objects and go.
 */
#include "promo/PolicyGDRP.h"

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Registry.h"
#include "platform/core/Time.h"
#include "platform/media/Widgets.h"
#include "platform/prefs/Prefs.h"
#include "shell/SavedKeys.h"

namespace promo {

cv::Live<PolicyGDRP> PolicyGDRP::Instance;

namespace {
void show(const cv::ObjectRef& o, bool on) {
    if (cv::GameObject* g = o.get()) g->SetActive(on);
}
constexpr const char* kClassName = "PolicyGDRP";
}  // namespace

PolicyGDRP::~PolicyGDRP() { shell::Seat<shell::ConsentRole>::Leave(this); }

void PolicyGDRP::Awake() {
    NpaValue = cv::Prefs::GetInt(shell::keys::kNpa, 0);
    if (PolicyGDRP* first = Instance.get(); first && first != this) {
        // Marks the copy so that TakesOverStartup answers false if it is still called on it. The
        // copy never takes the seat, so the first instance stays the one that is asked.
        yielded_ = true;
        first->takeOver(*this);
        cv::Destroy(this);
        return;
    }
    Instance = this;
    cv::DontDestroyOnLoad(gameObject());
    shell::Seat<shell::ConsentRole>::Take(this, *this);
}

// Has to run before the copy is destroyed, while its references can still be read. Only calls
// aimed at both the copy's object and this class are redirected; whatever else a button calls
// stays as it was.
void PolicyGDRP::takeOver(PolicyGDRP& copy) {
    GDPR_Popup = copy.GDPR_Popup;
    LoadingPanel = copy.LoadingPanel;
    // The popup's buttons were wired to the copy, which is on its way out.
    cv::GameObject* popup = GDPR_Popup.get();
    if (!popup) return;
    for (cv::Button* b : popup->GetComponentsInChildren<cv::Button>(true))
        for (cv::WidgetCall& call : b->onClick.calls)
            if (call.target.get() == copy.gameObject() && call.component == kClassName) call.target = gameObject();
}

// The default of -1 tells a missing key from a stored answer of 0, which NpaValue cannot do
// because it reads 0 in both cases. Either key alone is enough to count as answered.
bool PolicyGDRP::unanswered() const {
    return cv::Prefs::GetInt(shell::keys::kNpa, -1) == -1 && cv::Prefs::GetInt(shell::keys::kBool, 0) == 0;
}

bool PolicyGDRP::asking() const {
    const cv::GameObject* popup = GDPR_Popup.get();
    return popup && popup->activeSelf() && unanswered();
}

void PolicyGDRP::ask() {
    show(LoadingPanel, false);
    show(GDPR_Popup, true);
    // Game time stands still while the question is up.
    cv::Time::SetTimeScale(0);
}

void PolicyGDRP::goOn() {
    show(GDPR_Popup, false);
    show(LoadingPanel, true);
    shell::ContinueStartup();
}

void PolicyGDRP::CheckForGDPR() {
    if (unanswered()) ask();
    else goOn();
}

// Unlike CheckForGDPR, this leaves going on to the caller: false means nothing is being waited
// for. Without a popup it returns before ask(), so game time is not stopped with no button to
// start it again.
bool PolicyGDRP::TakesOverStartup() {
    if (yielded_) return false;
    if (!unanswered()) {
        show(GDPR_Popup, false);
        return false;
    }
    if (!GDPR_Popup) {
        // A start-up scene without the popup: better unasked than stuck.
        cv::Log::Error("PolicyGDRP: no consent popup to ask with", gameObject());
        return false;
    }
    ask();
    return true;
}

// Both keys are stored before ContinueStartup, so a check made from there on finds the question
// closed. The last line undoes the time scale of 0 set by ask().
void PolicyGDRP::answer(int npa) {
    cv::Prefs::SetInt(shell::keys::kBool, 1);
    cv::Prefs::SetInt(shell::keys::kNpa, npa);
    cv::Prefs::Save();
    NpaValue = cv::Prefs::GetInt(shell::keys::kNpa, 0);
    show(GDPR_Popup, false);
    shell::ContinueStartup();
    cv::Time::SetTimeScale(1);
}

void PolicyGDRP::OnUserClickAccept() { answer(1); }
void PolicyGDRP::OnUserClickCancel() { answer(0); }

REGISTER_COMPONENT(PolicyGDRP, FIELDS(GDPR_Popup, LoadingPanel, NpaValue),
                   OPERATIONS(CheckForGDPR, OnUserClickAccept, OnUserClickCancel));

}  // namespace promo
