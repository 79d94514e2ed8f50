// Device core: the registry through which every hardware-facing module
// publishes its static device object (found by device id) and through which
// users hold it. The first reference opens a device, the last releases it.
#pragma once
#include <cstdint>

#include "platform/os.h"
#include "rtos/krx_list.h"

struct hw_dev;

struct hw_dev_ops {
    int (*open)(hw_dev *d);
    int (*release)(hw_dev *d);
    void (*dump)(hw_dev *d);
};

// The common head at the start of every device object.
struct hw_dev {
    uint32_t refcount;
    uint32_t id;
    const char *name;
    const hw_dev_ops *ops;
    list_node node;
    os_mutex_t mutex;
};
static_assert(sizeof(hw_dev) == 28, "device head size");

// Device ids (rows of the id table, in the table's order).
enum hw_dev_id {
    ISP_I2C_1 = 0, ISP_I2C_2 = 1, ISP_CSI2IF_A = 3, ISP_CSI2IF_B = 4, ISP_CSI2IF_C = 5, ISP_JPGENC = 6,
    ISP_SSMMU = 7, ISP_I2C_3 = 2, ISP_LSC_1 = 8, ISP_DRC_1 = 9, ISP_LSC_2 = 10, ISP_DRC_2 = 11,
    ISP_ISPSS_CTRL = 12, ISP_STREAM_ROUTER = 13, ISP_CVDR_RT = 14, ISP_CVDR_SRAM = 15, ISP_FCM = 16,
    ISP_IRQ_MERGER = 17, ISP_FRAME_MERGER = 18, ISP_PRESCALER = 19, ISP_FRAME_MERGER_PRESCALER = 20,
    ISP_SCALER_3 = 21, ISP_FD = 22, ISP_FLASH = 23, ISP_BLC_1 = 24, ISP_DGAMMA_1 = 25, ISP_STATDIS_1 = 26,
    ISP_STAT3A_1 = 27, ISP_BAS_1 = 28, ISP_RAWNF_1 = 29, ISP_DPCC_1 = 30, ISP_ISP_FE_1 = 31,
    ISP_AWBGAIN_1 = 32, ISP_GAMMA_1 = 33, ISP_GCD_1 = 34, ISP_CC_1 = 35, ISP_CE_1 = 36, ISP_SHARPEN_1 = 37,
    ISP_TNR_1 = 38, ISP_IE_1 = 39, ISP_YUVNF_1 = 40, ISP_ISP_BE_1 = 41, ISP_FBCYUV_1 = 42, ISP_FBDYUV_1 = 43,
    ISP_FBCRAW_1 = 44, ISP_FBDRAW_1 = 45, ISP_SCALER_1_1 = 46, ISP_SCALER_2_1 = 47, ISP_BLC_2 = 48,
    ISP_DGAMMA_2 = 49, ISP_STATDIS_2 = 50, ISP_STAT3A_2 = 51, ISP_BAS_2 = 52, ISP_RAWNF_2 = 53,
    ISP_DPCC_2 = 54, ISP_ISP_FE_2 = 55, ISP_AWBGAIN_2 = 56, ISP_GAMMA_2 = 57, ISP_GCD_2 = 58, ISP_CC_2 = 59,
    ISP_CE_2 = 60, ISP_SHARPEN_2 = 61, ISP_IE_2 = 62, ISP_YUVNF_2 = 63, ISP_ISP_BE_2 = 64,
    ISP_FBCRAW_2 = 65, ISP_FBDRAW_2 = 66, ISP_SCALER_1_2 = 67, ISP_SCALER_2_2 = 68, ISP_DEBUG = 69,
    SENSOR_A = 70, SENSOR_B = 71, SENSOR_C = 72, VCM_A = 73, VCM_B = 74, VCM_C = 75, FLASH_A = 79,
    FLASH_B = 80, LASER_A = 86, LASER_B = 87, LASER_C = 88, DEPTHISP_A = 89, DEPTHISP_B = 90,
    DEPTHISP_C = 91, MAILBOX_0 = 82, MAILBOX_1 = 83, MAILBOX_2 = 84, MAILBOX_9 = 85,
    ISP_FRONT_END_1 = 92, ISP_FRONT_END_2 = 93, ISP_BACK_END_1 = 94, ISP_BACK_END_2 = 95,
};

#define HW_DEV_ID_ROWS 92u

// Core level pair.
int hw_core_init(void);
void hw_core_exit(void);

int hw_dev_init(hw_dev *d, uint32_t id, const char *name, const hw_dev_ops *ops);
int hw_dev_exit(hw_dev *d);
int hw_register(hw_dev *d);
int hw_unregister(hw_dev *d);
hw_dev *hw_query_by_id(uint32_t id);
hw_dev *hw_query_by_name(const char *name);
int hw_get(hw_dev *d);
void hw_put(hw_dev *d);
int hw_lock(hw_dev *d);
int hw_unlock(hw_dev *d);
void hw_dump_all(void);

// The id table: the name of an id (NULL for none) and the id of a name (-1).
const char *dev_get_name(uint32_t id);
int dev_get_id(const char *name);
