// Client of the OEM information service: numbered records read and written through the
// service's local socket, the record data carried in files under OEMINFO_DATA_DIR.
#ifndef CUSTPREP_OEMINFO_CLIENT_H
#define CUSTPREP_OEMINFO_CLIENT_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#define OEMINFO_SOCKET_PATH "/dev/socket/oeminfo_nvm"
#define OEMINFO_DATA_DIR "/dev/oinv"
#define OEMINFO_PATH_MAX 256

// Items used by the customisation run.
#define OEMINFO_ITEM_VENDOR_COUNTRY 18
#define OEMINFO_ITEM_PRODUCT_INFO 97
#define OEMINFO_ITEM_BOOT_LOGO 351

// Operations of OeminfoCommand.
#define OEMINFO_OP_WRITE 1
#define OEMINFO_OP_READ 2

// Kinds of OeminfoPathMessage.
#define OEMINFO_MSG_DONE 1
#define OEMINFO_MSG_FAILED 2
#define OEMINFO_MSG_DATA_FILE 3

// Send flags of the protocol (MSG_DONTROUTE | MSG_CONFIRM).
#define OEMINFO_SEND_FLAGS 0x804

struct OeminfoCommand {
  uint32_t operation;
  uint32_t item;
  uint32_t size;
  uint32_t reserved0;
  uint32_t reserved1;
};
static_assert(sizeof(OeminfoCommand) == 20, "OeminfoCommand is 20 bytes");

struct OeminfoPathMessage {
  uint32_t kind;
  char path[OEMINFO_PATH_MAX];
};
static_assert(sizeof(OeminfoPathMessage) == 260, "OeminfoPathMessage is 260 bytes");

// Reads item `item` of exactly `size` bytes into `buffer` (untouched on failure): 0 or -1.
int rmt_oeminfo_read(uint32_t item, uint32_t size, void* buffer);
// Writes `size` bytes of `data` as item `item`: 0 or -1.
int rmt_oeminfo_write(uint32_t item, uint32_t size, const void* data);

// Steps of one operation.
int oeminfo_connect(void);
ssize_t oeminfo_send_cmd(int sock, const OeminfoCommand* cmd);
int oeminfo_send_data(int sock, const void* data, uint32_t size);
int oeminfo_recv_reply(int sock, void* buffer, int expected);
void oeminfo_close(int sock);

// True when the service may name `path` as a data file: it begins with OEMINFO_DATA_DIR
// and holds no "/../".
bool oeminfo_data_path_accepted(const char* path);

#endif
