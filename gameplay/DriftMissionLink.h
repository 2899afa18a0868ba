#pragma once
// What the drift display reads of the live mission manager.
#include <functional>

namespace gameplay {

struct MissionView {
    bool IS_Mission_Active = false;
    bool Misison_Pass = false;
    int Total_Drift_coins_Collected = 0;
};

class DriftMissionLink {
public:
    // The mission manager's state now; with no live manager, no mission is
    // running and none has passed.
    static MissionView Read();
    // Where the view comes from. By default it is read by field name from the
    // scene's "Mission_manager" component; an empty function restores that.
    static void SetSource(std::function<MissionView()> source);
};

}  // namespace gameplay
