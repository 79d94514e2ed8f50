// Raw NAND partitions through the Linux MTD character devices: partition table from
// "/proc/mtd", block reads with ECC and bad-block checks, block writes with erase,
// read-back verification and bad-block skipping.
#ifndef CUSTPREP_MTD_H
#define CUSTPREP_MTD_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#define MTD_PROC_FILENAME "/proc/mtd"
#define MTD_DEVICE_FORMAT "/dev/mtd/mtd%d"
#define MTD_MAX_PARTITIONS 32
#define MTD_PROC_MAX_BYTES 2047

struct MtdPartitionRecord {
  int32_t device_index;  // -1 for a free slot
  uint32_t size;
  uint32_t erase_size;
  char* name;
};

struct MtdReadContext {
  const MtdPartitionRecord* partition;
  char* buffer;
  size_t consumed;
  int fd;
};

struct MtdWriteContext {
  const MtdPartitionRecord* partition;
  char* buffer;
  size_t stored;
  int fd;
  off_t* bad_block_offsets;
  int bad_block_alloc;
  int bad_block_count;
};

// The system calls the layer makes. Programs use the kernel's; a test build may route
// them to a simulated NAND with mtd_set_sys_ops.
struct MtdSysOps {
  int (*open)(const char* path, int flags);
  int (*close)(int fd);
  int (*ioctl)(int fd, unsigned long request, void* arg);
  off_t (*lseek)(int fd, off_t offset, int whence);
  ssize_t (*read)(int fd, void* buf, size_t len);
  ssize_t (*write)(int fd, const void* buf, size_t len);
};
void mtd_set_sys_ops(const MtdSysOps* ops);  // null restores the kernel's

int mtd_load_partitions(void);
const MtdPartitionRecord* mtd_partition_by_name(const char* name);
int mtd_get_info(const MtdPartitionRecord* partition, size_t* total_size, size_t* erase_size, size_t* write_size);

MtdReadContext* mtd_open_read(const MtdPartitionRecord* partition);
ssize_t mtd_read(MtdReadContext* ctx, char* data, size_t len);
void mtd_close_read(MtdReadContext* ctx);

MtdWriteContext* mtd_open_write(const MtdPartitionRecord* partition);
ssize_t mtd_write(MtdWriteContext* ctx, const char* data, size_t len);
off_t mtd_erase_blocks(MtdWriteContext* ctx, int blocks);
int mtd_close_write(MtdWriteContext* ctx);

int read_block(const MtdPartitionRecord* partition, int fd, char* data);
int write_block(MtdWriteContext* ctx, const char* data);

#endif
