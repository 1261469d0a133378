"""The DuckDB extension, quorvant.duckdb_extension, in the real duckdb package (scripts/test runs
this file on two releases): every function registered with pyquorvant's names, parameters and
defaults; every present row with the bits of the scalar pyquorvant call (through the vector kernels
of exp, log and pow and without them), NULL rows NULL and never computed; a failing check as DuckDB's Invalid Input Error with the toolkit's message; one symbol
exported and DuckDB's own footer."""

import math
import os
import subprocess
import sys

import duckdb
import numpy as np
import pyarrow as pa
import pytest
from catalog import FLOAT, INT, SEQUENCE, falling, identical
from catalog import FUNCTIONS as CATALOG
from oracle import M_VALUES, SPECIAL

from pyquorvant_ufunc import _registry, _ufuncs
from pyquorvant_ufunc import duckdb as quorvant_duckdb

FUNCTIONS = _registry.FUNCTIONS
IDS = [f.qualname for f in FUNCTIONS]
WITH_DEFAULTS = [f for f in FUNCTIONS if f.params[-1].default is not None]
# Past DuckDB's chunk of 2048 rows, so that every function runs on a second chunk.
ROWS = 2600
FAILING_ROW = 2400

SQL_TYPES = {FLOAT: "DOUBLE", INT: "INTEGER", SEQUENCE: "DOUBLE[]"}
ARROW_TYPES = {FLOAT: pa.float64(), INT: pa.int32(), SEQUENCE: pa.list_(pa.float64())}
RESULT_TYPES = {
    "float": "DOUBLE",
    "bool": "BOOLEAN",
    "tuple[float, float]": "STRUCT({} DOUBLE, {} DOUBLE)".format(*_ufuncs.pair_fields),
}


@pytest.fixture(scope="module")
def connection():
    with quorvant_duckdb.connect() as con:
        yield con


def query(con, function, columns, arity=None):
    """function over the columns (a dict of pyarrow arrays, named a0, a1, ...) in row order; the
    first arity of them when given."""
    arity = len(columns) if arity is None else arity
    frame = pa.table({"i": pa.array(range(len(columns["a0"]))), **columns})  # noqa: F841
    arguments = ", ".join(f"a{k}" for k in range(arity))
    return con.sql(f"select {function.name}({arguments}) from frame order by i")


def python_value(function, got):
    """A result of DuckDB as the scalar call gives it: the struct as the pair of its fields."""
    if function.result == "tuple[float, float]" and got is not None:
        return tuple(got[field] for field in _ufuncs.pair_fields)
    return got


def draw_value(rng, kind):
    if kind == INT:
        return int(rng.choice(M_VALUES))
    if kind == SEQUENCE:
        return [draw_value(rng, FLOAT) for _ in range(rng.integers(0, 5))]
    if rng.random() < 0.3:
        return float(rng.choice(SPECIAL))
    return float(rng.choice([-1.0, 1.0]) * rng.lognormal(0.0, 2.0))


def draw_rows(rng, function, nulls):
    """Rows of arguments, None where NULL (a whole argument, or an element of a list), and what the
    scalar call gives for each: None for a row with a NULL; rows whose call fails are left out."""
    rows, expected = [], []
    while len(rows) < ROWS:
        row = [draw_value(rng, param.kind) for param in function.params]
        for k, param in enumerate(function.params):
            if rng.random() < nulls:
                row[k] = None
            elif param.kind == SEQUENCE and row[k] and rng.random() < nulls:
                row[k][rng.integers(len(row[k]))] = None
        if any(arg is None or (isinstance(arg, list) and None in arg) for arg in row):
            # Kept whatever the other arguments are: a NULL row is never computed, so it cannot
            # fail a check.
            rows.append(row)
            expected.append(None)
            continue
        try:
            expected.append(function.scalar(*row))
        except ValueError:
            continue
        rows.append(row)
    return rows, expected


