// Module init levels and the init thread.
#include "platform/init_levels.h"

#include "platform/isp_log.h"
#include "platform/plat_boot.h"

// Runs the linker-gathered tables of {init, exit} pairs, level by level, on a thread of its own.
// isp_main_init starts that thread, and its body hands each level in turn to do_isp_initcall. That
// function undoes a partly started level itself, after which the thread undoes the levels before
// it. A busy flag shared by the starter and the thread is what isp_main_init_busy reports.
#define MAIN_TAG "main"

// Section bounds from the linker; weak, so a level nothing was linked into
// is empty (both null).
#define ISP_INITCALL_BOUNDS(level)                                                  \
    extern "C" const isp_initcall_t __start_##level##_call_init[] __attribute__((weak)); \
    extern "C" const isp_initcall_t __stop_##level##_call_init[] __attribute__((weak))

ISP_INITCALL_BOUNDS(core);
ISP_INITCALL_BOUNDS(postcore);
ISP_INITCALL_BOUNDS(device);
ISP_INITCALL_BOUNDS(service);

static const isp_initcall_level_t s_level_core = {"core", __start_core_call_init, __stop_core_call_init};
static const isp_initcall_level_t s_level_postcore = {"postcore", __start_postcore_call_init,
                                                      __stop_postcore_call_init};
static const isp_initcall_level_t s_level_device = {"device", __start_device_call_init,
                                                    __stop_device_call_init};
static const isp_initcall_level_t s_level_service = {"service", __start_service_call_init,
                                                     __stop_service_call_init};

const isp_initcall_level_t *const g_isp_init_levels[ISP_INIT_LEVEL_NUM] = {
    &s_level_core, &s_level_postcore, &s_level_device, &s_level_service};

static os_thread_t *s_init_thread;
static volatile uint32_t s_levels_busy;

// A pair that ends the table: the end of the section or a {NULL, NULL} pair.
static bool initcall_end(const isp_initcall_level_t *level, const isp_initcall_t *p)
{
    return p == nullptr || p >= level->stop || (p->init == nullptr && p->exit == nullptr);
}

void do_isp_exitcall(const isp_initcall_level_t *level, int n)
{
    if (level == nullptr || n == 0) {
        return;
    }
    // Counts pairs walked, not exits called, so that n can be the index of a failed init: with n =
    // 2 and no exit in pair 0, only pair 1's exit runs.
    int done = 0;
    for (const isp_initcall_t *p = level->start; !initcall_end(level, p); p++) {
        if (n >= 0 && done >= n) {
            break;
        }
        // A module without an exit has nothing to undo; the walk goes on.
        if (p->exit != nullptr) {
            p->exit();
        }
        done++;
    }
}

int do_isp_initcall(const isp_initcall_level_t *level)
{
    if (level == nullptr) {
        return 0;
    }
    int i = 0;
    for (const isp_initcall_t *p = level->start; !initcall_end(level, p) && p->init != nullptr; p++, i++) {
        int ret = p->init();
        if (ret != 0) {
            ISP_LOGE(MAIN_TAG, "fail to call init func\n");
            // The failing pair's own exit is not run: when the third pair fails, i is 2 and pairs
            // 0 and 1 are undone.
            do_isp_exitcall(level, i);
            return ret;
        }
    }
    return 0;
}

int isp_main_thread(void *arg)
{
    (void)arg;
    s_levels_busy = 1;
    for (uint32_t k = 0; k < ISP_INIT_LEVEL_NUM; k++) {
        int ret = do_isp_initcall(g_isp_init_levels[k]);
        if (ret != 0) {
            // Start-up has failed: what follows only unwinds it.
            s_levels_busy = 0;
            // Level k was already unwound by do_isp_initcall, so this starts one below it: k = 2
            // undoes postcore, then core. Counting j down to 1 and indexing j - 1 keeps the
            // unsigned index from wrapping.
            for (uint32_t j = k; j > 0; j--) {
                do_isp_exitcall(g_isp_init_levels[j - 1u], -1);
            }
            return ret;
        }
    }
    s_levels_busy = 0;
    return 1;
}

uint32_t isp_main_init_busy(void)
{
    return s_levels_busy;
}

int isp_main_init(void)
{
    static const char name[] = "isp_main_init";
    os_thread_attr_t attr = {.name = name, .priority = 3, .suspend = 0, .loop = isp_main_thread, .arg = nullptr,
                             .stack_size = 0};
    // Set before the thread exists: the new thread may finish before os_thread_create returns, and
    // a store made after that would leave the flag at 1.
    s_levels_busy = 1;
    uint32_t ret = os_thread_create(&s_init_thread, &attr);
    if (ret != 0) {
        s_levels_busy = 0;
        ISP_LOGE(MAIN_TAG, "[%s]thread_isp create failed\n", name);
        return (int)ret;
    }
    return 0;
}

void isp_main_exit(void)
{
    for (uint32_t k = 0; k < ISP_INIT_LEVEL_NUM; k++) {
        do_isp_exitcall(g_isp_init_levels[k], -1);
    }
}
