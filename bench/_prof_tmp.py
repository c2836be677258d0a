import time, numpy as np
from _qm import *
n=2000
Q=np.random.default_rng(1).normal(size=(n,n))
t=time.perf_counter(); m=PyQuboTranslator.to_qm(Q,None,None,None,None); print("to_qm", time.perf_counter()-t)
t=time.perf_counter(); m.variables(); print("variables", time.perf_counter()-t)
t=time.perf_counter(); m.vtypes(); print("vtypes", time.perf_counter()-t)
t=time.perf_counter(); q=PyQuboTranslator.from_qm(m); print("from_qm", time.perf_counter()-t)
t=time.perf_counter(); q.matrix; print("matrix", time.perf_counter()-t)
t=time.perf_counter(); m.objective.degree(); print("degree", time.perf_counter()-t)
t=time.perf_counter(); PyBqmTranslator.from_qm(m); print("bqm from_qm", time.perf_counter()-t)
