// Keeps the library non-empty until its functions land.
int bounded_placeholder_unused;
