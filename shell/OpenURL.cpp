/*
 * Passes the address a button supplies straight to the platform's URL opener.
 */
#include "shell/OpenURL.h"

#include "platform/core/Registry.h"
#include "platform/media/UrlOpener.h"

namespace shell {

void OpenURL::OpenTab(const std::string& address) { cv::Url::Open(address); }

REGISTER_COMPONENT(OpenURL, OPERATIONS(OpenTab));

}  // namespace shell
