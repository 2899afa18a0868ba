/*
 * Takes a house advert from request to screen. LoadAd starts a two-step download and registers a
 * poll that moves it on once a frame; the same poll fires the loaded or failed event when it ends.
 * An interstitial puts its picture on screen in Show, a banner as soon as its load is done. The
 * network and its adverts share one State, so the settings, the document address and the rotation
 * last as long as the longest-lived of them. Polls, posted events and button listeners hold weak
 * pointers, so none of them keeps an advert alive. Initialize has to run before LoadAd, or the
 * load ends in the failed event.
 */
#include "platform/ads/DesktopAdNetwork.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

#include "platform/ads/AdPump.h"
#include "platform/core/Engine.h"
#include "platform/core/Time.h"
#include "platform/json/JsonReader.h"
#include "platform/media/Input.h"
#include "platform/media/Texture.h"
#include "platform/media/UrlOpener.h"
#include "platform/media/Widgets.h"
#include "platform/net/Http.h"

namespace cv::ads {

struct DesktopAdNetwork::State {
    DesktopAdSettings settings;
    bool initialized = false;
    std::string document;
    std::map<std::string, size_t> rotation;  // next advert of each format
};

namespace {

using State = DesktopAdNetwork::State;

// Above every scene's canvases; the interstitial above the banner.
constexpr int kInterstitialOrder = 30000;
constexpr int kBannerOrder = 29000;
// Canvas units per point of a banner size: a standard banner then takes
// about the share of a landscape screen it takes on a phone.
constexpr float kCanvasPerPoint = 1.6f;

struct HouseAdvert {
    std::string picture;  // resolved address
    std::string page;     // empty: nothing to open
};

bool startsWithNoCase(const std::string& s, const char* prefix) {
    size_t i = 0;
    for (; prefix[i]; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// Percent-encodes a query name or value byte by byte, so "&" or "=" inside it cannot split the
// query. A space becomes %20 and the byte 0xC3 becomes %C3: the high four bits pick the first
// digit, the low four the second.
std::string encode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a negative char would be out of range for isalnum and would index
    // before the start of hex.
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string withoutQuery(const std::string& url) {
    const size_t cut = url.find_first_of("?#");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

// A picture's address as the document writes it, made absolute against the
// document's own: full web addresses as they are, "/x" on the document's
// server, anything else beside the document. Other schemes are refused.
std::optional<std::string> resolve(const std::string& document, const std::string& ref) {
    if (startsWithNoCase(ref, "http://") || startsWithNoCase(ref, "https://")) return ref;
    // A colon ahead of the first slash, question mark or hash is a scheme, so "data:abc" is
    // refused while "a/b:c" passes as a path. With no colon find gives npos, which is less than
    // nothing, and the test is false.
    if (ref.empty() || ref.find("://") != std::string::npos || ref.rfind("//", 0) == 0 ||
        ref.find(':') < ref.find_first_of("/?#"))
        return std::nullopt;
    // The query goes first, since a slash inside it would otherwise be taken for the end of the
    // document's folder.
    const std::string base = withoutQuery(document);
    const size_t scheme = base.find("://");
    if (scheme == std::string::npos) return std::nullopt;
    const size_t path = base.find('/', scheme + 3);
    if (ref[0] == '/') return (path == std::string::npos ? base : base.substr(0, path)) + ref;
    // An address with no path needs its own slash. The last line would find the slash of "://"
    // instead and put the picture's name where the host belongs.
    if (path == std::string::npos) return base + "/" + ref;
    return base.substr(0, base.rfind('/') + 1) + ref;
}

// The adverts of one format ("interstitials", "banners") in the document.
std::optional<std::vector<HouseAdvert>> readDocument(const State& s, const std::string& body, const char* list,
                                                     std::string* why) {
    // A null result means failure, with the reason in why; a list that comes back holds at least
    // one advert, which the modulo in Load::Step relies on.
    JsonLimits limits;
    limits.maxBytes = s.settings.maxDocumentBytes;
    limits.maxDepth = 8;
    std::string error;
    const std::optional<Json> doc = ReadJson(body, limits, &error);
    if (!doc) {
        *why = "the ad document is not valid: " + error;
        return std::nullopt;
    }
    if (!doc->is_object()) {
        *why = "the ad document is not valid: it is not an object";
        return std::nullopt;
    }
    const Json* entries = JsonArray(*doc, list);
    if (!entries || entries->empty()) {
        *why = std::string("the ad document has no ") + list;
        return std::nullopt;
    }
    std::vector<HouseAdvert> out;
    // Entries are checked in full before one is picked, so a single bad entry fails the load even
    // if it is not that entry's turn. The message names it by position, as in banners[2].
    for (size_t i = 0; i < entries->size(); ++i) {
        const std::string at = std::string(list) + "[" + std::to_string(i) + "]";
        const Json& e = (*entries)[i];
        const std::string* picture = JsonText(e, "image");
        if (!picture) {
            *why = "the ad document is not valid: " + at + " has no image";
            return std::nullopt;
        }
        // The address is resolved against the configured document address, without the query
        // parameters Load::Start adds.
        std::optional<std::string> address = resolve(s.document, *picture);
        if (!address) {
            *why = "the ad document is not valid: " + at + " has an image that is not a web address";
            return std::nullopt;
        }
        HouseAdvert a{*address, {}};
        // The page is optional: without the member it stays empty and a click opens nothing. A
        // member that is there must hold a web address.
        if (const Json* page = JsonMember(e, "adurl")) {
            if (!page->is_string() || !Url::IsWebAddress(page->get<std::string>())) {
                *why = "the ad document is not valid: " + at + " has an adurl that is not a web address";
                return std::nullopt;
            }
            a.page = page->get<std::string>();
        }
        out.push_back(std::move(a));
    }
    return out;
}

// One load: the document, then the picture of the advert it names.
class Load {
public:
    // Document and Picture each have a download under way; Done and Failed are ends that only a
    // new Start or Cancel leaves.
    enum class Stage { Idle, Document, Picture, Done, Failed };
    Stage stage = Stage::Idle;
    std::shared_ptr<net::HttpDownload> download;
    HouseAdvert advert;
    std::shared_ptr<Texture> picture;
    std::string error;

    // Wipes whatever an earlier load left, picture and error included, then asks for the document.
    void Start(const State& s, const std::string& format, const std::string& unit, const AdRequest& request) {
        *this = Load();
        stage = Stage::Document;
        // Only the stage is set here. The caller's poll sees Failed at its first Step and reports
        // it, so this failure also arrives through the event and not from inside LoadAd.
        if (s.document.empty()) {
            fail("the ad network has no address for its adverts");
            return;
        }
        std::string url = s.document;
        // A configured address may carry a query already: "/list" goes on with "?format=",
        // "/list?v=1" with "&format=".
        url += url.find('?') == std::string::npos ? '?' : '&';
        url += "format=" + encode(format) + "&unit=" + encode(unit);
        for (const auto& [k, v] : request.extras()) url += "&" + encode(k) + "=" + encode(v);
        net::HttpLimits limits{s.settings.connectTimeout, s.settings.timeout, s.settings.maxDocumentBytes, 3};
        download = net::HttpGet(url, limits);
    }
    // One frame's look; true while still under way.
    bool Step(State& s, const char* list) {
        // False means the load has ended, well or badly; the caller reads stage to tell which.
        if (stage == Stage::Failed) return false;
        if (!download || !download->isDone()) return stage == Stage::Document || stage == Stage::Picture;
        // Takes the finished download out of the member, which is then free for the picture's,
        // while done keeps the received bytes alive until the end of this step.
        auto done = std::exchange(download, nullptr);
        if (stage == Stage::Document) {
            if (!done->ok()) return fail("the ad server did not answer: " + done->error());
            std::string why;
            auto adverts = readDocument(s, done->bytes(), list, &why);
            if (!adverts) return fail(why);
            // The counter belongs to the format and is shared by all adverts of this network, so
            // two banners loading in turn get different entries. It starts at 0; with three
            // entries the picks run 0, 1, 2, 0. The modulo is taken against the list just
            // received, as its length may differ from the last one.
            size_t& next = s.rotation[list];
            advert = (*adverts)[next % adverts->size()];
            // Moves on before the picture is fetched, so an advert whose picture fails does not
            // hold its place for the next load.
            ++next;
            stage = Stage::Picture;
            net::HttpLimits limits{s.settings.connectTimeout, s.settings.timeout, s.settings.maxPictureBytes, 3};
            download = net::HttpGet(advert.picture, limits);
            return true;
        }
        if (!done->ok()) return fail("the advert picture could not be downloaded: " + done->error());
        const std::string& bytes = done->bytes();
        std::string why;
        picture = Texture::DecodePng(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &why,
                                     s.settings.maxPictureSide);
        if (!picture) return fail("the advert picture could not be read: " + why);
        picture->name = advert.picture;
        stage = Stage::Done;
        return false;
    }
    // Back to Idle, so the load no longer counts as done and Step returns false.
    void Cancel() {
        if (download) download->Cancel();
        download = nullptr;
        stage = Stage::Idle;
    }

private:
    // Returns false so that Step can record the failure and end in one statement.
    bool fail(const std::string& why) {
        error = why;
        stage = Stage::Failed;
        return false;
    }
};

// Events without a handler are empty, and calling an empty std::function throws.
void fire(const std::function<void()>& fn) {
    if (fn) fn();
}

// ------------------------------------------------------------ widgets

RectTransform* place(GameObject* o, Vec2 anchorMin, Vec2 anchorMax, Vec2 pivot, Vec2 position, Vec2 size) {
    auto* rt = o->AddComponent<RectTransform>();
    rt->anchorMin = anchorMin;
    rt->anchorMax = anchorMax;
    rt->pivot = pivot;
    rt->anchoredPosition = position;
    rt->sizeDelta = size;
    return rt;
}

GameObject* child(GameObject* parent, const std::string& name) {
    return Engine::Get().CreateObject(name, &parent->transform());
}

void label(GameObject* parent, const std::string& text, int size, Color color) {
    GameObject* t = child(parent, "Label");
    place(t, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
    auto* txt = t->AddComponent<Text>();
    txt->text = text;
    txt->fontSize = size;
    txt->bold = true;
    txt->color = color;
}

// The small mark every advert carries.
void badge(GameObject* parent, bool test, Vec2 anchor, Vec2 pivot, Vec2 position, float scale) {
    GameObject* b = child(parent, "Badge");
    // The test mark is wider to fit its longer text. At the banner's scale of 0.75 it measures 72
    // by 18 units and the text size is 12.
    place(b, anchor, anchor, pivot, position, Vec2(test ? 96.0f : 40.0f, 24.0f) * scale);
    auto* img = b->AddComponent<Image>();
    img->color = {0.98f, 0.8f, 0.15f, 1};
    // The mark lies over the advert and must not catch presses meant for the picture.
    img->raycastTarget = false;
    label(b, test ? "TEST AD" : "AD", static_cast<int>(16 * scale), {0.1f, 0.1f, 0.1f, 1});
}

GameObject* canvasRoot(const std::string& name, int order) {
    Engine& e = Engine::Get();
    GameObject* root = e.CreateObject(name);
    auto* canvas = root->AddComponent<Canvas>();
    canvas->sortingOrder = order;
    // The advert stays through scene changes, so nothing but removeObject takes it away in normal
    // play.
    e.DontDestroyOnLoad(root);
    return root;
}

// Clears the reference in every case, so a second call does nothing, and touches the object only
// while there is an engine to destroy it.
void removeObject(Ref<GameObject>& o) {
    if (GameObject* g = o.get(); g && Engine::Exists()) {
        g->SetActive(false);  // gone from the screen now, from the scene at the end of the frame
        Engine::Get().Destroy(g);
    }
    o = nullptr;
}

// One reference for all interstitials, set in build and not reset when the advert comes down.
// InterstitialOnScreen therefore checks that the object is still active.
Ref<GameObject>& onScreen() {
    static Ref<GameObject> o;
    return o;
}

bool isTestUnit(const std::string& unit) {
    const TestIdentifiers t = PublishedTestIdentifiers();
    return unit == t.interstitial || unit == t.banner;
}

// True only when a page was really opened, which decides whether the leaving event is sent.
bool openPage(const std::string& page) { return !page.empty() && Url::Open(page); }

// ------------------------------------------------------------ interstitial

class HouseInterstitial final : public InterstitialAd, public std::enable_shared_from_this<HouseInterstitial> {
public:
    HouseInterstitial(std::shared_ptr<State> s, std::string unit) : InterstitialAd(std::move(unit)), state_(std::move(s)) {}
    // Letting go of the last pointer while the advert is up still clears the screen and gives the
    // game its clock back.
    ~HouseInterstitial() override { takeDown(); }

    void LoadAd(const AdRequest& request) override {
        // An interstitial is good for one showing: shown_ is never reset, so later loads are
        // ignored without an event and the game has to create a new advert.
        if (destroyed_ || shown_) return;
        // Retires the poll of an earlier load. If that one holds 1 and the count is now 2, it
        // stops at its next turn; otherwise two polls would step the same load_.
        ++generation_;
        if (!state_->initialized) {
            // Posted rather than called, so the handler does not run inside the caller's LoadAd.
            post([](HouseInterstitial& me) { me.failed("the ad network is not initialised"); });
            return;
        }
        load_.Start(*state_, "interstitial", adUnitId(), request);
        const unsigned gen = generation_;
        detail::Poll([self = weak_from_this(), gen] {
            // The locked pointer also keeps the advert alive while its handler runs, even if the
            // handler drops the game's own pointer.
            auto me = self.lock();
            if (!me || me->destroyed_ || me->generation_ != gen) return false;
            if (me->load_.Step(*me->state_, "interstitials")) return true;
            if (me->load_.stage == Load::Stage::Done) fire(me->events.loaded);
            else me->failed(me->load_.error);
            return false;
        });
    }

    bool IsLoaded() const override { return !destroyed_ && !shown_ && load_.stage == Load::Stage::Done; }

    void Show() override {
        if (!IsLoaded() || !Engine::Exists()) return;
        shown_ = true;
        build();
        // The game behind stands still while the advert covers it.
        scaleBefore_ = Time::timeScale();
        // The old scale has to be read before this line, or takeDown would restore zero and leave
        // the game stopped.
        Time::SetTimeScale(0);
        post([](HouseInterstitial& me) { fire(me.events.opening); });
        detail::Poll([self = weak_from_this()] {
            auto me = self.lock();
            // Ends the key watch once the advert has come down another way, by a button or
            // Destroy.
            if (!me || !me->overlay_) return false;
            // The back key closes the advert and nothing else this frame.
            if (Input::GetKeyDown(Key::Escape)) {
                Input::UseKeyDown(Key::Escape);
                me->close(false);
                return false;
            }
            return true;
        });
    }

    // Sends no closed event: destroyed_ also silences events already posted but not yet run. The
    // raised generation ends a running load's poll.
    void Destroy() override {
        destroyed_ = true;
        ++generation_;
        load_.Cancel();
        takeDown();
    }

private:
    template <class F>
    void post(F f) {
        // The check is made when the event runs, not when it is posted, because the advert may be
        // destroyed in between.
        detail::Post([self = weak_from_this(), f] {
            auto me = self.lock();
            if (me && !me->destroyed_) f(*me);
        });
    }
    void failed(const std::string& why) {
        if (events.failedToLoad) events.failedToLoad(why);
    }

    void build() {
        GameObject* root = canvasRoot(DesktopAdNetwork::kInterstitialObject, kInterstitialOrder);
        overlay_ = root;
        onScreen() = root;
        GameObject* backdrop = child(root, "Backdrop");
        place(backdrop, {0, 0}, {1, 1}, {0.5f, 0.5f}, {0, 0}, {0, 0});
        auto* dim = backdrop->AddComponent<Image>();
        dim->color = {0.02f, 0.02f, 0.04f, 0.94f};
        dim->raycastTarget = true;  // nothing behind the advert takes a press

        const Texture& tex = *load_.picture;
        // Fits the picture into 1200 by 640 units keeping its shape, enlarging small ones. A 600
        // by 400 picture allows factors of 2 and 1.6; the smaller wins and gives 960 by 640. The
        // lower bound of 1 avoids a division by zero.
        const float fit = std::min(1200.0f / std::max(1, tex.width), 640.0f / std::max(1, tex.height));
        GameObject* picture = child(root, DesktopAdNetwork::kPicture);
        place(picture, {0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {0, 0}, {tex.width * fit, tex.height * fit});
        auto* raw = picture->AddComponent<RawImage>();
        raw->texture = load_.picture;
        auto* follow = picture->AddComponent<Button>();
        follow->pressedColor = {0.9f, 0.9f, 0.9f, 1};
        // A press on the picture closes the advert whether or not it has a page. A strong pointer
        // in the listener would let the advert's own button keep it alive.
        follow->onClick.AddListener([self = weak_from_this()](const Json&) {
            if (auto me = self.lock()) me->close(true);
        });
        badge(root, isTestUnit(adUnitId()), {0, 1}, {0, 1}, {20, -20}, 1.0f);

        GameObject* close = child(root, DesktopAdNetwork::kCloseButton);
        place(close, {1, 1}, {1, 1}, {1, 1}, {-20, -20}, {64, 64});
        auto* back = close->AddComponent<Image>();
        back->color = {0.12f, 0.12f, 0.15f, 0.95f};
        close->AddComponent<Button>()->onClick.AddListener([self = weak_from_this()](const Json&) {
            if (auto me = self.lock()) me->close(false);
        });
        label(close, "X", 34, Color::White());
    }

    // Off the screen, and the game's clock as it was (unless the game set it meanwhile).
    void takeDown() {
        // Close, Destroy and the destructor all come here, so a repeated call must do nothing.
        if (!overlay_ && !paused()) return;
        removeObject(overlay_);
        if (paused()) {
            // Only a clock still at zero is put back. With 1 saved, a game that set 0.5 during the
            // advert keeps 0.5.
            if (Engine::Exists() && Time::timeScale() == 0.0f) Time::SetTimeScale(scaleBefore_);
            scaleBefore_ = -1;
        }
    }
    // Zero is a valid saved scale, from a game that was already stopped when the advert opened; -1
    // marks that nothing is saved.
    bool paused() const { return scaleBefore_ >= 0; }

    void close(bool followed) {
        // A second press or key after the advert is down must not send closed again.
        if (!overlay_) return;
        const std::string page = load_.advert.page;
        takeDown();
        // The leaving event is queued ahead of closed, and only when the page opened.
        if (followed && openPage(page)) post([](HouseInterstitial& me) { fire(me.events.leavingApplication); });
        post([](HouseInterstitial& me) { fire(me.events.closed); });
    }

    std::shared_ptr<State> state_;
    Load load_;
    unsigned generation_ = 0;
    bool shown_ = false;
    bool destroyed_ = false;
    Ref<GameObject> overlay_;
    float scaleBefore_ = -1;
};

// ------------------------------------------------------------ banner

class HouseBanner final : public BannerView, public std::enable_shared_from_this<HouseBanner> {
public:
    HouseBanner(std::shared_ptr<State> s, std::string unit, AdSize size, AdPosition position)
        : BannerView(std::move(unit), size, position), state_(std::move(s)) {}
    ~HouseBanner() override { removeObject(strip_); }

    void LoadAd(const AdRequest& request) override {
        // Unlike an interstitial, a banner may be loaded again and again; each finished load
        // replaces the strip.
        if (destroyed_) return;
        ++generation_;
        if (!state_->initialized) {
            post([](HouseBanner& me) { me.failed("the ad network is not initialised"); });
            return;
        }
        load_.Start(*state_, "banner", adUnitId(), request);
        const unsigned gen = generation_;
        detail::Poll([self = weak_from_this(), gen] {
            auto me = self.lock();
            if (!me || me->destroyed_ || me->generation_ != gen) return false;
            if (me->load_.Step(*me->state_, "banners")) return true;
            if (me->load_.stage == Load::Stage::Done) {
                // Built before the event, so a handler that calls Show or Hide already acts on the
                // new strip.
                me->build();
                fire(me->events.loaded);
            } else {
                me->failed(me->load_.error);
            }
            return false;
        });
    }

    void Show() override {
        // Remembered even with no strip yet; build applies it when the picture arrives. A banner
        // starts hidden until Show is called.
        visible_ = true;
        if (GameObject* s = strip_.get()) s->SetActive(true);
    }
    void Hide() override {
        visible_ = false;
        if (GameObject* s = strip_.get()) s->SetActive(false);
    }
    bool visible() const override { return visible_; }
    void Destroy() override {
        destroyed_ = true;
        ++generation_;
        load_.Cancel();
        removeObject(strip_);
    }

private:
    template <class F>
    void post(F f) {
        detail::Post([self = weak_from_this(), f] {
            auto me = self.lock();
            if (me && !me->destroyed_) f(*me);
        });
    }
    void failed(const std::string& why) {
        if (events.failedToLoad) events.failedToLoad(why);
    }

    void build() {
        if (!Engine::Exists()) return;
        // The previous strip stays up until the new picture is ready, and remains if the new load
        // fails.
        removeObject(strip_);
        GameObject* root = canvasRoot(DesktopAdNetwork::kBannerObject, kBannerOrder);
        strip_ = root;
        // The same point serves as anchor and pivot, so with no offset the strip sits flush with
        // its edge or corner: {0.5, 0} puts its bottom middle on the screen's bottom middle.
        Vec2 anchor{0.5f, 1.0f};
        switch (position()) {
            case AdPosition::Top: anchor = {0.5f, 1}; break;
            case AdPosition::Bottom: anchor = {0.5f, 0}; break;
            case AdPosition::TopLeft: anchor = {0, 1}; break;
            case AdPosition::TopRight: anchor = {1, 1}; break;
            case AdPosition::BottomLeft: anchor = {0, 0}; break;
            case AdPosition::BottomRight: anchor = {1, 0}; break;
            case AdPosition::Center: anchor = {0.5f, 0.5f}; break;
        }
        // A size of 320 by 50 points becomes 512 by 80 canvas units.
        const Vec2 size = Vec2(static_cast<float>(this->size().width), static_cast<float>(this->size().height)) * kCanvasPerPoint;
        GameObject* picture = child(root, DesktopAdNetwork::kPicture);
        place(picture, anchor, anchor, anchor, {0, 0}, size);
        auto* raw = picture->AddComponent<RawImage>();
        raw->texture = load_.picture;
        picture->AddComponent<Button>()->onClick.AddListener([self = weak_from_this()](const Json&) {
            if (auto me = self.lock()) me->follow();
        });
        badge(picture, isTestUnit(adUnitId()), {0, 1}, {0, 1}, {4, -4}, 0.75f);
        root->SetActive(visible_);
    }

    void follow() {
        // The strip stays up after a click; with no page, or one that did not open, no event is
        // sent.
        if (!openPage(load_.advert.page)) return;
        post([](HouseBanner& me) { fire(me.events.opening); });
        post([](HouseBanner& me) { fire(me.events.leavingApplication); });
    }

    std::shared_ptr<State> state_;
    Load load_;
    unsigned generation_ = 0;
    bool visible_ = false;
    bool destroyed_ = false;
    Ref<GameObject> strip_;
};

}  // namespace

DesktopAdNetwork::DesktopAdNetwork(DesktopAdSettings settings) : state_(std::make_shared<State>()) {
    state_->settings = std::move(settings);
}

DesktopAdNetwork::~DesktopAdNetwork() = default;

void DesktopAdNetwork::Initialize(const std::string&, const NetworkSettings& settings) {
    // Adverts created before this call share the same State, so they can load from here on.
    state_->document = Repoint(settings.houseAdverts, state_->settings.server);
    state_->initialized = true;
}

std::shared_ptr<InterstitialAd> DesktopAdNetwork::CreateInterstitial(const std::string& adUnitId) {
    return std::make_shared<HouseInterstitial>(state_, adUnitId);
}

std::shared_ptr<BannerView> DesktopAdNetwork::CreateBanner(const std::string& adUnitId, AdSize size, AdPosition position) {
    return std::make_shared<HouseBanner>(state_, adUnitId, size, position);
}

// removeObject deactivates the advert at once, so this gives nullptr in the very frame it is
// closed, before the object is destroyed.
GameObject* DesktopAdNetwork::InterstitialOnScreen() {
    GameObject* o = onScreen().get();
    return o && o->activeInHierarchy() ? o : nullptr;
}

bool DesktopAdNetwork::initialized() const { return state_->initialized; }
std::string DesktopAdNetwork::documentAddress() const { return state_->document; }

}  // namespace cv::ads
