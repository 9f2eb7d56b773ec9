// Small shared helpers of the public layer.
#pragma once

#include <string>

namespace Json {
class Value;
}

namespace vedodado {

// a + "_" + b; just a when b is empty.
std::string JoinWithUnderscore(const std::string& a, const std::string& b);

// Compact JSON text of the value on one line, ending in one line feed.
std::string JsonToString(const Json::Value& value);

}  // namespace vedodado
