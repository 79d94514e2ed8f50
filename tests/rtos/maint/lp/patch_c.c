/* Third patch: replaces a function the first patch already replaces. */
int lp_target_add(int a, int b)
{
    return a - b;
}
