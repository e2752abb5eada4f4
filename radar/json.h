// Tableaux JSON du radar.
#pragma once

#include <nlohmann/json.hpp>
#include <vector>

namespace orva::radar {

// Le tableau JSON des éléments, chacun écrit par son json().
template <class T>
requires requires(const T& e) { e.json(); }
nlohmann::ordered_json json(const std::vector<T>& elements) {
  auto j = nlohmann::ordered_json::array();
  for (const auto& e : elements) j.push_back(e.json());
  return j;
}

}  // namespace orva::radar
