#pragma once
// Checks a lane network before traffic may run on it. The movement step
// indexes roads, lanes and joints without checking, so the level loader and
// the city generator refuse any network this reports on.
#include <string>
#include <vector>

#include "traffic/TrafficData.h"

namespace traffic {

struct LaneNetworkProblem {
    int Map = -1;  // -1 where the problem is not tied to one
    int Road = -1;
    int Lane = -1;
    int Joint = -1;
    std::string Message;

    // "map 0 road 3 lane 1 joint 0: <message>", leaving out what is not set.
    std::string Text() const;
};

class LaneNetworkValidator {
public:
    // One map; Map of each problem is mapIndex.
    static std::vector<LaneNetworkProblem> Validate(const MapTrafficData& map, int mapIndex = 0);
    // Every map of a manager's TrafficData.
    static std::vector<LaneNetworkProblem> Validate(const std::vector<MapTrafficData>& maps);
    // The problems as text, one message each.
    static std::vector<std::string> Messages(const std::vector<LaneNetworkProblem>& problems);
};

}  // namespace traffic
