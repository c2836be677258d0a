import _qm


def test_version_and_doc():
    assert _qm.__version__ == "0.5.5"
    assert _qm.__doc__ == ""
