// Allocation faults for a test build of the module: linked with
// --wrap=malloc,--wrap=calloc, so every allocation the module's own code makes
// comes through here. km_test_fail_alloc(n) makes the n-th allocation from now
// (0 = the next one) return NULL, once.

#include <cstddef>

extern "C" {

void *__real_malloc(size_t size);
void *__real_calloc(size_t n, size_t size);

namespace {
int g_countdown = -1;
bool g_fired = false;

bool fail_this_one()
{
    if (g_countdown < 0)
        return false;
    if (g_countdown-- > 0)
        return false;
    g_fired = true;
    return true;
}
}  // namespace

__attribute__((visibility("default"))) void km_test_fail_alloc(int n)
{
    g_countdown = n;
    g_fired = false;
}

// Whether the armed allocation failure has happened; disarms the hook.
__attribute__((visibility("default"))) bool km_test_alloc_failed()
{
    g_countdown = -1;
    return g_fired;
}

void *__wrap_malloc(size_t size) { return fail_this_one() ? nullptr : __real_malloc(size); }

void *__wrap_calloc(size_t n, size_t size) { return fail_this_one() ? nullptr : __real_calloc(n, size); }

}  // extern "C"
