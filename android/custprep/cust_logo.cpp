// Boot and charging logo update.
//
// Logo files are parsed with every offset and length checked against the bytes actually
// read where they are used, so a damaged or hostile file cannot make the update read
// outside its buffer.
#include "cust_logo.h"

#include <android/log.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cust_file.h"
#include "oeminfo_client.h"

#define LOGO_LOG_E(...) __android_log_print(ANDROID_LOG_ERROR, nullptr, __VA_ARGS__)
#define LOGO_LOG_D(...) __android_log_print(ANDROID_LOG_DEBUG, nullptr, __VA_ARGS__)

// Offsets of the four tables of the new-format header.
#define LOGO_OFFSET_TABLE 0
// The tables stand 80 bytes apart and hold 4-byte words, so each has room for 20 entries; an index
// of 20 would read the first word of the next table.
#define LOGO_LENGTH1_TABLE 80
#define LOGO_LENGTH2_TABLE 160
#define LOGO_ITEM_TABLE 240

// The third field ranks the entries: find_logo_in_logo_table tries the highest first, so a file in
// "/data/cust/logo/" wins over one in "/system/media/logo/". Directory and file name are joined as
// they stand, so each directory must end in a slash.
const LogoPathEntry normal_logo[LOGO_TABLE_ENTRIES] = {
    {"normal_logo", "oemlogo.mbn", 0, "/system/media/logo/"},
    {"normal_logo", "oemlogo.mbn", 1, "/cust/preinstalled/public/logo/"},
    {"normal_logo", "oemlogo.mbn", 2, "/data/cust/logo/"},
};

const LogoPathEntry charge_logo[LOGO_TABLE_ENTRIES] = {
    {"charge_logo", "chargelogo.mbn", 0, "/system/media/logo/"},
    {"charge_logo", "chargelogo.mbn", 1, "/cust/preinstalled/public/logo/"},
    {"charge_logo", "chargelogo.mbn", 2, "/data/cust/logo/"},
};

// Being weak, this gives way to an ordinary definition linked into the same program. Its null
// sends get_cfg_dir_list_type on to the default list.
__attribute__((weak)) const char* get_environment(const char* name) {
  LOGO_LOG_D("get_environment use weak %s\n", name);
  return nullptr;
}

// Takes the first non-empty text from the process environment, get_environment and the default,
// then splits a private copy at the colons. "/a:/b:" loses its last colon and gives paths[0] =
// "/a" and paths[1] = "/b". The caller releases the result with free_cfg_dir_list.
CfgDirList* get_cfg_dir_list_type(int type) {
  (void)type;
  const char* text = getenv(CUST_POLICY_DIRS_ENV);
  if (text == nullptr || text[0] == '\0') {
    text = get_environment(CUST_POLICY_DIRS_ENV);
  }
  if (text == nullptr || text[0] == '\0') {
    LOGO_LOG_E("env %s not set, use default: %s", CUST_POLICY_DIRS_ENV, CUST_POLICY_DIRS_DEFAULT);
    text = CUST_POLICY_DIRS_DEFAULT;
  }
  size_t len = strlen(text);
  // Reading text[len - 1] needs a non-empty text. Empty environment values were replaced above, so
  // the default must not be empty either.
  if (text[len - 1] == ':') {
    --len;
    LOGO_LOG_D("trime last ch\n");
  }
  CfgDirList* list = (CfgDirList*)calloc(1, sizeof(CfgDirList));
  char* copy = (char*)malloc(len + 1);
  // Either allocation may have failed alone; free() accepts null, so one branch releases whichever
  // succeeded.
  if (list == nullptr || copy == nullptr) {
    LOGO_LOG_E("%s: can not allocate enough memory", "get_cfg_dir_list_type");
    free(list);
    free(copy);
    return nullptr;
  }
  memcpy(copy, text, len);
  copy[len] = '\0';
  list->text = copy;
  int slot = 0;
  list->paths[0] = copy;
  // The paths are pointers into the copy, cut apart by overwriting each colon. Splitting ends once
  // the last slot is filled, and further colons then stay inside that last path. Slots not reached
  // keep the null from calloc.
  for (char* p = copy; *p != '\0' && slot < CFG_DIR_MAX - 1; ++p) {
    if (*p == ':') {
      *p = '\0';
      list->paths[++slot] = p + 1;
    }
  }
  return list;
}

