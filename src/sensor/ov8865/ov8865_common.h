// The operations the OV8865 driver shares with its two-lane build and the
// OV7251 driver: mode-list init without an init list, stream and test
// pattern, exposure and gain under group hold, frame length, the driver's own
// vertical blanking, and the getters of the description.
#pragma once
#include <cstdint>

#include "sensor/cis_dev.h"
#include "sensor/cis_tmpl.h"

// The family's format selections are the template's (cis_tmpl_set_fmt,
// cis_tmpl_select_fmt) with these descriptions: 8 or 10 bits, use case 4
// takes its row whatever the size, set_fmt stores the bits into its row and
// select_fmt does not, select_fmt logs its request and a hit with the row's
// size. Each driver adds its own fallback (the four-lane reserved pass, the
// two-lane row 0) and the level of set_fmt's hit line.
#define OV8865F_FMT_FLAGS (CIS_DRV_MODE4 | CIS_DRV_WRITE_BITS)
#define OV8865F_FMT_TFLAGS (CIS_TMPL_LOG_SEL_REQ | CIS_TMPL_SEL_KEEPS_BITS | CIS_TMPL_RESERVED_MATCH)

// Each operation takes the calling driver's description `drv` first: a
// missing object is logged under its tag and its name of the operation. A
// driver fills its table with thin wrappers that pass its own.
// `log_idx`: log the mode index before the receiver is enabled.
int ov8865f_init_i2c_regs(const cis_drv_t *drv, cis_dev_t *cis, bool log_idx);
int ov8865f_stream_on_off(const cis_drv_t *drv, cis_dev_t *cis, uint32_t on_off);
int ov8865f_color_bar_on_off(const cis_drv_t *drv, cis_dev_t *cis, uint32_t on_off);
int ov8865f_set_expo_gain(const cis_drv_t *drv, cis_dev_t *cis, uint32_t usecs, uint32_t gain, uint32_t group_hold);
int ov8865f_set_expo(const cis_drv_t *drv, cis_dev_t *cis, uint32_t usecs);
int ov8865f_set_gain(const cis_drv_t *drv, cis_dev_t *cis, uint32_t gain);
int ov8865f_get_frame_vblank(const cis_drv_t *drv, cis_dev_t *cis, uint32_t *usecs);
int ov8865f_get_vcm_real_code(const cis_drv_t *drv, cis_dev_t *cis, uint32_t *code);
