/* Replaces a function too short for the 16-byte jump. */
int lp_small_target(int a)
{
    return a + 1;
}
