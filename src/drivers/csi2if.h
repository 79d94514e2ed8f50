// The three CSI-2 receivers with their D-PHYs (ISP_CSI2IF_A/B/C). No
// operation table: the sensor drivers call these functions directly, and the
// hardware module table holds all three from start-up.
#pragma once
#include <cstdint>

#include "platform/hw_dev.h"

struct csi2if_dev_t {
    hw_dev dev;
    uint32_t reg_base;
};

extern csi2if_dev_t csi2ifs[3];

csi2if_dev_t *csi2if_query(uint32_t id);
int csi2if_get(csi2if_dev_t *dev);
int csi2if_put(csi2if_dev_t *dev);
// lanes 1..4; settle must be non-zero. The lane-state checks only log: a
// receiver that sees no clock yet still returns 0.
int csi2if_enable(csi2if_dev_t *dev, uint8_t lanes, uint32_t settle);
int csi2if_stop(csi2if_dev_t *dev);

int csi2if_register(csi2if_dev_t *dev);
int csi2if_unregister(csi2if_dev_t *dev);
int csi2if_module_init(void);
void csi2if_module_exit(void);
