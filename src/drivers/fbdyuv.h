// YUV frame-buffer decompressor (ISP_FBDYUV_1): reads back the reference the
// compressor wrote, with the stream size that the compressor reported.
#pragma once
#include "drivers/isp_block.h"
#include "hal/cfg_tab.h"

// Setters and read-backs run under the device lock and return the unlock's
// result, or the lock's error (1 for a missing device).
struct fbdyuv_ops {
    int (*set_bypass)(isp_block_dev *dev, uint32_t bypass);
    int (*set_config)(isp_block_dev *dev, const uint32_t *cfg);   // FBDYUV_CFG_WORDS words
    // The stream error flag (0 or 1); 1 for a missing pointer.
    int (*get_stream_error)(isp_block_dev *dev, uint32_t *stream_error);
    int (*clear_stream_error)(isp_block_dev *dev);
    int (*do_config)(isp_block_dev *dev, fbdyuv_cfg_t *config_table);
};

extern isp_block_dev g_fbdyuvs;
ISP_BLOCK_ENTRY_DECLS(fbdyuv, isp_block_dev)
