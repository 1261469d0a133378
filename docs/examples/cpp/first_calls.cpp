// First calls of the quorvant core from C++: one header per group, plain functions, doubles in
// and out. C++ has no default arguments here: every parameter is passed.
#include <cstdio>
#include <quorvant/equity.hpp>
#include <quorvant/options.hpp>
#include <quorvant/rates.hpp>
#include <stdexcept>

int main() {
  namespace equity = quorvant::equity;
  // The quotient comes first, so the result is not the double nearest to 0.1.
  std::printf("return_simple(110, 100)        %.17g\n", equity::return_simple(110.0, 100.0));
  std::printf("index_cap_weighted(...)        %.17g\n",
              equity::index_cap_weighted(100.0, {110.0, 220.0}, {100.0, 200.0}, 0.0));

  const auto [up, down] = quorvant::options::payoff_binomial_call(120.0, 80.0, 100.0);
  std::printf("payoff_binomial_call(120, 80)  up %g, down %g\n", up, down);
  std::printf("1000 at 5%% monthly, 2 years    %.6f\n",
              quorvant::rates::compound_discrete(1000.0, 0.05, 12, 2.0));

  try {
    std::printf("never printed: %g\n", equity::ownership_fraction(10.0, 0.0));
  } catch (const std::invalid_argument& err) {
    std::printf("ownership_fraction(10, 0)      std::invalid_argument: %s\n", err.what());
  }
  return 0;
}
