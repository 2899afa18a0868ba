/*
 * Switches its own object on or off; Show and Hide are fixed-argument forms of SetShown.
 */
#include "shell/ObjectSwitch.h"

#include "platform/core/Registry.h"

namespace shell {

void ObjectSwitch::Show() { SetShown(true); }
void ObjectSwitch::Hide() { SetShown(false); }
void ObjectSwitch::SetShown(bool shown) { gameObject()->SetActive(shown); }

REGISTER_COMPONENT(ObjectSwitch, OPERATIONS(Show, Hide, SetShown));

}  // namespace shell
