// What the LC898123 routines share privately: the OIS layer's porting
// functions on `oisdev`, the controller's command words and the bound every
// wait on the controller keeps.
#pragma once
#include <cstdint>

#include "devices/lc898123_fw.h"
#include "devices/ois_dev.h"
#include "platform/isp_log.h"

#define LC898123_TAG "fw"

// Command words.
#define LC898123_CMD_SERVO 0xF010u
#define LC898123_CMD_PAN_TILT 0xF011u
#define LC898123_CMD_OIS 0xF012u
#define LC898123_CMD_MODE 0xF013u
#define LC898123_CMD_VIB_DETECT 0xF017u
#define LC898123_CMD_GYRO_READ 0xF01Du
#define LC898123_CMD_GYRO_WRITE 0xF01Eu
#define LC898123_CMD_STATUS 0xF100u
#define LC898123_CMD_VIB_STATUS 0xF120u
#define LC898123_VERSION 0x8000u
#define LC898123_IO_ADDR 0xC000u
#define LC898123_IO_DATA 0xD000u
#define LC898123_IO_VARIANT 0x00D00100u
#define LC898123_X_GYRO_GAIN 0x82F4u
#define LC898123_Y_GYRO_GAIN 0x8354u

// Reads of a busy indication before a wait gives up: the controller ends a
// measurement or command within a few hundred polls; one that stopped
// answering would keep the caller for ever.
#define LC898123_WAIT_POLLS 2000u

// FlashNVR_ReadData_Byte that tells whether every byte arrived (a byte that
// did not is left 0 in `buffer`).
bool lc898123_nvr_read_whole(uint32_t address, uint8_t *buffer, uint32_t count);

// Starts a routine's own account of its waits (read by lc898123_wait_failed).
void lc898123_wait_clear(void);

// Marks a wait that gave up (read back by lc898123_wait_failed), logged
// under the routine that waited, `what`.
void lc898123_wait_gave_up(const char *what);

// Marks a controller word that a tuning step measures, steps or stores from
// and that failed to read, as lc898123_wait_gave_up marks a wait: the run's
// result is not confirmed. Logged under `what`.
void lc898123_read_gave_up(const char *what, uint16_t addr);

// HallCheck's halves around the driver's error bit: the accuracy run with its
// report (the NG counts, 0 when good), and the dump of the 61 points; both
// log under HallCheck's name, `func`.
uint16_t lc898123_hall_check_report(const char *func);
void lc898123_hall_check_dump(const char *func);
