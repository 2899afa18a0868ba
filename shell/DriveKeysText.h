#pragma once
// A text that names the driving keys: the scene's own words while the keys
// are the defaults, the keys as the player bound them otherwise. Written
// when it is shown and again whenever the keys change.
#include <string>

#include "platform/core/Component.h"
#include "platform/core/Object.h"

namespace cv {
class Text;
}

namespace shell {

class DriveKeysText : public cv::Component {
public:
    cv::Ref<cv::Text> text;  // the Text on this object when unset

    void Awake() override;
    void OnEnable() override;
    void Update() override;

    // "UP/T gas   DOWN/S brake   LEFT/A RIGHT/D steer   SPACE drift" for the keys bound now.
    static std::string BoundKeysLine();

private:
    void write();
    std::string sceneText_;
    bool haveSceneText_ = false;
};

}  // namespace shell
