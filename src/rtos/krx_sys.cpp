// The system module: clock, versions, 64-bit arithmetic, reboot, thread type.
#include <cstring>

#include "rtos/arch/port.h"
#include "rtos/krx_cache.h"
#include "rtos/krx_config.h"
#include "rtos/krx_irq.h"
#include "rtos/krx_record.h"

// Keeps the system-wide settings that registration hands in (clock rate, core and image numbers,
// hooks) and offers helpers built on them. The cycle conversions divide by the clock that
// osSysRegister stores and give zero while it is still zero. osSysInit publishes the version texts
// and core data in the kernel record if that record exists. Reboot and the thread-type query work
// from hooks and flags shared with the interrupt and task code.
uint32_t g_uwSystemClock;
SysTimeHookFunc g_pfnSysTimeHook;
uint8_t g_ucCoreNum;
uint8_t g_ucMaxCoreNum;
uint8_t g_ucMasterCore;
uint8_t g_ucCpuType;
const char osCpuNameList[OS_CPU_TYPE_NUM][16] = {"", "", "", "", "", "", "", "", "", "", "", "", "CORTEX_A7"};
uint16_t g_usImageNum;
uint16_t g_usImageId;
void (*g_pfnSysRemoveCpuMask)(void);
uint32_t g_uwThreadNum;

static RebootHookFunc s_pfnRebootHook;
static char s_acAppVersion[64] = "Unknown";
static char s_acOsVersion[48] = "Talmor V200R003 SVNID ";
#define OS_BUILD_NUMBER 162517u

uint32_t osSysRegister(const SysModConfig *cfg)
{
    if (cfg->uwSystemClock < 1000000u) {
        return OS_ERRNO_SYS_CLOCK_INVALID;
    }
    if (cfg->pfnSysTimeHook == nullptr) {
        return OS_ERRNO_SYS_TIME_HOOK_NULL;
    }
    uint16_t prevImages = g_usImageNum;
    g_uwSystemClock = cfg->uwSystemClock;
    g_ucCoreNum = cfg->ucCoreNum;
    g_ucMaxCoreNum = cfg->ucMaxCoreNum;
    g_ucMasterCore = cfg->ucMasterCore;
    s_pfnRebootHook = cfg->pfnRebootHook;
    g_pfnSysTimeHook = cfg->pfnSysTimeHook;
    g_ucCpuType = cfg->ucCpuType;
    if (g_ucLocalCoreID >= cfg->ucMaxCoreNum) {
        return OS_ERRNO_SYS_CORE_INVALID;
    }
    // The first accepted registration fixes the image count. A repeat must bring the same number,
    // so after 2 a later 3 is refused; zero in g_usImageNum means no count has been accepted yet.
    if (cfg->usImageNum == 0 || (prevImages != 0 && prevImages != cfg->usImageNum)) {
        return OS_ERRNO_SYS_IMAGE_NUM_INVALID;
    }
    g_usImageNum = cfg->usImageNum;
    if (cfg->usImageId >= cfg->usImageNum) {
        return OS_ERRNO_SYS_IMAGE_ID_INVALID;
    }
    g_usImageId = cfg->usImageId;
    return 0;
}

// The board's driver step of the system module: nothing to do on this board.
static uint32_t osSysBoardDrvInit(void)
{
    return 0;
}

// The system module's entries of the kernel record (the record exists from
// the memory module's init on; the interrupt module, initialised before it,
// publishes its entries here too).
static void osSysCdaFill(void)
{
    KrxCdaInfo *cda = g_pstCdaInfoAddr;
    if (cda == nullptr) {
        return;
    }
    // The record holds 32-bit addresses, not copies, so a text set later through KRX_SetAppVersion
    // appears at the same address. Calling KRX_GetOsVersion here also puts the build number into
    // the OS text.
    cda->uwOsVersion = (uint32_t)(uintptr_t)KRX_GetOsVersion();
    cda->uwAppVersion = (uint32_t)(uintptr_t)s_acAppVersion;
    cda->ucCoreId = g_ucLocalCoreID;
    cda->ucCpuType = g_ucCpuType;
    cda->uwUniFlagAddr = (uint32_t)(uintptr_t)&g_vuwUniFlag;
    osHwiCdaFill();
}

uint32_t osSysInit(void)
{
    osSysCdaFill();
    return osSysBoardDrvInit();
}

uint32_t KRX_PlatFormReg(uint32_t flag)
{
    if (flag > 1) {
        return OS_ERRNO_PLATFORM_INVALID;
    }
    g_enPlatFormFlag = flag;
    return 0;
}

