// Calls one function of each installed header and checks results that are exact by construction.
#include <quorvant/equity.hpp>
#include <quorvant/forwards.hpp>
#include <quorvant/options.hpp>
#include <quorvant/rates.hpp>

#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <utility>

// Prints one line per check and carries on after a mismatch, so a single run lists them all; the
// shared count then decides the exit status.
int main() {
  int failures = 0;
  auto check = [&failures](const char* what, bool ok) {
    std::printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    failures += ok ? 0 : 1;
  };
  // 110/100 - 1 gives 0.10000000000000009 in doubles, while (110 - 100)/100 would give 0.1, so
  // exact equality pins the order of operations.
  check("equity::return_simple quotient first",
        quorvant::equity::return_simple(110.0, 100.0) == 0.10000000000000009);
  try {
    quorvant::equity::ownership_fraction(1.0, 0.0);
    // Reached only when the call above returned without throwing.
    check("equity::ownership_fraction throws", false);
  } catch (const std::invalid_argument& e) {
    // The string_view compares characters; two plain char pointers would compare addresses.
    check("equity::ownership_fraction throws", std::string_view(e.what()) ==
                                                   "shares_outstanding must be > 0");
  }
  check("options::payoff_binomial_call",
        quorvant::options::payoff_binomial_call(120.0, 80.0, 100.0) ==
            std::pair<double, double>(20.0, 0.0));
  check("forwards::forward_price_no_div at tau 0",
        quorvant::forwards::forward_price_no_div(100.0, 0.05, 0.0) == 100.0);
  // A zero rate leaves a growth factor of exactly 1, so no tolerance is needed.
  check("rates::compound_discrete at r 0", quorvant::rates::compound_discrete(1000.0, 0.0, 12, 2.0) ==
                                               1000.0);
  return failures == 0 ? 0 : 1;
}
