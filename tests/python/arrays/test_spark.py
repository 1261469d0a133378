"""pyquorvant_ufunc in Spark, a local session on 127.0.0.1: arrow UDFs keep NULL rows NULL and
never compute them (a checked function with a NULL argument gives NULL, no error); pandas UDFs
and mapInArrow give the numpy call's bits, where Spark's own exp differs; a struct for a pair.
Skipped where pyspark is not installed (scripts/test installs it, with a Java runtime)."""

import os
import sys

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

pyspark = pytest.importorskip("pyspark")
from pyspark.sql import SparkSession
from pyspark.sql import functions as F

from pyquorvant_ufunc import equity, options, rates

# pyspark warns of pandas 3 at every UDF (results are read with toArrow, which does not use
# pandas); the warning is pyspark's, not ours.
pytestmark = pytest.mark.filterwarnings("ignore:PySpark does not yet fully support pandas")


@pytest.fixture(scope="module")
def spark():
    os.environ["PYSPARK_PYTHON"] = sys.executable  # the workers run this interpreter
    session = (
        SparkSession.builder.master("local[2]")
        .appName("pyquorvant-tests")
        .config("spark.ui.enabled", "false")
        .config("spark.driver.bindAddress", "127.0.0.1")
        .config("spark.driver.host", "127.0.0.1")
        .getOrCreate()
    )
    yield session
    session.stop()


@pytest.fixture(scope="module")
def book():
    rng = np.random.default_rng(41)
    n = 2000
    frame = pd.DataFrame(
        {
            "p0": rng.uniform(1.0, 1e6, n),
            "r": rng.uniform(-0.05, 0.1, n),
            "t": rng.uniform(0.0, 30.0, n),
            "so": rng.uniform(0.5, 10.0, n),
        }
    )
    nulls = np.arange(n) % 9 == 0
    frame.loc[nulls, "so"] = 0.0  # would fail the check: NULL in Spark
    return frame, nulls


def test_arrow_udf_keeps_nulls_null_and_never_computes_them(spark, book):
    frame, nulls = book
    table = pa.table({"p0": frame.p0, "so": pa.array(frame.so, mask=nulls)})
    df = spark.createDataFrame(table.to_pandas(types_mapper=pd.ArrowDtype))

    @F.arrow_udf("double")
    def ownership(owned: pa.Array, outstanding: pa.Array) -> pa.Array:
        return equity.ownership_fraction(owned, outstanding)

    got = df.select(ownership("p0", "so").alias("v")).toArrow()["v"]
    assert got.is_null().to_numpy(zero_copy_only=False).tolist() == nulls.tolist()
    want = equity.ownership_fraction(frame.p0.to_numpy()[~nulls], frame.so.to_numpy()[~nulls])
    assert got.drop_null().to_numpy().tobytes() == want.tobytes()


def test_pandas_udf_gives_the_bits_where_sparks_exp_does_not(spark, book):
    frame, _ = book
    df = spark.createDataFrame(frame[["p0", "r", "t"]])

    @F.pandas_udf("double")
    def grow(p0: pd.Series, r: pd.Series, t: pd.Series) -> pd.Series:
        return rates.compound_continuous(p0, r, t)

    got = df.select(
        grow("p0", "r", "t").alias("v"),
        (F.exp(F.col("r") * F.col("t")) * F.col("p0")).alias("spark"),
    ).toArrow()
    want = rates.compound_continuous(frame.p0.to_numpy(), frame.r.to_numpy(), frame.t.to_numpy())
    assert got["v"].to_numpy().tobytes() == want.tobytes()
    assert (got["spark"].to_numpy() != want).any()  # Spark's own exp is not the C library's


def test_map_in_arrow_with_a_struct_for_a_pair(spark):
    df = spark.createDataFrame(pd.DataFrame({"Su": [120.0, 90.0, 130.0]}))

    def payoffs(batches):
        for batch in batches:
            up, down = options.payoff_binomial_call(batch.column("Su"), 80.0, 100.0)
            yield pa.RecordBatch.from_arrays([up, down], names=["up", "down"])

    got = df.mapInArrow(payoffs, "up double, down double").toArrow()
    assert got["up"].to_pylist() == [20.0, 0.0, 30.0]
    assert got["down"].to_pylist() == [0.0, 0.0, 0.0]


def test_a_failing_row_in_a_udf_says_the_batch_and_a_where_finds_it(spark):
    # Spark hands a UDF batches of a partition's rows: the index is the batch's, and the
    # message says so; a where on the failing predicate finds the row.
    df = spark.range(30000).selectExpr(
        "id", "cast(case when id = 25000 then 0.0 else 1.0 end as double) as s"
    )

    @F.arrow_udf("double")
    def by_arrow(s: pa.Array) -> pa.Array:
        return equity.ownership_fraction(1.0, s)

    @F.pandas_udf("double")
    def by_pandas(s: pd.Series) -> pd.Series:
        return equity.ownership_fraction(1.0, s)

    for udf in (by_arrow, by_pandas):
        with pytest.raises(
            Exception,
            match=r"shares_outstanding must be > 0 \(first at index \(\d+,\) of a batch of \d+ "
            r"rows cut by Spark\)",
        ):
            df.select(udf("s")).collect()
    assert [row.id for row in df.where("not s > 0").collect()] == [25000]
