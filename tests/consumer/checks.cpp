// equity.hpp alone, without <stdexcept>: catching what its checks throw must compile.
#include <quorvant/equity.hpp>

#include <cstring>

bool rejects_zero_shares() {
  try {
    static_cast<void>(quorvant::equity::ownership_fraction(10.0, 0.0));
  } catch (const std::invalid_argument& err) {
    return std::strcmp(err.what(), "shares_outstanding must be > 0") == 0;
  }
  return false;
}
