// A small program on an installed quorvant: a bond's present value, compounding conventions,
// a forward price, a call's payoffs and a rejected argument. Build it with CMake (the
// CMakeLists.txt beside this file) or with pkg-config:
//
//   c++ -std=c++17 main.cpp -o quorvant_example $(pkg-config --cflags --libs quorvant)
#include <cstdio>
#include <quorvant/equity.hpp>
#include <quorvant/forwards.hpp>
#include <quorvant/options.hpp>
#include <quorvant/rates.hpp>
#include <stdexcept>
#include <utility>
#include <vector>

int main() {
  namespace equity = quorvant::equity;
  namespace forwards = quorvant::forwards;
  namespace options = quorvant::options;
  namespace rates = quorvant::rates;

  // Three annual coupons of 50 and the principal, discounted at a continuous 4 %.
  const std::vector<std::pair<double, double>> flows = {{50.0, 1.0}, {50.0, 2.0}, {1050.0, 3.0}};
  double present_value = 0.0;
  for (const auto& [amount, years] : flows) {
    present_value += rates::roll_back_cont(amount, 0.04, years);
  }
  std::printf("bond present value at 4%% continuous        %12.6f\n", present_value);

  // The same 5 % grows 1000 differently under each convention.
  std::printf("1000 for 2 years at 5%%, monthly             %12.6f\n",
              rates::compound_discrete(1000.0, 0.05, 12, 2.0));
  std::printf("1000 for 2 years at 5%%, continuous          %12.6f\n",
              rates::compound_continuous(1000.0, 0.05, 2.0));
  std::printf("5%% monthly as a continuous rate             %12.10f\n",
              rates::nominal_to_continuous(0.05, 12.0));
  std::printf("forward of 100 for 1 year, 5%%, 2%% yield     %12.6f\n",
              forwards::forward_price_cont_yield(100.0, 0.05, 0.02, 1.0));

  for (const double ST : {80.0, 100.0, 120.0}) {
    std::printf("call K=100 at ST=%-5g payoff %6.2f   profit %9.6f\n", ST,
                options::payoff_call(ST, 100.0), options::profit_call(ST, 100.0, 6.0, 0.05, 0.5));
  }

  // The quotient comes first, so the last bit is not that of 0.1.
  std::printf("return_simple(110, 100) = %.17g\n", equity::return_simple(110.0, 100.0));
  try {
    std::printf("never printed: %g\n", equity::ownership_fraction(10.0, 0.0));
  } catch (const std::invalid_argument& err) {
    std::printf("ownership_fraction(10, 0) throws std::invalid_argument: %s\n", err.what());
  }
  return 0;
}
