# Put first on PYTHONPATH, with COVERAGE_PROCESS_START naming coveragerc, so
# that every Python the tests start records its coverage. An interpreter
# without coverage.py runs as it would.
try:
    import coverage
except ImportError:
    pass
else:
    coverage.process_startup()
