// Kernel record (CDA) query.
#include "rtos/krx_record.h"

#include "rtos/krx_mem.h"

// Copies the task-stack area and the partition list from the kernel record into a flat array of
// words.
KrxCdaInfo *g_pstCdaInfoAddr = nullptr;

uint32_t KRX_CdaInfoGet(uint32_t *out)
{
    KrxCdaInfo *cda = g_pstCdaInfoAddr;
    if (out == nullptr || cda == nullptr) {
        return 0x02000001u;
    }
    const uint32_t *tskCfg = reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(cda->uwTskModInfo));
    if (tskCfg != nullptr) {
        out[0] = tskCfg[OS_CDA_TSKCFG_AREA_ADDR_WORD];
        out[1] = tskCfg[OS_CDA_TSKCFG_AREA_SIZE_WORD];
    } else {
        out[0] = 0;
        out[1] = 0;
    }
    // out needs 2 + 2 x usPtNum words: with three partitions the last write goes to out[7].
    for (uint32_t i = 0; i < cda->usPtNum; i++) {
        const KrxCdaPtArea *pt = osCdaPtArea(cda, i);
        out[2 + 2 * i] = pt->uwStart;
        out[3 + 2 * i] = pt->uwSize;
    }
    return 0;
}
