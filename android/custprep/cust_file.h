// File helpers and the run log shared by the customisation run and the logo update.
#ifndef CUSTPREP_CUST_FILE_H
#define CUSTPREP_CUST_FILE_H

#include <stddef.h>
#include <stdint.h>

// Modes and owner given to what a helper creates.
struct FileOwnerModes {
  uint32_t dir_mode;
  uint32_t file_mode;
  uint32_t uid;
  uint32_t gid;
};

#define CUST_PATH_MAX 256
#define CUST_PROP_VALUE_MAX 92
#define CUST_LOG_DIR "/log"
#define CUST_LOG_NAME "cust.log"
#define CUST_LOG_LINE_MAX 1024
#define MAX_CUST_LOG_FILE_SIZE 102400

// One line into the run log.
#define CUST_LOG(...) write_logfile(CUST_LOG_NAME, __VA_ARGS__)

// 1 when the path's status can be read and it is a directory, else 0.
int is_directory(const char* path);

// Creates the missing directories above the last component of an absolute path. No
// component is followed when it is a symbolic link: such a path fails.
int make_parent_dirs(const char* path, const FileOwnerModes* modes);

// Deletes a file, link or whole directory tree without following links; a path whose
// own status cannot be read is a success. A path reached only through a link fails.
int delete_path(const char* path);

// Makes `link` a symbolic link to `target`, replacing a file or link that stands there
// (a directory there is left alone, and the call fails).
int link_path(const char* target, const char* link, const FileOwnerModes* modes);

// Copies a regular file / a directory tree (regular files and directories only).
// Destinations are created fresh (never written through a link) and given the
// file mode and owner of `modes`.
int copy_file(const char* src, const char* dst, const FileOwnerModes* modes);
int copy_dir(const char* src, const char* dst, const FileOwnerModes* modes);

// The file's bytes followed by a line feed and a terminator (free() it), or null.
// `*len` receives the file's size.
char* read_whole_file(const char* path, size_t* len);
// The same for a file where other programs may plant a link: a link there is not opened.
char* read_whole_file_nofollow(const char* path, size_t* len);

// Value of `name` in a key=value file into `value` (CUST_PROP_VALUE_MAX bytes).
int get_prop_from_file(const char* path, const char* name, char* value);

// Run log: "/log/<log_name>", one formatted line appended per call.
void write_logfile(const char* log_name, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void save_logfile(const char* path, const char* text);
int open_log_file(const char* path);

#endif
