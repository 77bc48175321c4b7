// Keeps a benchmark executable buildable before its sources are added.
