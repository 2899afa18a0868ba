#pragma once
// Showing and hiding what a scene may have left unset: an unset panel or
// widget is skipped, not a crash.
#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace shell {

inline void show(const cv::ObjectRef& o, bool shown) {
    if (o) o->SetActive(shown);
}
template <class T>
void show(const cv::Ref<T>& c, bool shown) {
    if (c) c->gameObject()->SetActive(shown);
}
// Shown by its own switch (whatever its parents are).
template <class T>
bool shownSelf(const cv::Ref<T>& c) {
    return c && c->gameObject()->activeSelf();
}

}  // namespace shell
