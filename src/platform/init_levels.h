// Module init levels.
//
// Every firmware module registers itself only by placing an {init, exit}
// pair in the section of its level; the init thread "isp_main_init" runs the
// levels core, postcore, device and service in that order, each level's
// pairs by their order key (below). A failing init runs the exits of what
// already started: the earlier pairs of its level, then every earlier level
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

// Order inside a level: every pair carries a two-digit order key, which
// ends its section name ("service_call_init.30"). The link gathers each
// level's sections sorted by name, so pairs run by ascending key whatever the
// link order of their objects; pairs with the same key run in link order
// (inside one file the compiler may emit them in any order unless the file is
// built with -fno-toplevel-reorder). Keys are zero padded so that name order
// is numeric order. A module registers with its key's name from the tables
// below; a pair registered without a key gets ISP_INITCALL_ORDER_DEFAULT.
//
// The target image names the sections ".core_call_init.NN" and so on and its
// linker script gathers and bounds them. GNU ld bounds a section by
// __start_/__stop_ symbols only when its name is a C identifier, so the host
// build drops the leading dot and its link script (platform/
// init_levels_host.ld) collects "core_call_init.NN" into "core_call_init".
#if defined(__arm__)
#define ISP_INITCALL_SECTION(level) "." #level "_call_init"
#else
#define ISP_INITCALL_SECTION(level) #level "_call_init"
#endif

#define ISP_INITCALL_ORDER_DEFAULT 50

// The keys, level by level. Macros, not enumerators: the key is spelled into
// the section name, so it must expand to its two digits.
// core
#define CORE_ORDER_DEVICE_CORE       10   // hw_core_init: before any driver registers
#define CORE_ORDER_LOG_THREADS       20
#define CORE_ORDER_METADATA_LOG      30   // the metadata log sink
#define CORE_ORDER_DF_SIZE_LOG       40   // the size computation's log sink
// postcore
#define POSTCORE_ORDER_SENSOR_IF     10   // sensor interface layer
#define POSTCORE_ORDER_VCM           20   // lens actuators
#define POSTCORE_ORDER_VCM_CIS       21   // the actuator calls the sensor drivers reach, and back
#define POSTCORE_ORDER_LASER         30
#define POSTCORE_ORDER_DEPTHISP      40
#define POSTCORE_ORDER_I2C           60   // I2C bus driver
#define POSTCORE_ORDER_OIS           70
#define POSTCORE_ORDER_OIS_CIS       71   // the OIS calls the sensor drivers reach
// device
#define DEVICE_ORDER_SENSOR          10   // sensor drivers
// the sensor drivers one by one: their order is the order of the sensor lists
// (the probe order): where two drivers answer one chip id, the earlier one wins
#define DEVICE_ORDER_SENSOR_HI843_KOV    01
#define DEVICE_ORDER_SENSOR_HI843        02
#define DEVICE_ORDER_SENSOR_IMX179_4L    03
#define DEVICE_ORDER_SENSOR_IMX179       04
#define DEVICE_ORDER_SENSOR_IMX214DUAL   05
#define DEVICE_ORDER_SENSOR_IMX219_KOV   06
#define DEVICE_ORDER_SENSOR_IMX219       07
#define DEVICE_ORDER_SENSOR_IMX278       08
#define DEVICE_ORDER_SENSOR_IMX286DUAL   09
#define DEVICE_ORDER_SENSOR_IMX286DUAL_PIM 10
#define DEVICE_ORDER_SENSOR_IMX298       11
#define DEVICE_ORDER_SENSOR_OV7251       12
#define DEVICE_ORDER_SENSOR_OV8856       13
#define DEVICE_ORDER_SENSOR_OV8858       14
#define DEVICE_ORDER_SENSOR_OV8865_2L    15
#define DEVICE_ORDER_SENSOR_OV8865       16
// actuator, laser, depth and OIS drivers, in the order their objects join the
// bus lists
#define DEVICE_ORDER_VCM_AK7371            20
#define DEVICE_ORDER_VCM_DW9714            21
#define DEVICE_ORDER_VCM_DW9800            22
#define DEVICE_ORDER_VCM_LC898122          23
#define DEVICE_ORDER_VCM_LC898124          24
#define DEVICE_ORDER_VCM_LC898214          25
#define DEVICE_ORDER_VCM_LC898217          26
#define DEVICE_ORDER_VCM_TVA652BSH         27
#define DEVICE_ORDER_LASER_VL53L0          28
#define DEVICE_ORDER_DEPTH_ALD2            29
#define DEVICE_ORDER_OIS_LC898122          30   // the OIS on the lc898122 lens driver
// ISP block drivers (the interrupt merger among them)
#define DEVICE_ORDER_ISP_AWBGAIN           31
#define DEVICE_ORDER_ISP_BACK_END          32
#define DEVICE_ORDER_ISP_BAS               33
#define DEVICE_ORDER_ISP_BE_TOP            34
#define DEVICE_ORDER_ISP_BLC               35
#define DEVICE_ORDER_ISP_CC                36
#define DEVICE_ORDER_ISP_CE                37
#define DEVICE_ORDER_ISP_CSI2IF            38
#define DEVICE_ORDER_ISP_CVDR              39
#define DEVICE_ORDER_ISP_DEBUG             40
#define DEVICE_ORDER_ISP_DEGAMMA           41
#define DEVICE_ORDER_ISP_DPCC              42
#define DEVICE_ORDER_ISP_DRC               43
#define DEVICE_ORDER_ISP_FBCRAW            44
#define DEVICE_ORDER_ISP_FBCYUV            45
#define DEVICE_ORDER_ISP_FBDRAW            46
#define DEVICE_ORDER_ISP_FBDYUV            47
#define DEVICE_ORDER_ISP_FD                48
#define DEVICE_ORDER_ISP_FE_TOP            49
#define DEVICE_ORDER_ISP_FLASH             50
#define DEVICE_ORDER_ISP_FRAME_MERGER      51
#define DEVICE_ORDER_ISP_FRONT_END         52
#define DEVICE_ORDER_ISP_GAMMA             53
#define DEVICE_ORDER_ISP_GCD               54
#define DEVICE_ORDER_ISP_IE                55
#define DEVICE_ORDER_ISP_IRQ_MERGER        56
#define DEVICE_ORDER_ISP_JPGENC            57
#define DEVICE_ORDER_ISP_LSC               58
#define DEVICE_ORDER_ISP_PRESCALER         59
#define DEVICE_ORDER_ISP_RAWNF             60
#define DEVICE_ORDER_ISP_SCALER            61
#define DEVICE_ORDER_ISP_SHARPEN           62
#define DEVICE_ORDER_ISP_SR                63
#define DEVICE_ORDER_ISP_STAT3A            64
#define DEVICE_ORDER_ISP_STAT_DIS          65
#define DEVICE_ORDER_ISP_TNR               66
#define DEVICE_ORDER_ISP_YUVNF             67
#define DEVICE_ORDER_MAILBOX         70
#define DEVICE_ORDER_OIS_CONTROLLER  80   // lc898123
// service
#define SERVICE_ORDER_ISR_MANAGER    10   // interrupt manager
#define SERVICE_ORDER_MSG_MANAGER    20   // message manager
#define SERVICE_ORDER_RPMSG          30   // rpmsg transport
#define SERVICE_ORDER_WDT_PING       90   // last: the ping starts once everything else is up