const char *KRX_GetOsVersion(void)
{
    size_t len = strlen(s_acOsVersion);
    const size_t prefix = sizeof("Talmor V200R003 SVNID ") - 1;
    // From the second call on, the text already ends in six digits. Cutting the length back to the
    // prefix makes them be written over rather than appended.
    if (len > prefix) {
        len = prefix;
    }
    uint32_t n = OS_BUILD_NUMBER;
    // Digits are filled from the right: 162517 puts 7 at offset 5, then 1 at offset 4, and so on.
    // A shorter number would get leading zeros.
    for (int i = 5; i >= 0; i--) {
        s_acOsVersion[len + (size_t)i] = (char)('0' + n % 10u);
        n /= 10u;
    }
    s_acOsVersion[len + 6] = '\0';
    return s_acOsVersion;
}

uint32_t KRX_SetAppVersion(const char *text)
{
    if (text == nullptr) {
        return OS_ERRNO_SYS_PTR_NULL;
    }
    strncpy(s_acAppVersion, text, sizeof(s_acAppVersion) - 1);
    // strncpy adds no terminator when the text fills all 63 bytes.
    s_acAppVersion[sizeof(s_acAppVersion) - 1] = '\0';
    return 0;
}

const char *KRX_GetAppVersion(void)
{
    return s_acAppVersion;
}

uint32_t KRX_GetSysClk(void)
{
    return g_uwSystemClock;
}

// cycles x unitsPerSecond / clock without overflow of the 64-bit product
// (a clock that is no multiple of 1 MHz, like 1.92 MHz, would lose its
// fraction in a divisor of clock / 1,000,000).
static uint32_t osCpuTickConvert(const uint32_t cycles[2], uint32_t *high, uint32_t *low, uint32_t unitsPerSecond)
{
    if (cycles == nullptr || high == nullptr || low == nullptr) {
        return OS_ERRNO_SYS_PTR_NULL;
    }
    uint64_t v = ((uint64_t)cycles[0] << 32) | cycles[1];
    uint64_t clock = g_uwSystemClock;
    uint64_t q = 0;
    if (clock != 0) {
        // Splitting off the remainder keeps the products within 64 bits. At 1,920,000 Hz,
        // 2,880,000 cycles in microseconds give 1 * 1,000,000 + 960,000 * 1,000,000 / 1,920,000 =
        // 1,500,000.
        q = (v / clock) * unitsPerSecond + (v % clock) * unitsPerSecond / clock;
    }
    *high = (uint32_t)(q >> 32);
    *low = (uint32_t)q;
    return 0;
}

uint32_t KRX_CpuTick2MS(const uint32_t cycles[2], uint32_t *high, uint32_t *low)
{
    return osCpuTickConvert(cycles, high, low, 1000u);
}

uint32_t KRX_CpuTick2US(const uint32_t cycles[2], uint32_t *high, uint32_t *low)
{
    return osCpuTickConvert(cycles, high, low, 1000000u);
}

void osAdd64(uint32_t *low, uint32_t *high, uint32_t addLow, uint32_t addHigh)
{
    // A wrapped sum is smaller than either operand, so l < addLow is the carry: 0xffffffff + 2
    // gives 1.
    uint32_t l = *low + addLow;
    *high = *high + addHigh + (l < addLow ? 1u : 0u);
    *low = l;
}

void osSub64(uint32_t *low, uint32_t *high, uint32_t subLow, uint32_t subHigh)
{
    // The borrow must be taken before *low is overwritten.
    uint32_t borrow = (*low < subLow) ? 1u : 0u;
    *low = *low - subLow;
    *high = *high - subHigh - borrow;
}

void KRX_Reboot(void)
{
    KRX_DCacheFlushAll();
    if (g_pfnSysRemoveCpuMask != nullptr) {
        g_pfnSysRemoveCpuMask();
    }
    // If the hook is absent or returns, the core stops in osPortHalt with interrupts locked.
    if (s_pfnRebootHook != nullptr) {
        s_pfnRebootHook();
    }
    (void)KRX_IntLock();
    osPortHalt("reboot", 0);
}

uint32_t KRX_CurThreadType(void)
{
    uint32_t intSave = KRX_IntLock();
    uint32_t flag = g_vuwUniFlag;
    uint32_t type;
    // The order of the tests decides when several flags are set: a nest count wins over an active
    // hardware interrupt, which wins over the tick and switch-hook flags.
    if (g_uwCurNestCount != 0) {
        type = 3;
    } else if (flag & OS_FLG_HWI_ACTIVE) {
        type = 0;
    } else if (flag & (OS_FLG_TICK_ACTIVE | OS_FLG_SWITCH_HOOK)) {
        type = 3;
    } else if (flag == 0) {
        type = 3;
    } else if (flag & OS_FLG_SWI_ACTIVE) {
        type = 1;
    } else {
        type = 2;
    }
    KRX_IntRestore(intSave);
    return type;
}
