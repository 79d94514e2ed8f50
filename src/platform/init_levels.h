// Module init levels.
//
// Every firmware module registers itself only by placing an {init, exit}
// pair in the section of its level; the init thread "isp_main_init" runs the
// levels core, postcore, device and service in that order, each level's
// pairs in link order. A failing init runs the exits of what already
// started: the earlier pairs of its level, then every earlier level
// (levels in reverse order, each level in table order).
#pragma once
#include <cstdint>

struct isp_initcall_t {
    int (*init)(void);     // 0 = success
    void (*exit)(void);
};
static_assert(sizeof(isp_initcall_t) == 2 * sizeof(void *), "init pair layout");

// One level: the pairs from start to stop. A {NULL, NULL} pair also ends it.
struct isp_initcall_level_t {
    const char *name;
    const isp_initcall_t *start;
    const isp_initcall_t *stop;
};

// Pairs are run in link order: file by file in the order the objects are
// linked. Inside one file the compiler may emit its pairs in any order, so a
// file places at most one pair in a level (or is built with
// -fno-toplevel-reorder).
//
// The target image names the sections ".core_call_init" and so on and its
// linker script bounds them. GNU ld bounds a section by __start_/__stop_
// symbols only when its name is a C identifier, so the host build drops the
// leading dot.
#if defined(__arm__)
#define ISP_INITCALL_SECTION(level) "." #level "_call_init"
#else
#define ISP_INITCALL_SECTION(level) #level "_call_init"
#endif

#define ISP_INITCALL_DEFINE(level, initfn, exitfn)                                                      \
    static const isp_initcall_t isp_initcall_##level##_##initfn                                       \
        __attribute__((used, section(ISP_INITCALL_SECTION(level)), aligned(sizeof(void *)))) = {initfn, \
                                                                                                exitfn}

#define core_initcall(initfn, exitfn) ISP_INITCALL_DEFINE(core, initfn, exitfn)
#define postcore_initcall(initfn, exitfn) ISP_INITCALL_DEFINE(postcore, initfn, exitfn)
#define device_initcall(initfn, exitfn) ISP_INITCALL_DEFINE(device, initfn, exitfn)
#define service_initcall(initfn, exitfn) ISP_INITCALL_DEFINE(service, initfn, exitfn)

#define ISP_INIT_LEVEL_NUM 4u

// The four levels in the order core, postcore, device, service.
extern const isp_initcall_level_t *const g_isp_init_levels[ISP_INIT_LEVEL_NUM];

// Runs the inits of a level; at the first failure logs it, runs the exits
// of the pairs before the failing one and returns its result. 0 when all
// succeeded.
int do_isp_initcall(const isp_initcall_level_t *level);
// Runs the exits of the first n pairs of a level in table order (n = -1:
// all of them).
void do_isp_exitcall(const isp_initcall_level_t *level, int n);
// Body of the init thread: runs the four levels once; returns the failing
// init's result, or 1 when every level succeeded (either way the thread ends).
int isp_main_thread(void *arg);
// Starts the thread "isp_main_init"; 0 or the OS layer's error.
int isp_main_init(void);
// Runs every exit of every level (core, postcore, device, service; each
// level forward).
void isp_main_exit(void);
