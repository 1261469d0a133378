"""The shape of pyquorvant: submodules, registration order, signatures, docstrings, identity."""

import importlib
import math
import os
import pickle
import subprocess
import sys
import textwrap

import pytest

import pyquorvant

F = "typing.SupportsFloat"
I = "typing.SupportsInt"
SEQ = "collections.abc.Sequence[typing.SupportsFloat]"

SUBMODULES = [
    ("equity", "Equity analysis functions"),
    ("options", "Options pricing and analysis functions"),
    ("forwards", "Forward contract pricing functions"),
    ("rates", "Interest rate and discounting functions"),
]


def p(*names, kind=F):
    return [(name, kind, None) for name in names]


# (submodule, name, [(parameter, annotation, default repr or None)], result, docstring),
# in registration order.
FUNCTIONS = [
    (
        "equity",
        "market_cap",
        p("shares_outstanding", "price"),
        "float",
        "Calculate the market capitalization of a company",
    ),
    (
        "equity",
        "ownership_fraction",
        p("shares_owned", "shares_outstanding"),
        "float",
        "Calculate the ownership fraction for a given number of shares",
    ),
    (
        "equity",
        "return_simple",
        p("Pt", "Pt_prev"),
        "float",
        "How much did this stock gain/lose relative to its previous price?",
    ),
    (
        "equity",
        "index_price_weighted",
        p("prices", kind=SEQ) + p("D"),
        "float",
        "Calculate price-weighted index value",
    ),
    (
        "equity",
        "index_cap_weighted",
        p("prev_index") + p("caps_now", "caps_prev", kind=SEQ) + [("J", F, "0.0")],
        "float",
        "Calculate capitalization-weighted index value",
    ),
    (
        "equity",
        "index_value_line_geo",
        p("prev_index") + p("prices_now", "prices_prev", kind=SEQ),
        "float",
        "Calculate Value Line geometric index",
    ),
    (
        "equity",
        "index_value_line_arith",
        p("prev_index") + p("prices_now", "prices_prev", kind=SEQ),
        "float",
        "Calculate Value Line arithmetic index",
    ),
    (
        "equity",
        "profit_simple",
        p("S0", "ST", "r", "tau"),
        "float",
        "Calculate simple profit from holding a stock position",
    ),
    (
        "equity",
        "profit_with_costs",
        p("S0", "ST", "r", "tau", "D_tau", "C0"),
        "float",
        "Calculate profit from holding a stock position with transaction costs and dividends",
    ),
    (
        "equity",
        "ddm_single_period",
        p("D1", "S1", "r"),
        "float",
        "Single-period dividend discount model",
    ),
    (
        "equity",
        "ddm_multi_period",
        p("dividends", kind=SEQ) + p("ST", "r"),
        "float",
        "Multi-period dividend discount model with terminal value",
    ),
    (
        "equity",
        "ddm_infinite",
        p("dividends", kind=SEQ) + p("r"),
        "float",
        "Infinite-period dividend discount model (perpetuity)",
    ),
    (
        "equity",
        "cost_of_equity",
        p("D1", "S1", "S0"),
        "float",
        "Calculate cost of equity using dividend growth model",
    ),
    (
        "equity",
        "ddm_gordon_growth",
        p("D1", "r", "g"),
        "float",
        "Gordon growth model for dividend discount valuation",
    ),
    (
        "options",
        "payoff_call",
        p("ST", "K"),
        "float",
        "Calculate the payoff of a European call option at expiration",
    ),
    (
        "options",
        "payoff_put",
        p("ST", "K"),
        "float",
        "Calculate the payoff of a European put option at expiration",
    ),
    (
        "options",
        "payoff_asian_call",
        p("average_price", "K"),
        "float",
        "Calculate the payoff of an Asian call option at expiration",
    ),
    (
        "options",
        "payoff_binomial_call",
        p("Su", "Sd", "K"),
        "tuple[float, float]",
        "Calculate call option payoffs in up and down states for binomial model",
    ),
    (
        "options",
        "hedge_ratio_binomial",
        p("Cu", "Cd", "Su", "Sd"),
        "float",
        "Calculate hedge ratio (delta) for binomial option model",
    ),
    (
        "options",
        "loan_binomial",
        p("Cu", "Cd", "Su", "Sd", "r"),
        "float",
        "Calculate loan amount needed for binomial replication strategy",
    ),
    (
        "options",
        "price_binomial_one_period",
        [*p("S0", "Delta", "B_hat", "r"), ("tau", F, "1.0")],
        "float",
        "Price option using one-period binomial replication",
    ),
    (
        "options",
        "price_risk_neutral_one_period",
        [*p("S0", "Su", "Sd", "Cu", "Cd", "r"), ("tau", F, "1.0")],
        "float",
        "Price option using risk-neutral valuation in one-period binomial model",
    ),
    (
        "options",
        "check_put_call_parity",
        [*p("C", "P", "S", "K", "r", "tau"), ("D", F, "0.0"), ("q", F, "nan"), ("tol", F, "1e-08")],
        "bool",
        "Check if put-call parity relationship holds within tolerance",
    ),
    (
        "options",
        "profit_call",
        p("ST", "K", "premium", "r", "tau"),
        "float",
        "Calculate profit/loss from holding a call option to expiration",
    ),
    (
        "forwards",
        "forward_price_no_div",
        p("S", "r", "tau"),
        "float",
        "Calculate forward price for an asset with no dividends",
    ),
    (
        "forwards",
        "forward_price_with_div",
        p("S", "D", "r", "tau"),
        "float",
        "Calculate forward price for an asset with known discrete dividend",
    ),
    (
        "forwards",
        "forward_price_cont_yield",
        p("S", "r", "q", "tau"),
        "float",
        "Calculate forward price for an asset with continuous dividend yield",
    ),
    (
        "rates",
        "compound_discrete",
        p("p0", "r") + p("m", kind=I) + p("years"),
        "float",
        "Calculate compound interest with discrete compounding",
    ),
    (
        "rates",
        "compound_continuous",
        p("p0", "r", "t"),
        "float",
        "Calculate compound interest with continuous compounding",
    ),
    (
        "rates",
        "roll_forward_cont",
        p("P_t", "r", "tau"),
        "float",
        "Roll a value forward in time using continuous compounding",
    ),
    (
        "rates",
        "roll_back_cont",
        p("P_t", "r", "tau"),
        "float",
        "Discount a value back in time using continuous compounding",
    ),
    (
        "rates",
        "nominal_to_continuous",
        p("R", "m"),
        "float",
        "Convert nominal (discrete) interest rate to continuous compounding rate",
    ),
    (
        "rates",
        "continuous_to_nominal",
        p("r", "m"),
        "float",
        "Convert continuous compounding rate to nominal (discrete) interest rate",
    ),
]