def columns_of(function, rows):
    return {
        f"a{k}": pa.array([row[k] for row in rows], type=ARROW_TYPES[param.kind])
        for k, param in enumerate(function.params)
    }


def test_every_function_is_registered_with_an_overload_per_count_of_defaults(connection):
    want = set()
    for function in FUNCTIONS:
        required = sum(param.default is None for param in function.params)
        for arity in range(required, len(function.params) + 1):
            kinds = [param.kind for param in function.params[:arity]]
            for m_type in ("INTEGER", "BIGINT") if INT in kinds else ("INTEGER",):
                types = tuple(SQL_TYPES[kind].replace("INTEGER", m_type) for kind in kinds)
                want.add((function.name, types, RESULT_TYPES[function.result]))
    names = sorted({function.name for function in FUNCTIONS})
    got = connection.execute(
        "select function_name, parameter_types, return_type from duckdb_functions() "
        "where function_name in (select unnest(?))",
        [names],
    ).fetchall()
    assert {(name, tuple(types), result) for name, types, result in got} == want


@pytest.mark.parametrize("function", FUNCTIONS, ids=IDS)
def test_rows_have_the_scalar_calls_bits_and_null_rows_are_null(connection, function):
    rng = np.random.default_rng(sum(map(ord, function.qualname)))
    rows, expected = draw_rows(rng, function, nulls=0.08)
    got = query(connection, function, columns_of(function, rows)).fetchall()
    assert len(got) == len(expected)
    for row, want, (value,) in zip(rows, expected, got, strict=True):
        result = python_value(function, value)
        assert result is None if want is None else identical(want, result), (row, want, result)


@pytest.mark.parametrize("function", FUNCTIONS, ids=IDS)
def test_a_chunk_without_null_has_the_scalar_calls_bits(connection, function):
    # The chunks without a validity mask take the loop without a test.
    rng = np.random.default_rng(sum(map(ord, function.qualname)) + 1)
    rows, expected = draw_rows(rng, function, nulls=0.0)
    got = query(connection, function, columns_of(function, rows)).fetchall()
    for row, want, (value,) in zip(rows, expected, got, strict=True):
        assert identical(want, python_value(function, value)), (row, want, value)


@pytest.mark.parametrize("function", WITH_DEFAULTS, ids=[f.qualname for f in WITH_DEFAULTS])
def test_an_overload_of_fewer_arguments_passes_the_defaults(connection, function):
    rng = np.random.default_rng(7)
    rows, _ = draw_rows(rng, function, nulls=0.0)
    columns = columns_of(function, rows)
    required = sum(param.default is None for param in function.params)
    for arity in range(required, len(function.params)):
        got = query(connection, function, columns, arity).fetchall()
        for row, (value,) in zip(rows, got, strict=True):
            want = function.scalar(*row[:arity])
            assert identical(want, python_value(function, value)), (arity, row, want, value)


# The arguments that make each fallible function fail, at FAILING_ROW: (parameter, value).
FAILING = {
    "equity.ownership_fraction": {1: 0.0},
    "equity.return_simple": {1: 0.0},
    "equity.cost_of_equity": {2: 0.0},
    "equity.ddm_gordon_growth": {2: math.inf},
    "equity.index_value_line_geo": {1: [1.0, 2.0], 2: [1.0]},
    "equity.index_value_line_arith": {1: [1.0, 2.0], 2: [1.0]},
}


def failing_columns(function, failing):
    good = falling(CATALOG[IDS.index(function.qualname)])
    rows = [list(good) for _ in range(ROWS)]
    for k, value in failing.items():
        rows[FAILING_ROW][k] = value
    return columns_of(function, rows), rows[FAILING_ROW]


