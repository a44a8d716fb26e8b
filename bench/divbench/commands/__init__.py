"""The bench tools, each a command over the package: bench/run, bench/compare,
bench/predict and bench/results-table, whose files beside the package start
them."""
