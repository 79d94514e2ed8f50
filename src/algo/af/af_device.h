// The device callback table an AF algorithm reaches the world through
// (ZelAFDeviceImpl, af_types.h): its construction and the callbacks that other
// parts of the framework call directly.
#pragma once
#include <cstdint>

#include "algo/af/af_types.h"
#include "algo/pd/pd_lib.h"
#include "algo/pd/pdaf_area_req.h"  // slot 40: the PD glue's request, the sensor's record

// The module id record as one line of text ("moduleId: size=..., data= ...").
#define MAX_MODID_STR_LENGTH 256
void print_module_id(const af_module_id_t *id);
// Slot 94 hands over the first 16 bytes of the AFC block: eight 8-bit and four 16-bit values.
#define AF_NV_AFC_DATA_SIZE 16u

// The main sensor's AF temperatures at infinity and macro (0 when it cannot
// give them); in no slot of the table. -1 without a context.
int zel_af_get_otp_sensor_temp(ZelAFDeviceImpl *d, int32_t *infTemp, int32_t *macroTemp);

// The context behind a device table; NULL (logged with the caller's name) when there is none.
af_adapter_context_t *af_device_context(const ZelAFDeviceImpl *d, const char *func);

// Allocates, fills and attaches the table to the context; -1 when it cannot be allocated.
int initDevImpl(af_adapter_context_t *context);
// Stores the 101 callbacks (slot 80 stays empty).
void initDevFun(ZelAFDeviceImpl *table);

// Factory-test modes of slot 32.
enum {
    AF_MMI_MODE_NONE = 0,
    AF_MMI_MODE_PDAF = 1,
    AF_MMI_MODE_7CM = 2,
    AF_MMI_MODE_DEPTH_AFC = 3,
    AF_MMI_MODE_OIS = 4,
    AF_MMI_MODE_EQUIP = 5,
};

// Slot 54: the main sensor's readout registers decoded for the phase-detection library.
struct sensor_coord_regdata_t {
    uint8_t reg_addr_0x0101, reg_addr_0x0220, reg_addr_0x0221, reg_addr_0x0344, reg_addr_0x0345, reg_addr_0x0346,
        reg_addr_0x0347, reg_addr_0x0348, reg_addr_0x0349, reg_addr_0x034A, reg_addr_0x034B, reg_addr_0x034C,
        reg_addr_0x034D, reg_addr_0x034E, reg_addr_0x034F, reg_addr_0x0381, reg_addr_0x0383, reg_addr_0x0385,
        reg_addr_0x0387, reg_addr_0x0401, reg_addr_0x0404, reg_addr_0x0405, reg_addr_0x0408, reg_addr_0x0409,
        reg_addr_0x040A, reg_addr_0x040B, reg_addr_0x040C, reg_addr_0x040D, reg_addr_0x040E, reg_addr_0x040F,
        reg_addr_0x0900, reg_addr_0x0901;
};
static_assert(sizeof(sensor_coord_regdata_t) == 32, "readout register snapshot");

// Slot 54: the same 24-field read-out description the phase-difference library transforms windows with.
using pdaf_sensor_info_t = PdafCoordSetting;


// Decodes a snapshot; 0 when the mode steps equally on both axes, else -1 (the information is written either way).
int pdaf_revert_sensor_mode(sensor_coord_regdata_t regs, pdaf_sensor_info_t *info);