@pytest.mark.parametrize("qualname", FAILING)
def test_a_failing_check_is_an_invalid_input_error_that_try_finds(connection, qualname):
    function = _registry.FUNCTIONS[IDS.index(qualname)]
    columns, failing = failing_columns(function, FAILING[qualname])
    with pytest.raises(ValueError) as scalar:
        function.scalar(*failing)
    with pytest.raises(duckdb.InvalidInputException) as raised:
        query(connection, function, columns).fetchall()
    assert str(raised.value) == f"Invalid Input Error: {scalar.value}"
    frame = pa.table({"i": pa.array(range(ROWS)), **columns})  # noqa: F841
    arguments = ", ".join(columns)
    found = connection.sql(f"select i from frame where try({function.name}({arguments})) is null")
    assert found.fetchall() == [(FAILING_ROW,)]


@pytest.mark.parametrize("m", [2**31, -(2**31) - 1, 2**40])
def test_a_bigint_m_outside_32_bits_is_refused_by_its_value(connection, m):
    sql = "select compound_discrete(1000.0, 0.05, m, 2.0) from (select ?::BIGINT as m)"
    with pytest.raises(duckdb.InvalidInputException) as raised:
        connection.execute(sql, [m]).fetchall()
    assert str(raised.value) == f"Invalid Input Error: {_ufuncs.does_not_fit('m', m)}"


def test_a_bigint_m_inside_32_bits_has_the_scalar_calls_bits(connection):
    function = _registry.FUNCTIONS[IDS.index("rates.compound_discrete")]
    sql = "select compound_discrete(1000.0, 0.05, ?::BIGINT, 2.0)"
    for m in M_VALUES:
        (got,) = connection.execute(sql, [m]).fetchone()
        assert identical(function.scalar(1000.0, 0.05, m, 2.0), got), m


def test_without_the_kernels_the_rows_are_the_scalar_steps():
    # Under QUORVANT_SCALAR_LIBM=1 the probe chooses no kernel, and every row is the plain scalar
    # steps': those of the formulas that call exp, log or pow, which go four at a time through the
    # kernels here, and those of the others, which go through a loop compiled for AVX2 here. The
    # bit tests once more, in a process of their own.
    command = [sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", __file__]
    done = subprocess.run(
        [*command, "-k", "test_rows_have or test_a_chunk_without"],
        env={**os.environ, "QUORVANT_SCALAR_LIBM": "1"},
        capture_output=True,
        text=True,
        check=False,
    )
    assert done.returncode == 0, done.stdout[-3000:]
    assert f"{2 * len(FUNCTIONS)} passed" in done.stdout


def test_the_extension_exports_its_entry_point_alone():
    listed = subprocess.run(
        ["nm", "--dynamic", "--defined-only", "--format=posix", str(quorvant_duckdb.path())],
        capture_output=True,
        text=True,
        check=True,
    ).stdout
    assert [line.split()[0] for line in listed.splitlines()] == ["quorvant_init_c_api"]


def test_the_footer_names_duckdbs_platform_the_c_api_and_its_abi(connection):
    # Eight fields of 32 bytes, last to first, before the 256 bytes of the signature.
    tail = quorvant_duckdb.path().read_bytes()[-512:-256]
    fields = [tail[i : i + 32].rstrip(b"\0").decode() for i in range(0, 256, 32)][::-1]
    (platform,) = connection.execute("pragma platform").fetchone()
    assert fields[:5] == ["4", platform, "v1.2.0", "v0.1.0", "C_STRUCT"]


def test_connect_opens_a_database_with_the_callers_settings(tmp_path):
    path = tmp_path / "book.duckdb"
    with quorvant_duckdb.connect(path, config={"threads": 1}) as con:
        con.sql("create table book as select 1000.0::DOUBLE as p0")
        assert con.execute("select current_setting('threads')").fetchone() == (1,)
        assert con.execute("select market_cap(p0, 2.0) from book").fetchone() == (2000.0,)
    assert path.is_file()


def test_importing_the_module_imports_no_duckdb():
    code = "import sys, pyquorvant_ufunc.duckdb; print('duckdb' in sys.modules)"
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert done.stdout.strip() == "False"
