// Central error report, error ring and last-error words.
#include "rtos/krx_error.h"

#include "rtos/arch/port_base.h"
#include "rtos/krx_hook.h"
#include "rtos/krx_record.h"

KrxTraceErrRecordFunc g_pfnTraceErrRecord = nullptr;
volatile uint32_t g_uwExcPendingFatalErr = 0;

#define OS_ERR_TRACE_TYPE 10u
#define OS_THREAD_TYPE_HWI  0u
#define OS_THREAD_TYPE_SWI  1u
#define OS_THREAD_TYPE_TASK 2u

// The last-error word of the caller's context (null when none exists).
static uint32_t *osErrLastErrWord(KrxCdaInfo *cda)
{
    uint32_t *word = nullptr;
    uint32_t type = KRX_CurThreadType();
    if (type == OS_THREAD_TYPE_TASK) {
        word = osTaskLastErrAddr();
    } else if (type == OS_THREAD_TYPE_SWI) {
        word = osSwiLastErrAddr();
    }
    if (word == nullptr && cda != nullptr) {
        word = &cda->uwLastError;
    }
    return word;
}

uint32_t KRX_ErrHandle(const char *file, uint32_t line, uint32_t code, uint32_t paraLen, void *para)
{
    KrxErrHookFunc hook = reinterpret_cast<KrxErrHookFunc>(osShookGet(OS_HOOK_ERR));
    if (hook != nullptr) {
        hook(file, line, code, paraLen, para);
    }
    if (line != OS_ERR_KERNEL_LINE) {
        return 0;
    }

    uint32_t intSave = KRX_IntLock();
    KrxCdaInfo *cda = g_pstCdaInfoAddr;
    if (cda != nullptr) {
        uint32_t idx = cda->uwErrIndex;
        if (idx >= OS_CDA_ERR_RING_NUM) {
            idx = 0;  // a damaged index restarts the ring rather than writing past it
        }
        cda->astErr[idx].uwTick = static_cast<uint32_t>(KRX_TickCountGet());
        cda->astErr[idx].uwCode = code;
        // Slot 0 holds the first report; after that slots 1..8 cycle.
        cda->uwErrIndex = (idx % (OS_CDA_ERR_RING_NUM - 1)) + 1;
        uint32_t *word = osErrLastErrWord(cda);
        if (word != nullptr) {
            *word = code;
        }
    }
    KRX_IntRestore(intSave);

    if (KRX_ERR_SEVERITY(code) == KRX_ERR_SEV_FATAL) {
        if (g_pfnTraceErrRecord != nullptr) {
            g_pfnTraceErrRecord(OS_ERR_TRACE_TYPE, code, 0);
        }
        g_uwExcPendingFatalErr = code;
        osPortSvcFatal(code);
    }
    return 0;
}

uint32_t KRX_GetLastError(void)
{
    uint32_t intSave = KRX_IntLock();
    uint32_t *word = osErrLastErrWord(g_pstCdaInfoAddr);
    uint32_t code = (word != nullptr) ? *word : 0;
    KRX_IntRestore(intSave);
    return code;
}

uint32_t KRX_ErrRegHook(KrxErrHookFunc hook)
{
    return osShookReg(OS_HOOK_ERR, reinterpret_cast<uintptr_t>(hook));
}

uint32_t osErrorLogReport(...)
{
    return 0;
}

uint32_t os_ErrInit(void)
{
    // The memory module lays the ring out empty together with the kernel
    // record; reports made since then stay.
    uint32_t intSave = KRX_IntLock();
    KrxCdaInfo *cda = g_pstCdaInfoAddr;
    if (cda != nullptr && cda->uwErrIndex >= OS_CDA_ERR_RING_NUM) {
        cda->uwErrIndex = 0;
    }
    KRX_IntRestore(intSave);
    return 0;
}
