#include "gameplay/DriftMissionLink.h"

#include "platform/core/Engine.h"
#include "platform/core/Registry.h"

using namespace cv;

namespace gameplay {

namespace {

std::function<MissionView()>& source() {
    static std::function<MissionView()> fn;
    return fn;
}

bool readBool(const Component& c, const char* field) {
    auto v = GetField(c, field);
    return v && v->is_boolean() && v->get<bool>();
}

int readInt(const Component& c, const char* field) {
    auto v = GetField(c, field);
    return v && v->is_number_integer() ? v->get<int>() : 0;
}

// The mission manager is looked up by its registered name, so the display
// needs nothing of it but its field names; a scene without one is asked
// again only now and then.
MissionView readManager() {
    static Ref<Component> manager;
    static long long nextSearch = 0;
    if (!Engine::Exists()) return {};
    Engine& e = Engine::Get();
    if (e.clock.frameCount + 60 < nextSearch) nextSearch = 0;  // a new engine's clock
    if (!manager && e.clock.frameCount >= nextSearch) {
        nextSearch = e.clock.frameCount + 60;
        if (Registry::Find("Mission_manager")) manager = e.FindComponentByClass("Mission_manager");
    }
    Component* m = manager.get();
    if (!m) return {};
    MissionView v;
    v.IS_Mission_Active = readBool(*m, "IS_Mission_Active");
    v.Misison_Pass = readBool(*m, "Misison_Pass");
    v.Total_Drift_coins_Collected = readInt(*m, "Total_Drift_coins_Collected");
    return v;
}

}  // namespace

MissionView DriftMissionLink::Read() { return source() ? source()() : readManager(); }

void DriftMissionLink::SetSource(std::function<MissionView()> fn) { source() = std::move(fn); }

}  // namespace gameplay
