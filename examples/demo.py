"""A tour of the _qm module."""

import _qm

print(f"_qm {_qm.__version__}")
