"""What is timed and how: targets, builds, the sweep, the run folder, the
processes a run starts, its progress and its record."""
