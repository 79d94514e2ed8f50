// MTD partition access.
#include "mtd.h"

#include <errno.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Reads, writes and erases raw flash partitions through the kernel's MTD devices, one erase block
// at a time, stepping over bad blocks. A table loaded from the MTD proc file turns a partition
// name into a record, and a read or write context opened on that record holds the device
// descriptor and a one-block buffer. Callers may pass data of varying length: whole blocks go
// straight between their memory and the device, and the rest passes through the buffer. The
// descriptor's file position is the shared state that says which block comes next. The table must
// be loaded before a lookup, and a write context must be closed to get its last partial block onto
// flash.
static int sys_open(const char* path, int flags) {
  return open(path, flags | O_CLOEXEC);
}
// ioctl is variadic in the C library, so this wrapper gives it the fixed argument list the
// operations table needs.
static int sys_ioctl(int fd, unsigned long request, void* arg) {
  return ioctl(fd, request, arg);
}

static const MtdSysOps kKernelOps = {sys_open, close, sys_ioctl, lseek, read, write};
static const MtdSysOps* g_ops = &kKernelOps;

// Keeps the pointer, not a copy, so `ops` must stay valid while it is set; null restores the
// kernel calls. Descriptors already open would be passed to the new functions, so switch only
// while no context is open.
void mtd_set_sys_ops(const MtdSysOps* ops) {
  g_ops = ops != nullptr ? ops : &kKernelOps;
}

static MtdPartitionRecord* g_partitions = nullptr;
static int g_partition_count = 0;

// Rebuilds the table from the proc file and returns the number of entries taken, or -1. The array
// itself is allocated once and reused, so record pointers from an earlier lookup stay valid as
// addresses, but their contents change and their old name strings are freed.
int mtd_load_partitions(void) {
  if (g_partitions == nullptr) {
    g_partitions = (MtdPartitionRecord*)calloc(MTD_MAX_PARTITIONS, sizeof(MtdPartitionRecord));
    if (g_partitions == nullptr) {
      errno = ENOMEM;
      g_partition_count = -1;
      return -1;
    }
  } else {
    for (int i = 0; i < MTD_MAX_PARTITIONS; ++i) {
      free(g_partitions[i].name);
    }
  }
  // Every slot starts free, so that a lookup never takes an empty slot for a partition.
  for (int i = 0; i < MTD_MAX_PARTITIONS; ++i) {
    g_partitions[i].device_index = -1;
    g_partitions[i].name = nullptr;
  }
  g_partition_count = 0;

  char text[MTD_PROC_MAX_BYTES + 1];
  int fd = g_ops->open(MTD_PROC_FILENAME, O_RDONLY);
  if (fd < 0) {
    g_partition_count = -1;
    return -1;
  }
  ssize_t n;
  do {
    n = g_ops->read(fd, text, MTD_PROC_MAX_BYTES);
  } while (n < 0 && errno == EINTR);
  g_ops->close(fd);
  if (n < 0) {
    g_partition_count = -1;
    return -1;
  }
  // The buffer has one byte more than the read asks for, so this index is in range even after a
  // full read.
  text[n] = '\0';

  int count = 0;
  char* line = text;
  while (line != nullptr && *line != '\0') {
    char* next = strchr(line, '\n');
    if (next != nullptr) {
      *next++ = '\0';
    }
    int index;
    unsigned int size;
    unsigned int erase_size;
    char name[64];
    // A line such as mtd3: 00500000 00020000 "boot" fills slot 3 with size 0x500000, erase size
    // 0x20000 and the name boot; the sizes are hexadecimal. The heading line does not match all
    // four fields and is passed over.
    if (sscanf(line, "mtd%d: %x %x \"%63[^\"]", &index, &size, &erase_size, name) == 4) {
      // The table holds device numbers 0 to 31 only.
      if (index < 0 || index >= MTD_MAX_PARTITIONS) {
        printf("mtd: device number %d out of range, ignored\n", index);
      } else {
        MtdPartitionRecord* p = &g_partitions[index];
        // Releases the name left by an earlier line with the same device number; for a fresh slot
        // it is null and this does nothing.
        free(p->name);
        p->name = strdup(name);
        if (p->name == nullptr) {
          errno = ENOMEM;
          p->device_index = -1;
          g_partition_count = -1;
          return -1;
        }
        p->device_index = index;
        p->size = size;
        p->erase_size = erase_size;
        ++count;
      }
    }
    line = next;
  }
  g_partition_count = count;
  return count;
}

