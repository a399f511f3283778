// JSON texts the executor sends: compact, with "/" written as "\/" as the cloud expects.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

namespace zel {

std::string WriteJson(const nlohmann::ordered_json& j);

}  // namespace zel
