// Compiled by the tests steps.refuse.* with a fast-math flag and no -fno-fast-math after it, or
// without -frounding-math: each compilation must stop at src/steps/ieee.hpp with its message,
// never produce an object.
#include "steps/equity.hpp"
#include "steps/forwards.hpp"
#include "steps/options.hpp"
#include "steps/rates.hpp"
