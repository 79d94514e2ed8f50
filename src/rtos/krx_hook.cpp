// Hook registry.
#include "rtos/krx_hook.h"

#include "rtos/arch/port_base.h"
#include "rtos/krx_error.h"
#include "rtos/krx_mem.h"

#include <cstring>

// Keeps the kernel's callbacks in one table word per hook kind and runs them on request. Slot
// counts are summed in that table first; osHookInit then swaps each count for a pointer into one
// allocated block, and adding, deleting and calling work on those slot arrays from then on. Single
// kinds have no such phase and keep the function itself in their word. Adding or removing a
// registry hook runs under the interrupt lock, and where a change handler is due it is asked
// before the table is written, so its refusal leaves the hooks as they were.
#define OS_SHOOK_FIRST 12u

// Before osHookInit a multi-kind word counts its reserved slots; afterwards it
// points at the kind's slot array (0 for kinds without slots).
static uintptr_t s_auwHookTbl[OS_HOOK_TYPE_NUM];
// A null entry means that hooks of this kind come and go without anyone being asked.
static KrxHookChgFunc s_apfnHookChg[OS_HOOK_TYPE_NUM];
static bool s_bHookInited = false;

KrxPrintPrefixFunc g_pfnPrintPrefixHook = nullptr;

// Gives null before osHookInit, when the word is still a count and must not be followed, and also
// for a kind without reserved slots, whose word stays 0.
static uintptr_t *osMhookSlots(uint32_t kind)
{
    if (!s_bHookInited || kind >= OS_MHOOK_TYPE_NUM) {
        return nullptr;
    }
    return reinterpret_cast<uintptr_t *>(s_auwHookTbl[kind]);
}

static bool osMhookIsActive(uintptr_t slot)
{
    return slot != OS_MHOOK_SLOT_FREE && slot != OS_MHOOK_SLOT_END && slot != OS_MHOOK_SLOT_DELETED;
}

// Stops at a free slot as well as at the terminator, because free slots come only after the last
// used one. For the slots A, 2, B, 0, 1 the result is 2.
static uint32_t osMhookActiveCount(const uintptr_t *slots)
{
    uint32_t n = 0;
    for (uint32_t i = 0; slots[i] != OS_MHOOK_SLOT_END && slots[i] != OS_MHOOK_SLOT_FREE; i++) {
        if (slots[i] != OS_MHOOK_SLOT_DELETED) {
            n++;
        }
    }
    return n;
}

uint32_t osHookRegister(const KrxHookModInfo *info)
{
    if (info == nullptr) {
        return OS_ERRNO_HOOK_PTR_NULL;
    }
    for (uint32_t kind = 0; kind < OS_HOOK_CFG_NUM; kind++) {
        if (info->aucMhookNum[kind] != 0) {
            uint32_t ret = osMhookReserve(kind, info->aucMhookNum[kind]);
            if (ret != 0) {
                return ret;
            }
        }
    }
    return 0;
}

uint32_t osMhookReserve(uint32_t kind, uint32_t n)
{
    if (kind >= OS_MHOOK_TYPE_NUM) {
        return OS_ERRNO_HOOK_TYPE_INVALID;
    }
    if (s_bHookInited) {
        return OS_ERRNO_HOOK_NOT_CFG;  // the slot arrays are already laid out
    }
    // Reservations add up, so several modules can each ask for slots of the same kind.
    s_auwHookTbl[kind] += n;
    return 0;
}

