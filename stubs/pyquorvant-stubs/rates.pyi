"""Interest rate and discounting functions"""

import typing

def compound_discrete(
    p0: typing.SupportsFloat,
    r: typing.SupportsFloat,
    m: typing.SupportsInt,
    years: typing.SupportsFloat,
) -> float:
    """Calculate compound interest with discrete compounding"""

def compound_continuous(
    p0: typing.SupportsFloat, r: typing.SupportsFloat, t: typing.SupportsFloat
) -> float:
    """Calculate compound interest with continuous compounding"""

def roll_forward_cont(
    P_t: typing.SupportsFloat, r: typing.SupportsFloat, tau: typing.SupportsFloat
) -> float:
    """Roll a value forward in time using continuous compounding"""

def roll_back_cont(
    P_t: typing.SupportsFloat, r: typing.SupportsFloat, tau: typing.SupportsFloat
) -> float:
    """Discount a value back in time using continuous compounding"""

def nominal_to_continuous(R: typing.SupportsFloat, m: typing.SupportsFloat) -> float:
    """Convert nominal (discrete) interest rate to continuous compounding rate"""

def continuous_to_nominal(r: typing.SupportsFloat, m: typing.SupportsFloat) -> float:
    """Convert continuous compounding rate to nominal (discrete) interest rate"""
