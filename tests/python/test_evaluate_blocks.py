# Expressions and models evaluated on many samples at once give, bit for bit, what evaluating
# each sample alone gives: across the sizes where the samples split into blocks (and a partial
# last block), on the worker threads of large jobs, and with terms that must be skipped.
import math

import numpy as np
import pytest

from _qm import PyEnvironment, PyExpression, PyModel, PySense, PySolution, PyVariable, PyVtype, quicksum


def real_solution(env, values):
    return PySolution.from_arrays(np.asarray(values, dtype=np.float64), None, env, None, None, None, None, None)


def bits(values):
    return np.asarray(values, dtype=np.float64).view(np.int64).tolist()


def one_by_one(e, sol):
    return [e.evaluate_sample(view) for view in sol.samples]


@pytest.mark.parametrize("samples", [1, 7, 31, 32, 33, 64, 95])
def test_blocks_of_samples_match_samples_alone(samples):
    env = PyEnvironment()
    xs = [PyVariable(f"x{i}", PyVtype.Real, env=env) for i in range(6)]
    e = 0.1 * xs[0] + 1e16 * xs[1] - 3.3 * xs[2] * xs[3] + 0.7 * xs[4] * xs[5] * xs[0] + xs[5] ** 2 + 0.3
    e -= 0.1 * xs[0]  # a linear entry cancelled to 0.0: skipped, even where x0 is infinite
    rng = np.random.default_rng(samples)
    values = rng.normal(size=(samples, 6)) * 10.0 ** rng.integers(-8, 8, size=(samples, 6))
    values[:, 0] = math.inf
    sol = real_solution(env, values)
    got = e.evaluate(sol)
    assert bits(got) == bits(one_by_one(e, sol))
    assert not np.isnan(got).any()

    m = PyModel("m", PySense.Min, env)
    m.objective = e
    assert bits(m.evaluate(sol).obj_values) == bits(got)


def test_large_jobs_on_worker_threads_match_samples_alone():
    # Enough terms times samples that the blocks spread over worker threads.
    env = PyEnvironment()
    n = 420
    xs = [PyVariable(f"x{i}", PyVtype.Real, env=env) for i in range(n)]
    rng = np.random.default_rng(5)
    w = rng.normal(size=(n, n)).tolist()
    e = quicksum((w[i][j] * xs[i] * xs[j] for i in range(n) for j in range(i, n)), start=PyExpression(env))
    e += quicksum(w[i][0] * xs[i] for i in range(n))
    sol = real_solution(env, rng.normal(size=(203, n)))
    got = e.evaluate(sol)
    assert bits(got) == bits(one_by_one(e, sol))
    m = PyModel("m", PySense.Min, env)
    m.objective = e
    assert bits(m.evaluate(sol).obj_values) == bits(got)
