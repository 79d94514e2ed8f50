// Finds the processes that use files under a mount point and signals them.
#ifndef SMBMOUNT_PROCESS_H
#define SMBMOUNT_PROCESS_H

#include <stddef.h>
#include <sys/types.h>

class __attribute__((visibility("default"))) Process {
public:
    static int killProcessesWithOpenFiles(const char* path, int signal);
    // The array is malloc'd (grown one id at a time) and belongs to the caller.
    static void collectProcessesWithOpenFiles(const char* path, pid_t** pids, size_t* count);
    static int checkFileDescriptorSymLinks(int pid, const char* mountPoint);
    static int checkFileDescriptorSymLinks(int pid, const char* mountPoint, char* openFilename, size_t max);
    static int checkFileMaps(int pid, const char* mountPoint);
    static int checkFileMaps(int pid, const char* mountPoint, char* openFilename, size_t max);
    static int checkSymLink(int pid, const char* mountPoint, const char* name);
    static int readSymLink(const char* path, char* link, size_t max);
    static int pathMatchesMountPoint(const char* path, const char* mountPoint);
    static void getProcessName(int pid, char* buffer, size_t max);
    static int getPid(const char* s);
};

#endif
