// The log-level word of the shared parameter block.
#include "platform/log_level.h"

#include "platform/isp_log.h"
#include "platform/share_para.h"

#define FW_TAG "fw"

// Null until log_level_init or the first set_log_level. It is volatile because the application
// processor can change the word too.
volatile uint32_t *p_log_level;

int log_level_init(uint32_t level)
{
    p_log_level = &rproc_get_share_para()->log_level;
    // A refused level is just logged; init still returns 0.
    if (set_log_level(level) < 0) {
        ISP_LOGE(FW_TAG, "Maybe controlled by AP.0x%x\n", *p_log_level);
    }
    return 0;
}

int set_log_level(uint32_t level)
{
    if (level > 0xffu) {
        ISP_LOGE(FW_TAG, "Failed : LOG_LEVEL.0x%x\n", level);
        return -22;
    }
    if (p_log_level == nullptr) {
        p_log_level = &rproc_get_share_para()->log_level;
    }
    // Read once, so the check and the merge use the same value: 0x305 with level 2 becomes 0x302.
    uint32_t word = *p_log_level;
    if (word & LOG_LEVEL_APCTRL) {
        // The application processor controls the level; its word stays.
        ISP_LOGI(FW_TAG, "not supported USE_APCTRL.0x%x\n", word & LOG_LEVEL_APCTRL);
        return -1;
    }
    *p_log_level = (word & ~0xffu) | level;
    return 0;
}

uint32_t get_log_level(void)
{
    // Before the pointer is set, the level reads as 0.
    return p_log_level != nullptr ? (*p_log_level & 0xffu) : 0u;
}
