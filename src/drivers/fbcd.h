// What the four frame-buffer compression and decompression drivers share:
// each is described by its tag, register blocks and the fields of its
// configuration words; the drivers keep their own names and texts.
#pragma once
#include <cstdint>

#include "drivers/block_regs.h"
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

struct fbcd_field {
    uint8_t reg;     // offset in the block
    uint8_t shift;
    uint8_t width;
};

struct fbcd_desc {
    const char *tag;
    uint32_t pipe_1_id;        // the first pipe's id; ISP_FBCYUV_1/_FBDYUV_1 for the single blocks
    bool single;               // one fixed block: the device picks no pipe
    uint32_t base[2];
    const fbcd_field *cfg;     // one field per configuration word
    uint32_t cfg_words;
    const char *bypass_text;   // do_config's failure texts
    const char *config_text;
};

uint8_t fbcd_pipe_idx(const fbcd_desc *d, const char *func, const isp_block_dev *dev);
int fbcd_set_bypass(const fbcd_desc *d, const char *func, isp_block_dev *dev, uint32_t bypass);
// 1 with "'NULL == cfg' failed" for missing words (looked at under the lock).
int fbcd_set_config(const fbcd_desc *d, const char *func, isp_block_dev *dev, const uint32_t *cfg);
// Stores bits [0, width) of the register at `off`; 1 with "'<null_text>'
// failed" for a missing result pointer, before the lock.
int fbcd_read(const fbcd_desc *d, const char *func, isp_block_dev *dev, uint32_t off, uint32_t width, uint32_t *out,
              const char *null_text);
// Clears bit 0 of the error register (0x04).
int fbcd_clear_error(const fbcd_desc *d, const char *func, isp_block_dev *dev);
// The shared do_config over the parts of an entry (to-use word, bypass part,
// config part's to-use word and words), calling the driver's own setters.
struct fbcd_setters {
    int (*set_bypass)(isp_block_dev *dev, uint32_t bypass);
    int (*set_config)(isp_block_dev *dev, const uint32_t *cfg);
};
int fbcd_do_config(const fbcd_desc *d, const fbcd_setters *s, const char *func, isp_block_dev *dev, void *entry,
                   uint32_t *to_use, fbcd_bypass_cfg_t *bypass, uint32_t *cfg_to_use, const uint32_t *cfg);
void fbcd_dump(const fbcd_desc *d, const char *func, hw_dev *dev, uint32_t last);
