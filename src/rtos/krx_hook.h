// Hook registry: callbacks that modules and the board attach to kernel events.
//
// One table of 17 words indexed by hook kind. Kinds 0 to 11 are multi-hooks:
// the word points at an array of slots (a function, 0 = free slot at the end,
// 2 = freed slot in the middle) ended by the terminator 1; a kind without
// reserved slots keeps 0. Kinds 12 to 16 are single hooks: the word holds the
// function. A second table holds each kind's change handler, called with 0
// when the first hook of a multi-kind arrives and with 1 when the last leaves
// (single kinds: with the new hook when one is installed, 1 when removed).
#pragma once
#include <cstdint>

enum KrxHookType {
    OS_HOOK_HWI_ENTRY     = 0,   // (interrupt number) before an interrupt handler
    OS_HOOK_HWI_EXIT      = 1,   // (interrupt number) after an interrupt handler
    OS_HOOK_SWI_ENTRY     = 2,   // (swi id) before a software-interrupt handler
    OS_HOOK_SWI_EXIT      = 3,   // (swi id) after a software-interrupt handler
    OS_HOOK_TSK_CREATE    = 4,   // (task id) after a task is created
    OS_HOOK_TSK_DELETE    = 5,   // (task id) before a task is deleted
    OS_HOOK_TSK_SWITCH    = 6,   // (old task id, new task id) at each task switch
    OS_HOOK_IDLE          = 7,   // () every idle loop turn
    OS_HOOK_EXC_FATAL     = 8,   // () after a fatal exception, before the stop
    OS_HOOK_TICK_ENTRY    = 9,   // () before each tick dispatch
    OS_HOOK_TICK_EXIT     = 10,  // () after each tick dispatch
    OS_HOOK_FIRST_SWITCH  = 11,  // () before the first task switch
    OS_HOOK_TSKMON        = 12,  // single: task monitor
    OS_HOOK_CPUP_WARN     = 13,  // single: CPU-usage warning
    OS_HOOK_ERR           = 14,  // single: error hook (see krx_error.h)
    OS_HOOK_IDLE_PREFIX   = 15,  // single: () once before the idle loop
    OS_HOOK_MEM_DAMAGE    = 16,  // single: (pointer) memory damage
    OS_HOOK_TYPE_NUM      = 17,
};
#define OS_MHOOK_TYPE_NUM      12u   // kinds 0..11 are multi-hooks
#define OS_HOOK_USER_MAX_KIND  8u    // KRX_HookAdd/KRX_HookDel take kinds 0..8
#define OS_HOOK_CFG_NUM        9u    // slot counts in the hook configuration

// Slot markers in a multi-hook array.
#define OS_MHOOK_SLOT_FREE     0u
#define OS_MHOOK_SLOT_END      1u
#define OS_MHOOK_SLOT_DELETED  2u

// Change-handler argument of a multi-hook kind.
#define OS_HOOK_CHG_FIRST_ADD  0u
#define OS_HOOK_CHG_LAST_DEL   1u

#define OS_ERRNO_HOOK_TYPE_INVALID   0x02001600u
#define OS_ERRNO_HOOK_NO_MEMORY      0x02001601u
#define OS_ERRNO_HOOK_PTR_NULL       0x02001602u
#define OS_ERRNO_HOOK_EXISTED        0x02001603u
#define OS_ERRNO_HOOK_FULL           0x02001604u
#define OS_ERRNO_HOOK_NOT_EXISTED    0x02001605u
#define OS_ERRNO_HOOK_NOT_CFG        0x02001606u
#define OS_ERRNO_IDLE_PREFIX_HOOK_NULL 0x02000001u
#define OS_ERRNO_PRINT_PREFIX_HOOK_NULL 0x02003703u

// A hook is stored as a plain function address; callers cast to the kind's
// signature (see the overloads below).
typedef void (*KrxHookFunc)(void);
typedef void (*KrxHookFunc1)(uint32_t);
typedef void (*KrxHookFunc2)(uint32_t, uint32_t);
// Change handler: (kind, 0 first add / 1 last delete / new single hook).
typedef uint32_t (*KrxHookChgFunc)(uint32_t kind, uintptr_t arg);
// Print engine's line-prefix hook (not part of the registry): called with the
// line buffer, the address of the prefix length byte and the use-hook flag.
typedef uint32_t (*KrxPrintPrefixFunc)(char *buf, uint8_t *lenAddr, uint32_t useHook);

// Hook module configuration: slot counts added to kinds 0..8.
struct KrxHookModInfo {
    uint8_t aucMhookNum[OS_HOOK_CFG_NUM];
};

// ---- Public interface --------------------------------------------------------
// Kinds 0..8 only (above 8: 0x02001600); null hook 0x02001602.
uint32_t KRX_HookAdd(uint32_t kind, KrxHookFunc hook);
uint32_t KRX_HookDel(uint32_t kind, KrxHookFunc hook);
inline uint32_t KRX_HookAdd(uint32_t kind, KrxHookFunc1 hook) { return KRX_HookAdd(kind, (KrxHookFunc)hook); }
inline uint32_t KRX_HookAdd(uint32_t kind, KrxHookFunc2 hook) { return KRX_HookAdd(kind, (KrxHookFunc)hook); }
inline uint32_t KRX_HookDel(uint32_t kind, KrxHookFunc1 hook) { return KRX_HookDel(kind, (KrxHookFunc)hook); }
inline uint32_t KRX_HookDel(uint32_t kind, KrxHookFunc2 hook) { return KRX_HookDel(kind, (KrxHookFunc)hook); }
// Idle-prefix hook (single kind 15); null 0x02000001.
uint32_t KRX_IdlePrefixHookAdd(KrxHookFunc hook);
// Print engine's line-prefix hook; null 0x02003703.
uint32_t KRX_PrintPrefixRegHook(KrxPrintPrefixFunc hook);
// The installed line-prefix hook (null until KRX_PrintPrefixRegHook); the print
// engine reads it.
extern KrxPrintPrefixFunc g_pfnPrintPrefixHook;

// ---- Kernel-internal interface ------------------------------------------------
// Register step: adds the configured slot counts (kinds 0..8). Always 0.
uint32_t osHookRegister(const KrxHookModInfo *info);
// Init step: allocates the slot arrays from partition 0 (0x02001601).
uint32_t osHookInit(void);
// Reserves n more slots of a multi-kind; only before osHookInit.
uint32_t osMhookReserve(uint32_t kind, uint32_t n);
uint32_t osHookChgHandlerReg(uint32_t kind, KrxHookChgFunc handler);
uint32_t osMhookAdd(uint32_t kind, uintptr_t hook);
uint32_t osMhookDel(uint32_t kind, uintptr_t hook);
// Number of active hooks of a multi-kind.
uint32_t osMhookCount(uint32_t kind);
// Installs (hook != 0) or removes (hook == 0) a single hook, kinds 12..16.
uint32_t osShookReg(uint32_t kind, uintptr_t hook);
// The installed single hook of kinds 12..16 (0 when none).
uintptr_t osShookGet(uint32_t kind);

// Call every active hook of a multi-kind in slot order.
void osMhookCall0(uint32_t kind);
void osMhookCall1(uint32_t kind, uint32_t arg);
void osMhookCall2(uint32_t kind, uint32_t arg1, uint32_t arg2);
