"""What reads the figures: the summary, results.csv and chart of a run,
compare's tables, and the generated blocks of the README and docs."""
