/* First patch: replaces two functions of the test program, adds a function
 * and a variable, and calls a firmware function by name. */
extern unsigned int osSymNum(void);

int lp_patch_counter = 5;

static __attribute__((noinline)) int lp_triple(int x)
{
    return x * 3;
}

int lp_target_add(int a, int b)
{
    return lp_triple(a) + b + 1000;
}

/* Recursion stays in the new version; the old one ends at 1. */
int lp_target_fact(int n)
{
    return n <= 1 ? 2 : n * lp_target_fact(n - 1);
}

int lp_new_func(int a)
{
    lp_patch_counter++;
    return lp_target_add(a, 1) + (osSymNum() > 0u ? 1 : 0);
}
