/* Defines a function under the name of a table the program already has. */
int lp_existing_table(int a)
{
    return a + 1;
}