#define ISP_INITCALL_STR_(x) #x
#define ISP_INITCALL_STR(x) ISP_INITCALL_STR_(x)

// Two decimal digits, no more and no fewer (sorting by name must match the
// numbers).
#define ISP_INITCALL_KEY_OK(key)                                                                    \
    (sizeof(ISP_INITCALL_STR(key)) == 3u && ISP_INITCALL_STR(key)[0] >= '0' &&                      \
     ISP_INITCALL_STR(key)[0] <= '9' && ISP_INITCALL_STR(key)[1] >= '0' && ISP_INITCALL_STR(key)[1] <= '9')

// The pairs of a level are separate objects that the link lays end to end and
// the init thread walks as one array: AddressSanitizer must not give them
// redzones (that would pull them apart).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ISP_INITCALL_NO_REDZONE __attribute__((no_sanitize("address")))
#endif
#endif
#ifndef ISP_INITCALL_NO_REDZONE
#define ISP_INITCALL_NO_REDZONE
#endif

#define ISP_INITCALL_NAME(level, key) ISP_INITCALL_SECTION(level) "." ISP_INITCALL_STR(key)

#define ISP_INITCALL_DEFINE(level, key, initfn, exitfn)                                     \
    static_assert(ISP_INITCALL_KEY_OK(key), "init order key must be two decimal digits");  \
    static const isp_initcall_t isp_initcall_##level##_##initfn                           \
        ISP_INITCALL_NO_REDZONE                                                             \
        __attribute__((used, section(ISP_INITCALL_NAME(level, key)), aligned(sizeof(void *)))) = {initfn, exitfn}

#define core_initcall_order(key, initfn, exitfn) ISP_INITCALL_DEFINE(core, key, initfn, exitfn)
#define postcore_initcall_order(key, initfn, exitfn) ISP_INITCALL_DEFINE(postcore, key, initfn, exitfn)
#define device_initcall_order(key, initfn, exitfn) ISP_INITCALL_DEFINE(device, key, initfn, exitfn)
#define service_initcall_order(key, initfn, exitfn) ISP_INITCALL_DEFINE(service, key, initfn, exitfn)

#define core_initcall(initfn, exitfn) core_initcall_order(ISP_INITCALL_ORDER_DEFAULT, initfn, exitfn)
#define postcore_initcall(initfn, exitfn) postcore_initcall_order(ISP_INITCALL_ORDER_DEFAULT, initfn, exitfn)
#define device_initcall(initfn, exitfn) device_initcall_order(ISP_INITCALL_ORDER_DEFAULT, initfn, exitfn)
#define service_initcall(initfn, exitfn) service_initcall_order(ISP_INITCALL_ORDER_DEFAULT, initfn, exitfn)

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
// Test hook: 1 from isp_main_init until the init thread has run every level
// (or unwound after a failure); a module init may sleep, so the idle task
// running does not mean start-up is over.
uint32_t isp_main_init_busy(void);
// Runs every exit of every level (core, postcore, device, service; each
// level forward).
void isp_main_exit(void);
