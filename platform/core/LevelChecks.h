#pragma once
// Checks a game folder adds to every level that is built, before anything in
// it runs (the traffic network, say). A check reads the built objects and
// adds messages; any message refuses the whole level. The checks register
// themselves, so the level builders need not know the classes they check.
#include <functional>
#include <string>
#include <vector>

namespace cv {

class GameObject;
class Object;

// Where a built object or component came from, as "file: /json/pointer"
// (e.g. "driving.json: /objects/3/components/1"), for the message that
// refuses it: a check appends the rest of the pointer and the problem.
using LevelOrigin = std::function<std::string(const Object* builtThing)>;
using LevelCheck = std::function<void(const std::vector<GameObject*>& roots, const LevelOrigin& origin,
                                      std::vector<std::string>& errors)>;
void AddLevelCheck(LevelCheck check);
// Every registered check over a built level's top-level objects.
void RunLevelChecks(const std::vector<GameObject*>& roots, const LevelOrigin& origin, std::vector<std::string>& errors);

}  // namespace cv
