// What a downstream program sees of the core: the headers compile on their own, under the
// warnings a careful project turns on, and the functions give the documented results.
#include <quorvant/equity.hpp>

int main() { return quorvant::equity::market_cap(2.0, 3.0) == 6.0 ? 0 : 1; }