// Returns a pointer into the table, which the caller must not free. With duplicate names the
// lowest device number wins.
const MtdPartitionRecord* mtd_partition_by_name(const char* name) {
  if (g_partitions == nullptr || name == nullptr) {
    return nullptr;
  }
  for (int i = 0; i < MTD_MAX_PARTITIONS; ++i) {
    const MtdPartitionRecord* p = &g_partitions[i];
    if (p->device_index >= 0 && p->name != nullptr && strcmp(p->name, name) == 0) {
      return p;
    }
  }
  return nullptr;
}

static int open_device(const MtdPartitionRecord* partition, int flags) {
  char path[64];
  snprintf(path, sizeof(path), MTD_DEVICE_FORMAT, partition->device_index);
  return g_ops->open(path, flags);
}

// Asks the driver rather than the loaded table, on a descriptor opened just for this call. Each
// output pointer may be null when that value isn't wanted, and on failure none of them is written.
int mtd_get_info(const MtdPartitionRecord* partition, size_t* total_size, size_t* erase_size, size_t* write_size) {
  if (partition == nullptr) {
    return -1;
  }
  int fd = open_device(partition, O_RDONLY);
  if (fd < 0) {
    return -1;
  }
  struct mtd_info_user info;
  memset(&info, 0, sizeof(info));
  int rc = g_ops->ioctl(fd, MEMGETINFO, &info);
  g_ops->close(fd);
  if (rc < 0) {
    return -1;
  }
  if (total_size != nullptr) {
    *total_size = info.size;
  }
  if (erase_size != nullptr) {
    *erase_size = info.erasesize;
  }
  if (write_size != nullptr) {
    *write_size = info.writesize;
  }
  return 0;
}

static off_t seek_retry(int fd, off_t offset, int whence) {
  off_t pos;
  do {
    pos = g_ops->lseek(fd, offset, whence);
  } while (pos < 0 && errno == EINTR);
  return pos;
}

// Repeats only interrupted reads. A short read is returned as it is, and the block functions treat
// anything below a full block as an error.
static ssize_t read_retry(int fd, void* buf, size_t len) {
  ssize_t n;
  do {
    n = g_ops->read(fd, buf, len);
  } while (n < 0 && errno == EINTR);
  return n;
}

// MEMGETBADBLOCK for the block at `pos`: >0 bad, 0 good. A driver without bad-block
// support answers -1 with EOPNOTSUPP, which counts as good.
static int block_is_bad(int fd, off_t pos, int* answer) {
  // The request takes a pointer to a 64-bit offset, while off_t can be 32 bits wide, hence the
  // copy.
  loff_t offset = pos;
  int ret = g_ops->ioctl(fd, MEMGETBADBLOCK, &offset);
  *answer = ret;
  if (ret == -1 && errno == EOPNOTSUPP) {
    return 0;
  }
  // Any other error also counts as bad, so a block whose state can't be determined is skipped
  // rather than used.
  return ret != 0;
}