CfgDirList* get_cfg_dir_list(void) {
  return get_cfg_dir_list_type(0);
}

void free_cfg_dir_list(CfgDirList* list) {
  if (list != nullptr) {
    // The paths point into this one buffer, so none is freed by itself and none may be used
    // afterwards.
    free(list->text);
    free(list);
  }
}

// Writes the first existing "<dir>/logo/<name>" into `out`, which must hold CUST_PATH_MAX bytes,
// and leaves `out` alone on failure.
int find_logo_in_cfg_dirs(const char* name, char* out) {
  if (name == nullptr || out == nullptr) {
    CUST_LOG("E:cfg can't be NULL\n");
    return -1;
  }
  CfgDirList* list = get_cfg_dir_list();
  if (list == nullptr) {
    CUST_LOG("E:fail to get s_cfg_dir\n");
    return -1;
  }
  CUST_LOG("I:real path:%s\n", list->text);
  // Going from the last slot down lets a later directory in the list override an earlier one.
  for (int i = CFG_DIR_MAX - 1; i >= 0; --i) {
    const char* dir = list->paths[i];
    if (dir == nullptr || dir[0] == '\0') {
      continue;
    }
    char candidate[CUST_PATH_MAX];
    snprintf(candidate, sizeof(candidate), "%s/logo/%s", dir, name);
    struct stat st;
    if (stat(candidate, &st) == 0) {
      snprintf(out, CUST_PATH_MAX, "%s", candidate);
      free_cfg_dir_list(list);
      return 0;
    }
    CUST_LOG("E:%s is not exist\n", candidate);
  }
  CUST_LOG("E:Can not find any file in cfg\n");
  free_cfg_dir_list(list);
  return -1;
}

int find_logo_in_logo_table(const LogoPathEntry* table, char* out) {
  CUST_LOG("I:start check %s logo path\n", table[0].name);
  // The order follows the index field, not the position in the table. An entry whose index lies
  // outside 0 to LOGO_TABLE_ENTRIES - 1 is not tried.
  for (int index = LOGO_TABLE_ENTRIES - 1; index >= 0; --index) {
    for (int e = LOGO_TABLE_ENTRIES - 1; e >= 0; --e) {
      if (table[e].index != index) {
        continue;
      }
      char candidate[CUST_PATH_MAX];
      memset(candidate, 0, sizeof(candidate));
      size_t dir_len = strnlen(table[e].dir, CUST_PATH_MAX - 1);
      memcpy(candidate, table[e].dir, dir_len);
      size_t name_len = strnlen(table[e].file_name, sizeof(table[e].file_name));
      // Directory and name together take at most CUST_PATH_MAX - 1 bytes, so the last zeroed byte
      // still terminates the path. After a 16-character directory, 239 characters are left for the
      // name.
      if (name_len > CUST_PATH_MAX - 1 - dir_len) {
        name_len = CUST_PATH_MAX - 1 - dir_len;
      }
      memcpy(candidate + dir_len, table[e].file_name, name_len);
      struct stat st;
      if (stat(candidate, &st) == 0) {
        CUST_LOG("I:%s logo exist!\n!", candidate);
        snprintf(out, CUST_PATH_MAX, "%s", candidate);
        return 0;
      }
      CUST_LOG("I:%s logo NOT exist. this is normal and continue next!\n!", candidate);
    }
  }
  CUST_LOG("E:all logo path NOT exist");
  return -1;
}

// Returns 1 for different, 0 for equal and -1 when the stored logo cannot be fetched. Callers skip
// writing only on 0, so an unreadable stored logo still leads to a write attempt.
int logo_is_different(uint32_t item, uint32_t length, const uint8_t* data) {
  // calloc may return null for zero bytes, which would look like a failed allocation; hence at
  // least one byte.
  uint8_t* stored = (uint8_t*)calloc(length > 0 ? length : 1, 1);
  if (stored == nullptr) {
    CUST_LOG("E:malloc logo buf fail.\n");
    return -1;
  }
  if (rmt_oeminfo_read(item, length, stored) != 0) {
    CUST_LOG("E:logo type is %d, get oeminfo fail. \n", (int)item);
    free(stored);
    return -1;
  }
  int different = memcmp(stored, data, length) != 0;
  free(stored);
  if (different) {
    CUST_LOG("I:logo type is %d, the logo is different.\n", (int)item);
    return 1;
  }
  CUST_LOG("I:logo type is %d, the logo is the same.\n", (int)item);
  return 0;
}

