// YUV frame-buffer compressor (ISP_FBCYUV_1) on the temporal noise reduction's reference loop:
// the stream size it reports for a frame sets up the decompressor for the next.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

// Setters and read-backs run under the device lock and return the unlock's
// result, or the lock's error (1 for a missing device).
struct fbcyuv_ops {
    int (*set_bypass)(isp_block_dev *dev, uint32_t bypass);
    int (*set_config)(isp_block_dev *dev, const uint32_t *cfg);   // FBCYUV_CFG_WORDS words
    // The compressed size of the last frame (22 bits); 1 for a missing pointer.
    int (*get_stream_size)(isp_block_dev *dev, uint32_t *stream_size);
    int (*do_config)(isp_block_dev *dev, fbcyuv_cfg_t *config_table);
};

extern isp_block_dev g_fbcyuvs;
ISP_BLOCK_ENTRY_DECLS(fbcyuv, isp_block_dev)