uint32_t osHookInit(void)
{
    if (s_bHookInited) {
        return 0;
    }
    uint32_t total = 0;
    for (uint32_t kind = 0; kind < OS_MHOOK_TYPE_NUM; kind++) {
        if (s_auwHookTbl[kind] != 0) {
            // The extra word holds the kind's terminator: two kinds with 2 and 3 slots need 3 + 4
            // = 7 words.
            total += static_cast<uint32_t>(s_auwHookTbl[kind]) + 1;
        }
    }
    uintptr_t *block = nullptr;
    if (total != 0) {
        block = static_cast<uintptr_t *>(KRX_MemAlloc(OS_MID_HOOK, OS_MEM_SYS_PT, total * sizeof(uintptr_t)));
        // The table still holds the plain counts here, so a failed allocation leaves the
        // reservations intact.
        if (block == nullptr) {
            return OS_ERRNO_HOOK_NO_MEMORY;
        }
        // Zero is the free-slot marker, so clearing the block empties all the arrays at once.
        memset(block, 0, total * sizeof(uintptr_t));
    }
    uint32_t intSave = KRX_IntLock();
    for (uint32_t kind = 0; kind < OS_MHOOK_TYPE_NUM; kind++) {
        uint32_t n = static_cast<uint32_t>(s_auwHookTbl[kind]);
        if (n == 0) {
            continue;
        }
        s_auwHookTbl[kind] = reinterpret_cast<uintptr_t>(block);
        // Index n lies just past the n usable slots; the next kind's array starts right behind
        // this terminator.
        block[n] = OS_MHOOK_SLOT_END;
        block += n + 1;
    }
    s_bHookInited = true;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t osHookChgHandlerReg(uint32_t kind, KrxHookChgFunc handler)
{
    if (kind >= OS_HOOK_TYPE_NUM) {
        return OS_ERRNO_HOOK_TYPE_INVALID;
    }
    uint32_t intSave = KRX_IntLock();
    // Null removes the handler. A new handler is not told about hooks already installed, so it has
    // to be registered before the first one is added.
    s_apfnHookChg[kind] = handler;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t osMhookAdd(uint32_t kind, uintptr_t hook)
{
    if (kind >= OS_MHOOK_TYPE_NUM) {
        return OS_ERRNO_HOOK_TYPE_INVALID;
    }
    uint32_t intSave = KRX_IntLock();
    uintptr_t *slots = osMhookSlots(kind);
    if (slots == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_HOOK_NOT_CFG;
    }
    // The scan goes on after a reusable slot turns up, because the same hook may sit further
    // along. With A, 2, B, 0, 1, adding B is refused as existing, while adding C takes index 1.
    uintptr_t *freed = nullptr;
    uintptr_t *endFree = nullptr;
    uint32_t active = 0;
    for (uintptr_t *p = slots; *p != OS_MHOOK_SLOT_END; p++) {
        if (*p == hook) {
            KRX_IntRestore(intSave);
            return OS_ERRNO_HOOK_EXISTED;
        }
        if (*p == OS_MHOOK_SLOT_DELETED) {
            if (freed == nullptr) {
                freed = p;
            }
        } else if (*p == OS_MHOOK_SLOT_FREE) {
            endFree = p;
            break;  // free slots only follow the last active one
        } else {
            active++;
        }
    }
    // Holes are filled first, so call order follows slot position and not necessarily the order of
    // adding.
    uintptr_t *target = (freed != nullptr) ? freed : endFree;
    if (target == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_HOOK_FULL;
    }
    if (active == 0 && s_apfnHookChg[kind] != nullptr) {
        // Called with interrupts locked and before the slot is written, so osMhookCount does not
        // yet include the new hook.
        uint32_t ret = s_apfnHookChg[kind](kind, OS_HOOK_CHG_FIRST_ADD);
        if (ret != 0) {
            KRX_IntRestore(intSave);
            return ret;
        }
    }
    *target = hook;
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t osMhookDel(uint32_t kind, uintptr_t hook)
{
    if (kind >= OS_MHOOK_TYPE_NUM) {
        return OS_ERRNO_HOOK_TYPE_INVALID;
    }
    uint32_t intSave = KRX_IntLock();
    uintptr_t *slots = osMhookSlots(kind);
    if (slots == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_HOOK_NOT_CFG;
    }
    uintptr_t *found = nullptr;
    for (uintptr_t *p = slots; *p != OS_MHOOK_SLOT_END && *p != OS_MHOOK_SLOT_FREE; p++) {
        if (osMhookIsActive(*p) && *p == hook) {
            found = p;
            break;
        }
    }
    if (found == nullptr) {
        KRX_IntRestore(intSave);
        return OS_ERRNO_HOOK_NOT_EXISTED;
    }
    // The leaving hook is still in its slot during this call, so a handler that counts its own
    // kind gets 1, not 0.
    if (osMhookActiveCount(slots) == 1 && s_apfnHookChg[kind] != nullptr) {
        uint32_t ret = s_apfnHookChg[kind](kind, OS_HOOK_CHG_LAST_DEL);
        if (ret != 0) {
            KRX_IntRestore(intSave);
            return ret;
        }
    }
    // Reading one slot ahead stays inside the array, since the terminator follows the last usable
    // slot. A hook with others behind it becomes a deleted marker instead, because a 0 there would
    // end every walk early and cut those others off.
    if (found[1] == OS_MHOOK_SLOT_END || found[1] == OS_MHOOK_SLOT_FREE) {
        // Last used slot: the list shrinks over the freed slots before it.
        uintptr_t *p = found;
        *p = OS_MHOOK_SLOT_FREE;
        // Deleting B from A, 2, B, 0, 1 clears index 2 and then index 1, giving A, 0, 0, 0, 1.
        // This keeps the rule that the last used slot holds a live hook.
        while (p != slots && p[-1] == OS_MHOOK_SLOT_DELETED) {
            p--;
            *p = OS_MHOOK_SLOT_FREE;
        }
    } else {
        *found = OS_MHOOK_SLOT_DELETED;
    }
    KRX_IntRestore(intSave);
    return 0;
}

uint32_t osMhookCount(uint32_t kind)
{
    uint32_t intSave = KRX_IntLock();
    uintptr_t *slots = osMhookSlots(kind);
    uint32_t n = (slots != nullptr) ? osMhookActiveCount(slots) : 0;
    KRX_IntRestore(intSave);
    return n;
}

// An installed hook is not replaced: it has to be removed with 0 first, or the call returns the
// full error. Removing when nothing is installed succeeds without calling the change handler.
uint32_t osShookReg(uint32_t kind, uintptr_t hook)
{
    if (kind < OS_SHOOK_FIRST || kind >= OS_HOOK_TYPE_NUM) {
        return OS_ERRNO_HOOK_TYPE_INVALID;
    }
    uint32_t intSave = KRX_IntLock();
    uint32_t ret = 0;
    if (hook != 0) {
        if (s_auwHookTbl[kind] != 0) {
            ret = OS_ERRNO_HOOK_FULL;
        } else {
            if (s_apfnHookChg[kind] != nullptr) {
                ret = s_apfnHookChg[kind](kind, hook);
            }
            if (ret == 0) {
                s_auwHookTbl[kind] = hook;
            }
        }
    } else if (s_auwHookTbl[kind] != 0) {
        if (s_apfnHookChg[kind] != nullptr) {
            ret = s_apfnHookChg[kind](kind, OS_HOOK_CHG_LAST_DEL);
        }
        if (ret == 0) {
            s_auwHookTbl[kind] = 0;
        }
    }
    KRX_IntRestore(intSave);
    return ret;
}

uintptr_t osShookGet(uint32_t kind)
{
    if (kind < OS_SHOOK_FIRST || kind >= OS_HOOK_TYPE_NUM) {
        return 0;
    }
    return s_auwHookTbl[kind];
}

void osMhookCall0(uint32_t kind)
{
    // Before osHookInit, or for a kind without slots, the call simply does nothing, so kernel code
    // can call it unconditionally.
    const uintptr_t *slots = osMhookSlots(kind);
    if (slots == nullptr) {
        return;
    }
    for (; *slots != OS_MHOOK_SLOT_FREE && *slots != OS_MHOOK_SLOT_END; slots++) {
        if (*slots != OS_MHOOK_SLOT_DELETED) {
            reinterpret_cast<KrxHookFunc>(*slots)();
        }
    }
}

void osMhookCall1(uint32_t kind, uint32_t arg)
{
    const uintptr_t *slots = osMhookSlots(kind);
    if (slots == nullptr) {
        return;
    }
    for (; *slots != OS_MHOOK_SLOT_FREE && *slots != OS_MHOOK_SLOT_END; slots++) {
        if (*slots != OS_MHOOK_SLOT_DELETED) {
            reinterpret_cast<KrxHookFunc1>(*slots)(arg);
        }
    }
}

void osMhookCall2(uint32_t kind, uint32_t arg1, uint32_t arg2)
{
    const uintptr_t *slots = osMhookSlots(kind);
    if (slots == nullptr) {
        return;
    }
    for (; *slots != OS_MHOOK_SLOT_FREE && *slots != OS_MHOOK_SLOT_END; slots++) {
        if (*slots != OS_MHOOK_SLOT_DELETED) {
            reinterpret_cast<KrxHookFunc2>(*slots)(arg1, arg2);
        }
    }
}

uint32_t KRX_HookAdd(uint32_t kind, KrxHookFunc hook)
{
    // Multi-kinds 9 to 11 are refused here and can be reached only through osMhookAdd.
    if (kind > OS_HOOK_USER_MAX_KIND) {
        return OS_ERRNO_HOOK_TYPE_INVALID;
    }
    if (hook == nullptr) {
        return OS_ERRNO_HOOK_PTR_NULL;
    }
    return osMhookAdd(kind, reinterpret_cast<uintptr_t>(hook));
}

uint32_t KRX_HookDel(uint32_t kind, KrxHookFunc hook)
{
    if (kind > OS_HOOK_USER_MAX_KIND) {
        return OS_ERRNO_HOOK_TYPE_INVALID;
    }
    if (hook == nullptr) {
        return OS_ERRNO_HOOK_PTR_NULL;
    }
    return osMhookDel(kind, reinterpret_cast<uintptr_t>(hook));
}

uint32_t KRX_IdlePrefixHookAdd(KrxHookFunc hook)
{
    if (hook == nullptr) {
        return OS_ERRNO_IDLE_PREFIX_HOOK_NULL;
    }
    // A second installation fails with the full error from osShookReg.
    return osShookReg(OS_HOOK_IDLE_PREFIX, reinterpret_cast<uintptr_t>(hook));
}

uint32_t KRX_PrintPrefixRegHook(KrxPrintPrefixFunc hook)
{
    if (hook == nullptr) {
        return OS_ERRNO_PRINT_PREFIX_HOOK_NULL;
    }
    // Unlike the registry hooks, a later call replaces the earlier function.
    g_pfnPrintPrefixHook = hook;
    return 0;
}
