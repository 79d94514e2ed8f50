// Bootloader message writer.
#include "bootloader_msg.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include "mtd.h"

VolumeTable g_volume_table;

int recovery_print(const char* format, ...) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  time_t now = tv.tv_sec;
  struct tm tm_buf;
  struct tm* ptm = localtime_r(&now, &tm_buf);
  if (ptm == nullptr) {
    return printf("%s,line:%d,NULL == ptm\n", "int recovery_print(char *, ...)", 41);
  }
  int n = printf("[%.4d-%.2d-%.2d %.2d:%.2d:%.2d %.3d] ", ptm->tm_year + 1900, ptm->tm_mon + 1, ptm->tm_mday,
                 ptm->tm_hour, ptm->tm_min, ptm->tm_sec, (int)(tv.tv_usec / 1000));
  va_list ap;
  va_start(ap, format);
  n += vprintf(format, ap);
  va_end(ap);
  return n;
}

const VolumeRecord* find_volume(const VolumeTable* table, const char* path) {
  if (table == nullptr || path == nullptr) {
    return nullptr;
  }
  for (int i = 0; i < table->count && i < VOLUME_TABLE_MAX; ++i) {
    const VolumeRecord* v = &table->records[i];
    size_t len = strnlen(v->mount_point, sizeof(v->mount_point));
    if (strncmp(path, v->mount_point, len) == 0 && (path[len] == '/' || path[len] == '\0')) {
      return v;
    }
  }
  return nullptr;
}

void wait_for_path(const char* path) {
  struct stat st;
  for (int attempt = 1; attempt <= 10; ++attempt) {
    if (stat(path, &st) == 0) {
      return;
    }
    printf("stat %s try %d: %s\n", path, attempt, strerror(errno));
    sleep(1);
  }
  printf("failed to stat %s\n", path);
}

static int write_misc_block(const VolumeRecord* v, const BootloaderMessage* message) {
  wait_for_path(v->blk_device);
  FILE* f = fopen(v->blk_device, "wbe");
  if (f == nullptr) {
    printf("Can't open %s\n(%s)\n", v->blk_device, strerror(errno));
    return -1;
  }
  if (fwrite(message, sizeof(*message), 1, f) != 1) {
    printf("Failed writing %s\n(%s)\n", v->blk_device, strerror(errno));
    if (fclose(f) != 0) {
      printf("Failed closing %s\n(%s)\n", v->blk_device, strerror(errno));
    }
    return -1;
  }
  // A flush that fails would otherwise pass for a written message.
  if (fflush(f) != 0 || fsync(fileno(f)) != 0) {
    printf("Failed writing %s\n(%s)\n", v->blk_device, strerror(errno));
    fclose(f);
    return -1;
  }
  if (fclose(f) != 0) {
    printf("Failed closing %s\n(%s)\n", v->blk_device, strerror(errno));
    return -1;
  }
  return 0;
}

static int write_misc_mtd(const VolumeRecord* v, const BootloaderMessage* message) {
  const char* name = v->blk_device;
  size_t write_size = 0;
  const MtdPartitionRecord* part = nullptr;
  if (mtd_load_partitions() >= 0) {
    part = mtd_partition_by_name(name);
  }
  // A write size of 0 would put the message outside the pages read.
  if (part == nullptr || mtd_get_info(part, nullptr, nullptr, &write_size) != 0 || write_size == 0) {
    recovery_print("Can't find %s\n", name);
    return -1;
  }
  // The message goes into the second write page; with pages smaller than half the
  // message the area read and rewritten grows so that the message still fits (three
  // pages would end inside it, and it would be copied past their end).
  size_t size = write_size * 3;
  if (size < write_size + sizeof(*message)) {
    size = write_size + sizeof(*message);
  }
  char* pages = (char*)malloc(size);
  if (pages == nullptr) {
    recovery_print("Can't read %s\n(%s)\n", name, strerror(errno));
    return -1;
  }
  MtdReadContext* in = mtd_open_read(part);
  if (in == nullptr) {
    recovery_print("Can't open %s\n(%s)\n", name, strerror(errno));
    free(pages);
    return -1;
  }
  if (mtd_read(in, pages, size) != (ssize_t)size) {
    recovery_print("Can't read %s\n(%s)\n", name, strerror(errno));
    mtd_close_read(in);
    free(pages);
    return -1;
  }
  mtd_close_read(in);

  memcpy(pages + write_size, message, sizeof(*message));

  MtdWriteContext* out = mtd_open_write(part);
  if (out == nullptr) {
    recovery_print("Can't open %s\n(%s)\n", name, strerror(errno));
    free(pages);
    return -1;
  }
  if (mtd_write(out, pages, size) != (ssize_t)size) {
    recovery_print("Can't write %s\n(%s)\n", name, strerror(errno));
    mtd_close_write(out);
    free(pages);
    return -1;
  }
  free(pages);
  if (mtd_close_write(out) != 0) {
    recovery_print("Can't finish %s\n(%s)\n", name, strerror(errno));
    return -1;
  }
  // The command is the text from the message's first byte, however long; a message
  // without a terminator would be read past its end. Erased flash reads 0xff: no command.
  const char* text = (const char*)message;
  const char* command = (unsigned char)text[0] == 0xff ? "" : text;
  printf("I:Set boot command \"%.*s\"\n", (int)sizeof(*message), command);
  return 0;
}

int write_misc_message(const BootloaderMessage* message) {
  const VolumeRecord* v = find_volume(&g_volume_table, MISC_MOUNT_POINT);
  if (v == nullptr) {
    recovery_print("Cannot load volume /misc!\n");
    return -1;
  }
  if (strcmp(v->fs_type, "mtd") == 0) {
    return write_misc_mtd(v, message);
  }
  if (strcmp(v->fs_type, "emmc") == 0) {
    return write_misc_block(v, message);
  }
  recovery_print("unknown misc partition fs_type \"%s\"\n", v->fs_type);
  return -1;
}