// Building the word from single bytes works at any alignment and on any host byte order: 10 02 00
// 00 (hex) gives 0x210, or 528.
static uint32_t le32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// True when [offset, offset + length) lies inside the `size` bytes of the file.
static bool in_file(uint64_t offset, uint64_t length, uint64_t size) {
  // Subtracting after the first test avoids a sum that could overflow. With size 100, offset 90
  // and length 20, 20 exceeds the remaining 10 and the range is refused.
  return offset <= size && length <= size - offset;
}

// Length of logo i as the header's two length words give it: the bytes written for it.
static uint32_t logo_length(const uint8_t* buf, int i) {
  // The subtraction is unsigned: 10 - 20 wraps to 4294967286, which the callers' in_file check
  // refuses for any file smaller than that.
  return le32(buf + LOGO_LENGTH1_TABLE + 4 * i) - le32(buf + LOGO_LENGTH2_TABLE + 4 * i);
}

// Comparison phase of a new-format file: 0 when every logo equals the stored one.
// Each logo is compared over its own length: over the first logo's, a longer later
// logo that changed only past it would count as the same and never be written, while
// the update reports success.
static int new_logos_differ(const uint8_t* buf, size_t n, int count) {
  // The count is only clamped here, to keep the table reads bounded; write_new_logos refuses a
  // count above the limit.
  int looked_at = count < LOGO_MAX_COUNT ? count : LOGO_MAX_COUNT;
  for (int i = 0; i < looked_at; ++i) {
    uint32_t off = le32(buf + LOGO_OFFSET_TABLE + 4 * i);
    uint32_t len = logo_length(buf, i);
    // A logo reaching past the file would be compared outside the buffer.
    if (!in_file(off, len, n)) {
      CUST_LOG("E:logo %d range error!\n", i);
      return -1;
    }
    int r = logo_is_different(le32(buf + LOGO_ITEM_TABLE + 4 * i), len, buf + off);
    if (r != 0) {
      return r;
    }
  }
  return 0;
}

// Writing phase of a new-format file: the logos in order, stopping at the first that
// fails.
static int write_new_logos(const uint8_t* buf, size_t n, int count) {
  CUST_LOG("I:%s[%d] there are %d logos in oemlogo!\n", "do_update_logo", 222, count);
  if (count < 1 || count > LOGO_MAX_COUNT) {
    CUST_LOG("E:%s[%d]logo number error!\n", "do_update_logo", 225);
    return -1;
  }
  // Ranges are checked again because the comparison stops at the first difference and may not have
  // reached the later logos. Logos sent before a failure are not rolled back.
  for (int i = 0; i < count; ++i) {
    uint32_t off = le32(buf + LOGO_OFFSET_TABLE + 4 * i);
    uint32_t len = logo_length(buf, i);
    // A logo reaching past the file would be sent from outside the buffer.
    if (!in_file(off, len, n)) {
      CUST_LOG("E:logo %d range error!\n", i);
      return -1;
    }
    if (rmt_oeminfo_write(le32(buf + LOGO_ITEM_TABLE + 4 * i), len, buf + off) == -1) {
      CUST_LOG("E:%s[%d]write %dth logo file fail!\n", "do_update_logo", 232, i);
      return -1;
    }
  }
  return 0;
}

