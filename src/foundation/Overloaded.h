#pragma once
// One callable made of several lambdas, for visiting a variant case by case.
namespace velkora {

template <class... Cases>
struct Overloaded : Cases... {
    using Cases::operator()...;
};
template <class... Cases>
Overloaded(Cases...) -> Overloaded<Cases...>;

}  // namespace velkora
