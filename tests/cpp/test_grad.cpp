// The partials of <quorvant/grad.hpp>: the value to the bit of the formula's own call, every
// partial to the bit of a step-by-step model of the derivative rules (grad_table.hpp), the edges
// the rules promise, the checks, and a row of the formulas' tables without its partials failing
// by its name.
#include <cmath>
#include <cstddef>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "formulas/equity.hpp"
#include "formulas/forwards.hpp"
#include "formulas/options.hpp"
#include "formulas/rates.hpp"
#include "grad/formulas.hpp"
#include "grad_table.hpp"
#include "ieee.hpp"
#include "quorvant/quorvant.hpp"

namespace {

using quorvant::testing::SameDouble;
using quorvant::testing::ThrowsInvalid;
using quorvant::testing::grad::Doubles;
using quorvant::testing::grad::Formula;
using quorvant::testing::grad::Formulas;
namespace eq = quorvant::equity;
namespace op = quorvant::options;
namespace rt = quorvant::rates;

struct FormulaName {
  std::string operator()(const ::testing::TestParamInfo<Formula>& info) const {
    return info.param.name;
  }
};

class GradModel : public ::testing::TestWithParam<Formula> {};

// On random inputs (a fixed seed), and on inputs drawn again from the same ranges with a tie of
// the payoffs' strike to the price, where the kink's branch decides.
TEST_P(GradModel, ValueAndPartialsBits) {
  const Formula& f = GetParam();
  std::mt19937_64 engine(20270103);
  const std::size_t n = f.ranges.size();
  for (int draw = 0; draw < 2000; ++draw) {
    Doubles x(n);
    for (std::size_t i = 0; i < n; ++i) {
      x[i] = std::uniform_real_distribution<double>(f.ranges[i].first, f.ranges[i].second)(engine);
    }
    if (draw % 10 == 0 && n >= 2 && f.ranges[0] == f.ranges[1]) {
      x[1] = x[0];
    }
    const Doubles values = f.call(x);
    const Doubles got = f.grad(x);
    const std::size_t k = values.size();
    ASSERT_EQ(got.size(), k * (n + 1)) << "one partial per input";
    for (std::size_t c = 0; c < k; ++c) {
      ASSERT_TRUE(SameDouble(values[c], got[c])) << "value " << c << " at draw " << draw;
    }
    for (std::size_t j = 0; j < n; ++j) {
      Doubles dx(n, 0.0);
      dx[j] = 1.0;
      const Doubles want = f.model(x, dx);
      for (std::size_t c = 0; c < k; ++c) {
        ASSERT_TRUE(SameDouble(values[c], want[c])) << "the model's value " << c;
        ASSERT_TRUE(SameDouble(want[k + c], got[k + j * k + c]))
            << "partial " << j << " (" << c << ") at draw " << draw;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formulas, GradModel, ::testing::ValuesIn(Formulas()), FormulaName());

// ---------------------------------------------------------------------------------------------
// The edges that the rules promise.

TEST(GradEdges, KinkTakesTheBranchOfTheStep) {
  const auto g = op::grad::payoff_call(100.0, 100.0);
  EXPECT_TRUE(SameDouble(0.0, g.value));
  EXPECT_TRUE(SameDouble(0.0, g.ST));
  EXPECT_TRUE(SameDouble(0.0, g.K));
  // A NaN fails the comparison: a +0.0 payoff with no slope, as the value has no NaN.
  const auto n = op::grad::payoff_put(quorvant::testing::kNaN, 100.0);
  EXPECT_TRUE(SameDouble(0.0, n.ST));
  EXPECT_TRUE(SameDouble(0.0, n.K));
}

// m = 0: r / m is infinite and pow(inf, 0) is 1, so the value is p0. The partial along p0 meets
// no term with the infinity: its tangent is zero there.
TEST(GradEdges, ZeroTangentTermsLeaveNoNaN) {
  const auto g = rt::grad::compound_discrete(1000.0, 0.05, 0, 2.0);
  EXPECT_TRUE(SameDouble(1000.0, g.value));
  EXPECT_TRUE(SameDouble(1.0, g.p0));
  EXPECT_TRUE(SameDouble(0.0, g.years));
  // S0 takes no part in profit_with_costs.
  EXPECT_TRUE(SameDouble(0.0, eq::grad::profit_with_costs(1.0, 2.0, 0.05, 1.0, 0.5, 1.0).S0));
  // No dividends: the sum is the starting 0.0 whatever r is, and so is its slope.
  const auto d = eq::grad::ddm_infinite({}, quorvant::testing::kNaN);
  EXPECT_TRUE(SameDouble(0.0, d.value));
  EXPECT_TRUE(SameDouble(0.0, d.r));
  EXPECT_TRUE(d.dividends.empty());
}

// Elements of prices_prev past those of prices_now are not read: their partials are 0.
TEST(GradEdges, UnreadElementsHaveZeroPartials) {
  const auto g = eq::grad::index_value_line_arith(100.0, {2.0}, {1.0, 5.0});
  ASSERT_EQ(g.prices_prev.size(), 2U);
  EXPECT_TRUE(SameDouble(0.0, g.prices_prev[1]));
  EXPECT_TRUE(SameDouble(-200.0, g.prices_prev[0]));
}

TEST(GradEdges, ChecksAndMessagesAreTheFormulas) {
  EXPECT_TRUE(ThrowsInvalid([] { (void)eq::grad::ownership_fraction(1.0, 0.0); },
                            "shares_outstanding must be > 0"));
  EXPECT_TRUE(ThrowsInvalid([] { (void)eq::grad::return_simple(1.0, -0.0); },
                            "Previous price must be nonzero"));
  EXPECT_TRUE(
      ThrowsInvalid([] { (void)eq::grad::cost_of_equity(1.0, 1.0, 0.0); }, "S0 must be nonzero"));
  EXPECT_TRUE(ThrowsInvalid([] { (void)eq::grad::ddm_gordon_growth(1.0, 0.05, 0.05); },
                            "g must be less than r"));
  EXPECT_TRUE(ThrowsInvalid(
      [] {
        (void)eq::grad::index_value_line_geo(1.0, {1.0, 2.0}, {1.0});
      },
      "prices_prev has 1 elements, fewer than the 2 of prices_now"));
  EXPECT_TRUE(ThrowsInvalid(
      [] {
        (void)eq::grad::index_value_line_arith(1.0, {1.0, 2.0}, {1.0});
      },
      "prices_prev has 1 elements, fewer than the 2 of prices_now"));
}

// ---------------------------------------------------------------------------------------------
// Every row of the formulas' tables with a floating-point result has its partials (a struct
// <name>_result and a function <name> in grad.hpp) and a model in grad_table.hpp: a formula
// without them fails here by its name.

std::string ReadGradHeader() {
  std::ifstream in(std::string(QUORVANT_INCLUDE_DIR) + "/quorvant/grad.hpp");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> FloatingFormulas() {
  std::vector<std::string> names;
  const auto add = [&names](auto row) {
    if constexpr (quorvant::grad::has_partials<decltype(row)>) {
      names.emplace_back(decltype(row)::name);
    }
  };
  quorvant::formulas::for_each_row<quorvant::formulas::equity::table>(add);
  quorvant::formulas::for_each_row<quorvant::formulas::options::table>(add);
  quorvant::formulas::for_each_row<quorvant::formulas::forwards::table>(add);
  quorvant::formulas::for_each_row<quorvant::formulas::rates::table>(add);
  return names;
}

class GradCoverage : public ::testing::TestWithParam<std::string> {};

TEST_P(GradCoverage, HasPartialsAndModel) {
  const std::string& name = GetParam();
  const std::string grad = ReadGradHeader();
  EXPECT_TRUE(std::regex_search(grad, std::regex("struct " + name + "_result \\{")))
      << "no struct " << name << "_result";
  EXPECT_TRUE(std::regex_search(grad, std::regex(name + "_result\\s+" + name + "\\(")))
      << "no function " << name;
  std::set<std::string> modelled;
  for (const Formula& f : Formulas()) {
    modelled.insert(f.name);
  }
  EXPECT_EQ(modelled.count(name), 1U) << "no model of " << name;
}

struct HeaderName {
  std::string operator()(const ::testing::TestParamInfo<std::string>& param) const {
    return param.param;
  }
};

INSTANTIATE_TEST_SUITE_P(Tables, GradCoverage, ::testing::ValuesIn(FloatingFormulas()),
                         HeaderName());

// The coverage above runs once per formula the tables' walk finds: a walk that found none would
// check nothing. No count is written here, so that a formula added to a table is checked above,
// by its name, rather than failing a total.
TEST(GradCoverage, EveryFormulaIsSeen) { EXPECT_FALSE(FloatingFormulas().empty()); }

}  // namespace
