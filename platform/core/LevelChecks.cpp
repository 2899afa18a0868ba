/*
 * Keeps the registered checks in one list and runs them over a built level in order of
 * registration.
 */
#include "platform/core/LevelChecks.h"

namespace cv {

namespace {
std::vector<LevelCheck>& checks() {
    // Built on first use, so static initialisers elsewhere can register safely in any order.
    static std::vector<LevelCheck> c;
    return c;
}
}  // namespace

void AddLevelCheck(LevelCheck check) { checks().push_back(std::move(check)); }

void RunLevelChecks(const std::vector<GameObject*>& roots, const LevelOrigin& origin, std::vector<std::string>& errors) {
    for (const LevelCheck& check : checks()) check(roots, origin, errors);
}

}  // namespace cv
