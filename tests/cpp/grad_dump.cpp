// The bits of the public grad functions for the Python suite, which compares the array module's
// partials with them (tests/python/arrays/test_grad.py). Each line of the input is a formula's
// name and its flattened inputs as 16 hex digits of their bits (grad_table.hpp's order, a
// sequence of three elements); each line of the output is the flattened values and partials in
// the same form, or "error <message>" where the function throws.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

#include "grad_table.hpp"

namespace {

double FromBits(const std::string& hex) {
  const std::uint64_t bits = std::stoull(hex, nullptr, 16);
  double x = 0.0;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

std::string Bits(double x) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &x, sizeof x);
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

}  // namespace

int main() {
  std::map<std::string, const quorvant::testing::grad::Formula*> by_name;
  for (const auto& f : quorvant::testing::grad::Formulas()) {
    by_name[f.name] = &f;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string name;
    words >> name;
    const auto found = by_name.find(name);
    if (found == by_name.end()) {
      std::cerr << "grad_dump: no formula " << name << "\n";
      return 2;
    }
    quorvant::testing::grad::Doubles x;
    for (std::string hex; words >> hex;) {
      x.push_back(FromBits(hex));
    }
    try {
      const auto got = found->second->grad(x);
      for (std::size_t i = 0; i < got.size(); ++i) {
        std::cout << (i == 0 ? "" : " ") << Bits(got[i]);
      }
      std::cout << "\n";
    } catch (const std::invalid_argument& e) {
      std::cout << "error " << e.what() << "\n";
    }
  }
  return 0;
}
