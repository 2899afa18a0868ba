#pragma once
#include <cstddef>
#include <vector>

namespace cv {

// A class-wide list of enabled components (renderers, cameras, sources) so
// the frame passes don't walk every object. The slot is not copied: a copy
// made from a template registers itself when it is enabled.
template <class T>
class Registered {
public:
    Registered() = default;
    Registered(const Registered&) {}
    Registered& operator=(const Registered&) { return *this; }

    static std::vector<T*>& list() {
        static std::vector<T*> l;
        return l;
    }
    void enlist(T* self) {
        if (slot_ != kNone) return;
        slot_ = list().size();
        list().push_back(self);
    }
    void delist() {
        if (slot_ == kNone) return;
        auto& l = list();
        if (slot_ < l.size()) {
            l[slot_] = l.back();
            l[slot_]->registered_.slot_ = slot_;
            l.pop_back();
        }
        slot_ = kNone;
    }
    bool enlisted() const { return slot_ != kNone; }

private:
    static constexpr size_t kNone = static_cast<size_t>(-1);
    size_t slot_ = kNone;
};

}  // namespace cv