FUNCTION_IDS = [f"{sub}.{name}" for sub, name, *_ in FUNCTIONS]


def signature(params, result):
    rendered = []
    for name, kind, default in params:
        rendered.append(f"{name}: {kind}" + (f" = {default}" if default is not None else ""))
    return "(" + ", ".join(rendered) + ") -> " + result


def public(module):
    return [name for name in vars(module) if not name.startswith("__")]


def test_module_docstring_and_only_the_four_submodules():
    assert pyquorvant.__doc__ == "Quorvant - A bilingual quantitative finance toolkit"
    assert public(pyquorvant) == [name for name, _ in SUBMODULES]


@pytest.mark.parametrize(("name", "doc"), SUBMODULES)
def test_submodule_is_a_registered_plain_module(name, doc):
    sub = getattr(pyquorvant, name)
    assert type(sub) is type(pyquorvant)
    assert sub.__name__ == f"pyquorvant.{name}"
    assert sub.__doc__ == doc
    assert sub.__file__ == pyquorvant.__file__
    assert sub.__spec__ is None
    assert sys.modules[f"pyquorvant.{name}"] is sub


@pytest.mark.parametrize(("name", "_doc"), SUBMODULES)
def test_functions_registered_in_table_order(name, _doc):
    expected = [fn for sub, fn, *_ in FUNCTIONS if sub == name]
    assert public(getattr(pyquorvant, name)) == expected


@pytest.mark.parametrize(("sub", "name", "params", "result", "doc"), FUNCTIONS, ids=FUNCTION_IDS)
def test_function_metadata(sub, name, params, result, doc):
    fn = getattr(getattr(pyquorvant, sub), name)
    assert fn.__name__ == name
    assert fn.__module__ == f"pyquorvant.{sub}"
    assert fn.__doc__ == f"{name}{signature(params, result)}\n\n{doc}\n"


def test_doc_lines_of_market_cap():
    lines = pyquorvant.equity.market_cap.__doc__.split("\n")
    assert lines[:3] == [
        (
            "market_cap(shares_outstanding: typing.SupportsFloat, price: typing.SupportsFloat)"
            " -> float"
        ),
        "",
        "Calculate the market capitalization of a company",
    ]


def test_help_of_a_submodule_lists_its_docstring_and_functions():
    import pydoc

    text = pydoc.render_doc(pyquorvant.forwards, renderer=pydoc.plaintext)
    assert "Forward contract pricing functions" in text
    assert "forward_price_cont_yield(S: typing.SupportsFloat" in text


@pytest.mark.parametrize(("sub", "name", "params", "result", "doc"), FUNCTIONS, ids=FUNCTION_IDS)
def test_every_parameter_is_a_keyword(sub, name, params, result, doc):
    fn = getattr(getattr(pyquorvant, sub), name)
    needs_sequence = {pname for pname, kind, _ in params if kind == SEQ}
    # Distinct, falling values: a swapped pair of parameters shows, and g stays below r.
    kwargs = {
        pname: ([1.0] if pname in needs_sequence else (2 if kind == I else 3.0 - 0.25 * i))
        for i, (pname, kind, _) in enumerate(params)
    }
    positional = [kwargs[pname] for pname, _, _ in params]
    got_kw = fn(**dict(reversed(list(kwargs.items()))))
    got_pos = fn(*positional)
    assert repr(got_kw) == repr(got_pos)


