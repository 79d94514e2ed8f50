/* Defines a variable the program already has. */
int lp_existing_var = 3;