// Returns 0 both when the logo was written and when nothing needed writing, and -1 on failure.
int do_update_logo(const char* path) {
  CUST_LOG("I:logo file path = %s\n", path);
  struct stat st;
  if (stat(path, &st) != 0) {
    CUST_LOG("I:logo file %s doesn't exist!,%s\n", path, strerror(errno));
    return -1;
  }
  size_t cap = st.st_size > 0 ? (size_t)st.st_size : 0;
  uint8_t* buf = (uint8_t*)malloc(cap > 0 ? cap : 1);
  if (buf == nullptr) {
    CUST_LOG("E:malloc logo buff fail!,%s\n", strerror(errno));
    return -1;
  }
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    CUST_LOG("E:open logo %s file fail!,%s\n", path, strerror(errno));
    free(buf);
    return -1;
  }
  size_t n = 0;
  int read_err = 0;
  // The file may change size after stat: growth beyond `cap` is not read, and a shorter file ends
  // the loop early. Later checks therefore use `n`, the bytes actually read.
  while (n < cap) {
    ssize_t r = read(fd, buf + n, cap - n);
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r < 0) {
      // Saved at once, since close() and the logging may change errno before it is reported.
      read_err = errno;
      break;
    }
    if (r == 0) {
      break;
    }
    n += (size_t)r;
  }
  close(fd);
  // An empty file holds no logo: writing it would blank the stored one.
  if (read_err != 0 || n == 0) {
    CUST_LOG("E:read logo %s file fail!,%s\n", path, strerror(read_err != 0 ? read_err : ENODATA));
    free(buf);
    return -1;
  }

  // The size test comes first and also covers the count and table reads that follow. A file
  // shorter than the header is handled as an old-format file, whose whole content is one logo.
  bool new_format = n >= LOGO_HEADER_SIZE && memcmp(buf + LOGO_VERSION_OFFSET, LOGO_VERSION_TEXT, 8) == 0;
  int count = 0;
  int rc;
  if (new_format) {
    CUST_LOG("I:this cust logo is new logo!\n");
    count = (int32_t)le32(buf + LOGO_COUNT_OFFSET);
    // A count word of 0xffffffff becomes -1 and, like 0, means nothing to update. A comparison
    // result of -1 goes on to the writing phase, which checks the ranges itself.
    if (count <= 0 || new_logos_differ(buf, n, count) == 0) {
      CUST_LOG("I:Don't need to update logo!\n");
      free(buf);
      return 0;
    }
    rc = write_new_logos(buf, n, count);
  } else {
    CUST_LOG("I:this cust logo is old logo!\n");
    if (logo_is_different(OEMINFO_ITEM_BOOT_LOGO, (uint32_t)n, buf) == 0) {
      CUST_LOG("I:Don't need to update logo!\n");
      free(buf);
      return 0;
    }
    CUST_LOG("I:this is old logo!\n");
    rc = rmt_oeminfo_write(OEMINFO_ITEM_BOOT_LOGO, (uint32_t)n, buf);
    if (rc != 0) {
      CUST_LOG("E:write logo file to oeminfo fail!\n");
    }
  }
  free(buf);
  if (rc != 0) {
    CUST_LOG("E:write logo file fail!\n");
    return -1;
  }
  CUST_LOG("I:write logo file success!\n");
  return 0;
}

int update_normal_and_charge_logo(void) {
  char path[CUST_PATH_MAX];
  int normal;
  CUST_LOG("I:start update normal logo...\n");
  // The fixed table is searched only when the configured directories yield nothing, and `path` is
  // used only after one search has filled it.
  if (find_logo_in_cfg_dirs("oemlogo.mbn", path) != 0 && find_logo_in_logo_table(normal_logo, path) != 0) {
    CUST_LOG("I:normal logo path get FAIL!\n");
    normal = -1;
  } else {
    normal = do_update_logo(path);
  }
  CUST_LOG("I:update normal logo end.\n\n");

  int charge;
  CUST_LOG("I:start update charge logo...\n");
  if (find_logo_in_cfg_dirs("chargelogo.mbn", path) != 0 && find_logo_in_logo_table(charge_logo, path) != 0) {
    CUST_LOG("I:charge logo path get FAIL. This is normal, if the charge logo don't need update!\n");
    // A missing charge logo counts as success, whereas a missing normal logo counts as failure.
    charge = 0;
  } else {
    charge = do_update_logo(path);
  }
  CUST_LOG("I:update charge logo end.\n");
  // Both values are 0 or -1, so the bitwise OR is -1 when either update failed; the charge update
  // runs even after the normal one fails.
  return normal | charge;
}

int cust_update_logo(void) {
  CUST_LOG("I:=================update logo=================\n");
  return update_normal_and_charge_logo();
}
