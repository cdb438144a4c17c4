#pragma once
// Whether two JSON values are the same as the JSON library keeps them: kinds of number included
// (1 as unsigned, as signed and as 1.0 differ; so do 0.0 and -0.0), which the library's == does not
// tell apart. Shared by the unit tests and the page_json fuzz target.

#include <cstring>

#include <nlohmann/json.hpp>

namespace json_test {

inline bool same_json(const nlohmann::json& a, const nlohmann::json& b) {
  using Json = nlohmann::json;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      const auto& left = a.get_ref<const Json::object_t&>();
      const auto& right = b.get_ref<const Json::object_t&>();
      if (left.size() != right.size()) return false;
      for (auto l = left.begin(), r = right.begin(); l != left.end(); ++l, ++r) {
        if (l->first != r->first || !same_json(l->second, r->second)) return false;
      }
      return true;
    }
    case Json::value_t::array: {
      const auto& left = a.get_ref<const Json::array_t&>();
      const auto& right = b.get_ref<const Json::array_t&>();
      if (left.size() != right.size()) return false;
      for (std::size_t i = 0; i < left.size(); ++i) {
        if (!same_json(left[i], right[i])) return false;
      }
      return true;
    }
    case Json::value_t::number_float: {
      const double left = a.get<double>(), right = b.get<double>();
      return std::memcmp(&left, &right, sizeof left) == 0;
    }
    default: return a == b;
  }
}

}  // namespace json_test
