# First on PYTHONPATH: a Python that cannot import matplotlib, as one without
# it installed (importlib finds no module that sys.modules holds as None).
import sys

sys.modules["matplotlib"] = None
