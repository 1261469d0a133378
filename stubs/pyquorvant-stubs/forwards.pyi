"""Forward contract pricing functions"""

import typing

def forward_price_no_div(
    S: typing.SupportsFloat, r: typing.SupportsFloat, tau: typing.SupportsFloat
) -> float:
    """Calculate forward price for an asset with no dividends"""

def forward_price_with_div(
    S: typing.SupportsFloat,
    D: typing.SupportsFloat,
    r: typing.SupportsFloat,
    tau: typing.SupportsFloat,
) -> float:
    """Calculate forward price for an asset with known discrete dividend"""

def forward_price_cont_yield(
    S: typing.SupportsFloat,
    r: typing.SupportsFloat,
    q: typing.SupportsFloat,
    tau: typing.SupportsFloat,
) -> float:
    """Calculate forward price for an asset with continuous dividend yield"""