class TestIdentity:
    def test_reimport_gives_the_same_objects(self):
        module, fn = pyquorvant, pyquorvant.equity.market_cap
        del sys.modules["pyquorvant"]
        try:
            again = importlib.import_module("pyquorvant")
        finally:
            sys.modules["pyquorvant"] = module
        assert again is module
        assert again.equity.market_cap is fn

    def test_reload_gives_the_same_objects(self):
        fn = pyquorvant.rates.compound_discrete
        assert importlib.reload(pyquorvant) is pyquorvant
        assert pyquorvant.rates.compound_discrete is fn

    def test_qualified_imports(self):
        import pyquorvant.rates
        from pyquorvant.equity import market_cap

        assert market_cap is sys.modules["pyquorvant.equity"].market_cap
        assert pyquorvant.rates is sys.modules["pyquorvant.rates"]

    def test_a_deleted_submodule_stays_lost_until_put_back(self):
        # In a process of its own: the deletion cannot be undone by importing again.
        code = textwrap.dedent(
            """
            import pickle, sys
            import pyquorvant
            from pyquorvant import rates
            data = pickle.dumps(rates.roll_back_cont)

            def attempt(what):
                try:
                    what()
                except ModuleNotFoundError as err:
                    print(err)
                else:
                    print("ok")

            del sys.modules["pyquorvant.rates"]
            attempt(lambda: __import__("pyquorvant.rates"))
            attempt(lambda: pickle.loads(data))
            del sys.modules["pyquorvant"]
            attempt(lambda: __import__("pyquorvant.rates"))
            print(sys.modules["pyquorvant"] is pyquorvant)
            attempt(lambda: __import__("pyquorvant", fromlist=["rates"]).rates)
            sys.modules["pyquorvant.rates"] = pyquorvant.rates
            attempt(lambda: __import__("pyquorvant.rates"))
            print(pickle.loads(data) is rates.roll_back_cont)
            """
        )
        out = subprocess.run(
            [sys.executable, "-c", code],
            capture_output=True,
            text=True,
            check=True,
            env={**os.environ, "PYTHONPATH": os.path.dirname(pyquorvant.__file__)},
        ).stdout.splitlines()
        lost = "No module named 'pyquorvant.rates'; 'pyquorvant' is not a package"
        assert out == [lost, lost, lost, "True", "ok", "ok", "True"]

    @pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
    @pytest.mark.parametrize(("sub", "name"), [row[:2] for row in FUNCTIONS], ids=FUNCTION_IDS)
    def test_functions_pickle_by_reference(self, sub, name, protocol):
        fn = getattr(getattr(pyquorvant, sub), name)
        assert pickle.loads(pickle.dumps(fn, protocol)) is fn


class TestCallMatching:
    market_cap = staticmethod(pyquorvant.equity.market_cap)

    def test_keywords_in_any_order(self):
        assert self.market_cap(price=2.0, shares_outstanding=10) == 20.0

    @pytest.mark.parametrize(
        ("args", "kwargs", "invoked"),
        [
            pytest.param((10, 2), {"price": 2.0}, "10, 2; kwargs: price=2.0", id="twice"),
            pytest.param((10,), {}, "10", id="too-few"),
            pytest.param((10, 2, 3), {}, "10, 2, 3", id="too-many"),
            pytest.param((10, 2), {"prize": 1}, "10, 2; kwargs: prize=1", id="unknown-keyword"),
            pytest.param(("10", 2), {}, "'10', 2", id="unconvertible"),
        ],
    )
    def test_refusals_raise_the_standard_type_error(self, args, kwargs, invoked):
        with pytest.raises(TypeError) as err:
            self.market_cap(*args, **kwargs)
        assert str(err.value) == (
            "market_cap(): incompatible function arguments. The following argument types are"
            " supported:\n    1. (shares_outstanding: typing.SupportsFloat, price:"
            f" typing.SupportsFloat) -> float\n\nInvoked with: {invoked}"
        )

    def test_first_refused_argument_stops_conversion(self):
        drawn = []

        def prices():
            drawn.append(True)
            yield 1.0

        with pytest.raises(TypeError):
            pyquorvant.equity.index_cap_weighted("x", prices(), [1.0])
        assert drawn == []


def test_defaults_are_shown_and_used():
    parity = pyquorvant.options.check_put_call_parity
    assert parity(10, 15, 100, 105, 0, 1) is True
    assert parity(10, 15, 100, 105, 0, 1, q=math.nan) is True
    with pytest.raises(TypeError):
        parity(10, 15, 100, 105, 0, 1, q=None)
