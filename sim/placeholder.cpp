// Keeps the library non-empty until the board models land.
int sim_placeholder_unused;
