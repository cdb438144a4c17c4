#pragma once
// One visitor made of lambdas, one per alternative: std::visit over it fails to compile when an
// alternative has no lambda, so a new event or action type cannot be forgotten silently.

namespace quendal::base {

template <class... Ts>
struct overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
overloaded(Ts...) -> overloaded<Ts...>;

}  // namespace quendal::base
