// LC898123 OIS controller driver ("LC898123AXD") of the IMX298 camera
// modules: stabilisation on and off, the vibration bookkeeping kept in the
// served sensor's EEPROM, firmware status and update, factory checks. Its
// three objects register on bus index 0 at the device level.
#pragma once
#include <cstdint>

// Monitor error bits of the driver (beside the layer's 0x400 and 0x800).
#define LC898123_ERR_HALL 0x8000u
#define LC898123_ERR_GYRO_AGING 0x10000u
#define LC898123_ERR_OIS_OFF 0x40000u
#define LC898123_ERR_SERVO_OFF 0x80000u

struct ois_dev_t;

int lc898123_enable(ois_dev_t *ois, int enable);
