#pragma once
// JSON from outside the game (a download, a file someone else wrote): read
// with a size and a nesting cap, failures as text, nothing thrown.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace cv {

using Json = nlohmann::json;

struct JsonLimits {
    size_t maxBytes = size_t{2} << 20;
    int maxDepth = 32;  // arrays and objects inside each other, the outermost counting 1
};

// The document, or nothing with *error saying what was wrong and where.
std::optional<Json> ReadJson(std::string_view text, const JsonLimits& limits = {}, std::string* error = nullptr);

// Members of an object by key that never throw: nullptr when `object` is not
// an object or the member is missing or of another kind.
const Json* JsonMember(const Json& object, std::string_view key);
const std::string* JsonText(const Json& object, std::string_view key);
const Json* JsonArray(const Json& object, std::string_view key);

}  // namespace cv
