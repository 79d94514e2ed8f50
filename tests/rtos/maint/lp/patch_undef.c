/* Calls a function nobody defines; its new global must not stay behind. */
extern int lp_nobody_defines_this(void);

int lp_undef_user(void)
{
    return lp_nobody_defines_this() + 1;
}
