// The option formulas' rows (row.hpp), in pyquorvant.options's order (profit_call last); the
// surface they hold is fixed, as equity.hpp says.
#pragma once

#include <limits>

#include "formulas/row.hpp"
#include "quorvant/options.hpp"
#include "steps/options.hpp"

namespace quorvant::formulas::options {

namespace fn = quorvant::options;
namespace st = steps::options;

struct payoff_call {
  static constexpr const char* name = "payoff_call";
  static constexpr const char* summary =
      "Calculate the payoff of a European call option at expiration";
  static constexpr Param params[] = {{"ST"}, {"K"}};
  static constexpr auto function = &fn::payoff_call;
  static constexpr auto step = &st::payoff_call<>;
};

struct payoff_put {
  static constexpr const char* name = "payoff_put";
  static constexpr const char* summary =
      "Calculate the payoff of a European put option at expiration";
  static constexpr Param params[] = {{"ST"}, {"K"}};
  static constexpr auto function = &fn::payoff_put;
  static constexpr auto step = &st::payoff_put<>;
};

struct payoff_asian_call {
  static constexpr const char* name = "payoff_asian_call";
  static constexpr const char* summary =
      "Calculate the payoff of an Asian call option at expiration";
  static constexpr Param params[] = {{"average_price"}, {"K"}};
  static constexpr auto function = &fn::payoff_asian_call;
  static constexpr auto step = &st::payoff_asian_call<>;
};

struct payoff_binomial_call {
  static constexpr const char* name = "payoff_binomial_call";
  static constexpr const char* summary =
      "Calculate call option payoffs in up and down states for binomial model";
  static constexpr Param params[] = {{"Su"}, {"Sd"}, {"K"}};
  static constexpr auto function = &fn::payoff_binomial_call;
  static constexpr auto step = &st::payoff_binomial_call<>;
};

struct hedge_ratio_binomial {
  static constexpr const char* name = "hedge_ratio_binomial";
  static constexpr const char* summary = "Calculate hedge ratio (delta) for binomial option model";
  static constexpr Param params[] = {{"Cu"}, {"Cd"}, {"Su"}, {"Sd"}};
  static constexpr auto function = &fn::hedge_ratio_binomial;
  static constexpr auto step = &st::hedge_ratio_binomial<>;
};

struct loan_binomial {
  static constexpr const char* name = "loan_binomial";
  static constexpr const char* summary =
      "Calculate loan amount needed for binomial replication strategy";
  static constexpr Param params[] = {{"Cu"}, {"Cd"}, {"Su"}, {"Sd"}, {"r"}};
  static constexpr auto function = &fn::loan_binomial;
  static constexpr auto step = &st::loan_binomial<>;
};

struct price_binomial_one_period {
  static constexpr const char* name = "price_binomial_one_period";
  static constexpr const char* summary = "Price option using one-period binomial replication";
  static constexpr Param params[] = {{"S0"}, {"Delta"}, {"B_hat"}, {"r"}, {"tau", 1.0}};
  static constexpr auto function = &fn::price_binomial_one_period;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::price_binomial_one_period<Libm>;
};

struct price_risk_neutral_one_period {
  static constexpr const char* name = "price_risk_neutral_one_period";
  static constexpr const char* summary =
      "Price option using risk-neutral valuation in one-period binomial model";
  static constexpr Param params[] = {{"S0"}, {"Su"}, {"Sd"}, {"Cu"}, {"Cd"}, {"r"}, {"tau", 1.0}};
  static constexpr auto function = &fn::price_risk_neutral_one_period;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::price_risk_neutral_one_period<Libm>;
};

struct check_put_call_parity {
  static constexpr const char* name = "check_put_call_parity";
  static constexpr const char* summary =
      "Check if put-call parity relationship holds within tolerance";
  // A NaN q means "no yield": the default, and any NaN a caller passes.
  static constexpr Param params[] = {
      {"C"},        {"P"},   {"S"},      {"K"},
      {"r"},        {"tau"}, {"D", 0.0}, {"q", std::numeric_limits<double>::quiet_NaN()},
      {"tol", 1e-8}};
  static constexpr auto function = &fn::check_put_call_parity;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::check_put_call_parity<Libm>;
};

struct profit_call {
  static constexpr const char* name = "profit_call";
  static constexpr const char* summary =
      "Calculate profit/loss from holding a call option to expiration";
  static constexpr Param params[] = {{"ST"}, {"K"}, {"premium"}, {"r"}, {"tau"}};
  static constexpr auto function = &fn::profit_call;
  template <class Libm = steps::CLibm>
  static constexpr auto step = &st::profit_call<Libm>;
};

struct table : Table<payoff_call, payoff_put, payoff_asian_call, payoff_binomial_call,
                     hedge_ratio_binomial, loan_binomial, price_binomial_one_period,
                     price_risk_neutral_one_period, check_put_call_parity, profit_call> {
  static constexpr const char* group = "options";
};

}  // namespace quorvant::formulas::options
