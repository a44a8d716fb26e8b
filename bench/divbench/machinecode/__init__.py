"""The machine code of the timed loops, read back from a built program, and
what LLVM's cost model predicts for it."""
