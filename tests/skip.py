"""The exit status by which a test tells CTest it was skipped, not passed:
where a tool it needs is missing or the platform cannot do what it checks.
tests/CMakeLists.txt gives CTest the same number (SKIP_RETURN_CODE)."""

SKIP = 77
