// Bootloader message in the partition mounted at "/misc", and the console logger of
// this code.
#ifndef CUSTPREP_BOOTLOADER_MSG_H
#define CUSTPREP_BOOTLOADER_MSG_H

#include <stddef.h>

#define MISC_MOUNT_POINT "/misc"
#define BOOTLOADER_COMMAND_SIZE 32

// 1,088 bytes; its first bytes hold the boot command as a terminated text.
struct BootloaderMessage {
  char command[BOOTLOADER_COMMAND_SIZE];
  char rest[1088 - BOOTLOADER_COMMAND_SIZE];
};
static_assert(sizeof(BootloaderMessage) == 1088, "BootloaderMessage is 1,088 bytes");

// One mount of the device's volume table.
struct VolumeRecord {
  char blk_device[256];   // block-device path ("emmc") or MTD partition name ("mtd")
  char mount_point[256];
  char fs_type[32];
};

#define VOLUME_TABLE_MAX 32
struct VolumeTable {
  int count;
  VolumeRecord records[VOLUME_TABLE_MAX];
};

// The process's volume table, which write_misc_message consults. The customisation run
// fills none, so its lookup of "/misc" finds no record.
extern VolumeTable g_volume_table;

int write_misc_message(const BootloaderMessage* message);
const VolumeRecord* find_volume(const VolumeTable* table, const char* path);
void wait_for_path(const char* path);
int recovery_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
