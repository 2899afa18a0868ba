#include "platform/ads/AdPump.h"

#include <utility>
#include <vector>

#include "platform/core/Engine.h"

namespace cv::ads::detail {

namespace {

struct Queue {
    std::vector<std::function<void()>> posted;
    std::vector<std::function<bool()>> polls;
};
Queue& queue() {
    static Queue q;
    return q;
}

// Created before the scenes that use adverts, so it runs ahead of their
// per-frame work and an advert that answered a key has done so first.
class AdPump : public Component {
public:
    void Update() override {
        Queue& q = queue();
        // Whatever runs now may post or poll again; that waits for the next frame.
        auto posted = std::exchange(q.posted, {});
        auto polls = std::exchange(q.polls, {});
        for (auto& fn : posted) fn();
        for (auto& poll : polls)
            if (poll()) q.polls.push_back(std::move(poll));
    }
};

Ref<GameObject>& pumpObject() {
    static Ref<GameObject> o;
    return o;
}

void ensurePump() {
    if (!Engine::Exists()) return;
    Ref<GameObject>& o = pumpObject();
    if (o) return;
    // A new engine: nothing queued for the old one belongs here.
    queue() = {};
    Engine& e = Engine::Get();
    GameObject* go = e.CreateObject("Ad Network");
    go->AddComponent<AdPump>();
    e.DontDestroyOnLoad(go);
    o = go;
}

}  // namespace

void Post(std::function<void()> fn) {
    ensurePump();
    queue().posted.push_back(std::move(fn));
}

void Poll(std::function<bool()> poll) {
    ensurePump();
    queue().polls.push_back(std::move(poll));
}

}  // namespace cv::ads::detail
