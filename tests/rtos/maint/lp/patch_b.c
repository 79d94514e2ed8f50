/* Second patch: uses the first patch's new function. */
extern int lp_new_func(int a);

int lp_second_func(int a)
{
    return lp_new_func(a) + 1;
}