MtdReadContext* mtd_open_read(const MtdPartitionRecord* partition) {
  // An erase size of 0 would never advance the block loops (and divides the blocks left).
  if (partition == nullptr || partition->erase_size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  MtdReadContext* ctx = (MtdReadContext*)calloc(1, sizeof(MtdReadContext));
  if (ctx == nullptr) {
    return nullptr;
  }
  ctx->buffer = (char*)malloc(partition->erase_size);
  if (ctx->buffer == nullptr) {
    free(ctx);
    return nullptr;
  }
  ctx->partition = partition;
  // Marks the buffer as used up, so the first mtd_read fetches from the device instead of copying
  // uninitialised memory.
  ctx->consumed = partition->erase_size;
  ctx->fd = open_device(partition, O_RDONLY);
  if (ctx->fd < 0) {
    // free and close-down calls may change errno, so the reason for the failed open is saved and
    // put back for the caller.
    int err = errno;
    free(ctx->buffer);
    free(ctx);
    errno = err;
    return nullptr;
  }
  return ctx;
}

void mtd_close_read(MtdReadContext* ctx) {
  if (ctx != nullptr) {
    g_ops->close(ctx->fd);
    free(ctx->buffer);
    free(ctx);
  }
}

// Fills `data` with the next good block at or after the file position. A successful read leaves
// the position just behind that block, which is where the next call starts. Blocks that can't be
// read, have uncorrectable ECC errors or are marked bad are skipped.
int read_block(const MtdPartitionRecord* partition, int fd, char* data) {
  struct mtd_ecc_stats before;
  struct mtd_ecc_stats after;
  if (g_ops->ioctl(fd, ECCGETSTATS, &before) != 0) {
    printf("mtd: ECCGETSTATS error (%s)\n", strerror(errno));
    return -1;
  }
  off_t pos = seek_retry(fd, 0, SEEK_CUR);
  if (pos < 0) {
    printf("mtd: read_block: couldn't SEEK_CUR: %s\n", strerror(errno));
    return -1;
  }
  size_t block = partition->erase_size;
  // Only whole blocks inside the partition are tried. With size 0x80000 and block 0x20000 the last
  // start is 0x60000; at 0x80000 the loop ends with ENOSPC.
  while ((uint64_t)pos + block <= partition->size) {
    if (seek_retry(fd, pos, SEEK_SET) != pos || read_retry(fd, data, block) != (ssize_t)block) {
      printf("mtd: read error at 0x%08llx (%s)\n", (unsigned long long)pos, strerror(errno));
    } else if (g_ops->ioctl(fd, ECCGETSTATS, &after) != 0) {
      printf("mtd: ECCGETSTATS error (%s)\n", strerror(errno));
      return -1;
    } else if (after.failed != before.failed) {
      printf("mtd: ECC errors (%d soft, %d hard) at 0x%08llx\n", (int)(after.corrected - before.corrected),
             (int)(after.failed - before.failed), (unsigned long long)pos);
      // The driver's counters only accumulate, so the new values become the baseline; otherwise
      // one failed block would make every later block look failed.
      before = after;
    } else {
      int answer;
      if (!block_is_bad(fd, pos, &answer)) {
        return 0;
      }
      fprintf(stderr, "mtd: MEMGETBADBLOCK returned %d at 0x%08llx: %s\n", answer, (unsigned long long)pos,
              strerror(errno));
    }
    pos += (off_t)block;
  }
  errno = ENOSPC;
  return -1;
}

// Returns `len` or -1, never a short count: running out of blocks is an error, though `data` may
// be partly filled by then. With a block of 131072, a first read of 200000 takes one block
// directly and the other 68928 bytes through the buffer, whose remainder serves the next call.
ssize_t mtd_read(MtdReadContext* ctx, char* data, size_t len) {
  size_t block = ctx->partition->erase_size;
  size_t done = 0;
  while (done < len) {
    if (ctx->consumed < block) {
      size_t avail = block - ctx->consumed;
      size_t n = len - done < avail ? len - done : avail;
      memcpy(data + done, ctx->buffer + ctx->consumed, n);
      ctx->consumed += n;
      done += n;
      continue;
    }
    while (len - done >= block) {
      if (read_block(ctx->partition, ctx->fd, data + done) != 0) {
        return -1;
      }
      done += block;
    }
    if (done >= len) {
      break;
    }
    // Less than a block is still wanted, so a whole one is read into the buffer and the next pass
    // copies the needed part from it.
    if (read_block(ctx->partition, ctx->fd, ctx->buffer) != 0) {
      return -1;
    }
    ctx->consumed = 0;
  }
  return (ssize_t)len;
}

MtdWriteContext* mtd_open_write(const MtdPartitionRecord* partition) {
  // An erase size of 0 would never advance the block loops and divides the blocks left.
  if (partition == nullptr || partition->erase_size == 0) {
    errno = EINVAL;
    return nullptr;
  }
  MtdWriteContext* ctx = (MtdWriteContext*)calloc(1, sizeof(MtdWriteContext));
  if (ctx == nullptr) {
    return nullptr;
  }
  ctx->buffer = (char*)malloc(partition->erase_size);
  if (ctx->buffer == nullptr) {
    free(ctx);
    return nullptr;
  }
  ctx->partition = partition;
  ctx->stored = 0;
  // Read access is needed as well, because write_block reads each block back to verify it.
  ctx->fd = open_device(partition, O_RDWR);
  if (ctx->fd < 0) {
    int err = errno;
    free(ctx->buffer);
    free(ctx);
    errno = err;
    return nullptr;
  }
  return ctx;
}

static void add_bad_block_offset(MtdWriteContext* ctx, off_t pos) {
  if (ctx->bad_block_count + 1 > ctx->bad_block_alloc) {
    // Capacity grows 0, 1, 3, 7, 15; the added one gets it started from zero.
    int alloc = ctx->bad_block_alloc * 2 + 1;
    off_t* grown = (off_t*)realloc(ctx->bad_block_offsets, (size_t)alloc * sizeof(off_t));
    if (grown == nullptr) {
      return;  // the list is diagnostic only
    }
    ctx->bad_block_offsets = grown;
    ctx->bad_block_alloc = alloc;
  }
  ctx->bad_block_offsets[ctx->bad_block_count++] = pos;
}

static int erase_block(int fd, off_t pos, size_t block) {
  struct erase_info_user erase;
  erase.start = (uint32_t)pos;
  erase.length = (uint32_t)block;
  return g_ops->ioctl(fd, MEMERASE, &erase);
}

// Writes one erase block of data at the next usable position, skipping blocks that are bad or fail
// twice. `data` must hold a full block. The verifying read leaves the file position behind the
// written block, ready for the next call.
int write_block(MtdWriteContext* ctx, const char* data) {
  const MtdPartitionRecord* partition = ctx->partition;
  int fd = ctx->fd;
  off_t pos = seek_retry(fd, 0, SEEK_CUR);
  if (pos < 0) {
    printf("mtd: write_block: couldn't SEEK_CUR: %s\n", strerror(errno));
    return -1;
  }
  size_t block = partition->erase_size;
  char* verify = (char*)malloc(block);
  if (verify == nullptr) {
    return -1;
  }
  while ((uint64_t)pos + block <= partition->size) {
    int answer;
    // Checked before erasing, because an erase can destroy the mark that identifies a bad block.
    if (block_is_bad(fd, pos, &answer)) {
      add_bad_block_offset(ctx, pos);
      fprintf(stderr, "mtd: not writing bad block at 0x%08lx (ret %d): %s\n", (unsigned long)pos, answer,
              strerror(errno));
      pos += (off_t)block;
      continue;
    }
    for (int retry = 0; retry < 2; ++retry) {
      // Programming flash can only clear bits, so each try starts with an erase. A failed erase
      // uses up one of the two tries.
      if (erase_block(fd, pos, block) < 0) {
        printf("mtd: erase failure at 0x%08lx (%s)\n", (unsigned long)pos, strerror(errno));
        continue;
      }
      // A failed write is only logged here; the read-back and comparison below decide whether the
      // block holds the data.
      if (seek_retry(fd, pos, SEEK_SET) != pos || g_ops->write(fd, data, block) != (ssize_t)block) {
        printf("mtd: write error at 0x%08lx (%s)\n", (unsigned long)pos, strerror(errno));
      }
      if (seek_retry(fd, pos, SEEK_SET) != pos || read_retry(fd, verify, block) != (ssize_t)block) {
        printf("mtd: re-read error at 0x%08lx (%s)\n", (unsigned long)pos, strerror(errno));
        continue;
      }
      if (memcmp(data, verify, block) != 0) {
        printf("mtd: verification error at 0x%08lx (%s)\n", (unsigned long)pos, strerror(errno));
        continue;
      }
      if (retry > 0) {
        printf("mtd: wrote block after %d retries\n", retry);
      }
      printf("mtd: successfully wrote block at %lx\n", (unsigned long)pos);
      free(verify);
      return 0;
    }
    // Both tries failed, so the offset is noted, the block is erased again to remove partial data,
    // and the same data is tried in the following block.
    add_bad_block_offset(ctx, pos);
    printf("mtd: skipping write block at 0x%08lx\n", (unsigned long)pos);
    (void)erase_block(fd, pos, block);
    pos += (off_t)block;
  }
  free(verify);
  errno = ENOSPC;
  return -1;
}

// Gathers data until a full block is ready. With a block of 131072 and nothing stored, 200000
// bytes write one block directly and leave 68928 in the buffer. Returning `len` therefore doesn't
// mean that everything is on flash yet.
ssize_t mtd_write(MtdWriteContext* ctx, const char* data, size_t len) {
  size_t block = ctx->partition->erase_size;
  size_t done = 0;
  while (done < len) {
    if (ctx->stored > 0 || len - done < block) {
      size_t room = block - ctx->stored;
      size_t n = len - done < room ? len - done : room;
      memcpy(ctx->buffer + ctx->stored, data + done, n);
      ctx->stored += n;
      done += n;
    }
    if (ctx->stored == block) {
      if (write_block(ctx, ctx->buffer) != 0) {
        return -1;
      }
      ctx->stored = 0;
    }
    // Whole blocks bypass the buffer, but only while it is empty; otherwise they would overtake
    // the bytes stored earlier.
    while (ctx->stored == 0 && len - done >= block) {
      if (write_block(ctx, data + done) != 0) {
        return -1;
      }
      done += block;
    }
  }
  return (ssize_t)len;
}

// Flushes the partial block, then erases `blocks` blocks from the file position; a negative count
// means all that are left and 0 only flushes. Returns the offset behind the last block handled, or
// -1.
off_t mtd_erase_blocks(MtdWriteContext* ctx, int blocks) {
  const MtdPartitionRecord* partition = ctx->partition;
  size_t block = partition->erase_size;
  if (ctx->stored > 0) {
    // Pads with zeros up to the block size, since write_block takes full blocks only. Data written
    // afterwards starts in a new block.
    memset(ctx->buffer + ctx->stored, 0, block - ctx->stored);
    if (write_block(ctx, ctx->buffer) != 0) {
      return -1;
    }
    ctx->stored = 0;
  }
  off_t pos = seek_retry(ctx->fd, 0, SEEK_CUR);
  if (pos < 0) {
    printf("mtd_erase_blocks: couldn't SEEK_CUR: %s\n", strerror(errno));
    return -1;
  }
  // With size 0x100000, position 0x40000 and block 0x20000, 6 blocks are left. Bad blocks are
  // included in this count.
  int left = (int)(((int64_t)partition->size - pos) / (int64_t)block);
  if (blocks < 0) {
    blocks = left;
  }
  if (blocks > left) {
    errno = ENOSPC;
    return -1;
  }
  for (int i = 0; i < blocks; ++i) {
    int answer;
    loff_t offset = pos;
    answer = g_ops->ioctl(ctx->fd, MEMGETBADBLOCK, &offset);
    // Only a positive answer skips the block; an error from the query still leads to an erase
    // attempt. Failed erases are logged and don't change the result.
    if (answer > 0) {
      printf("mtd: not erasing bad block at 0x%08lx\n", (unsigned long)pos);
    } else if (erase_block(ctx->fd, pos, block) < 0) {
      printf("mtd: erase failure at 0x%08lx\n", (unsigned long)pos);
    }
    pos += (off_t)block;
  }
  return pos;
}

// The zero-block erase call pushes out the buffered tail. The descriptor is closed and the memory
// freed even if that fails, so the context must not be used again; -1 reports a failure of either
// the flush or the close.
int mtd_close_write(MtdWriteContext* ctx) {
  off_t r = mtd_erase_blocks(ctx, 0);
  int c = g_ops->close(ctx->fd);
  free(ctx->bad_block_offsets);
  free(ctx->buffer);
  free(ctx);
  return (r == -1 || c != 0) ? -1 : 0;
}
