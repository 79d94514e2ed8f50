// A stand-in for mount.cifs, run by the service inside the test root.
//
// Each run appends one line to /rec/calls:
//   <call number> TAB <mounted> TAB <stderr is a tty> TAB <args, \x1f-separated> TAB <env, \x1f-separated>
// where <mounted> tells whether the mount point (argument 2) was a mount point
// when the run began. It then answers as line <call number> of /rec/answers
// says (the last line serves every later call; no file means success):
//   <exit code> <mount 0|1> <delay ms> <text for standard error, "\n" escapes>
// With mount 1 it mounts a small tmpfs on the mount point.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

static std::string ReadAll(const char* path)
{
    std::string out;
    FILE* f = fopen(path, "r");
    if (f == nullptr) {
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        out.append(buf, n);
    }
    fclose(f);
    return out;
}

static std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

static bool IsMountPoint(const char* path)
{
    struct stat self, parent;
    std::string up = std::string(path) + "/..";
    return stat(path, &self) == 0 && stat(up.c_str(), &parent) == 0 && self.st_dev != parent.st_dev;
}

int main(int argc, char** argv, char** envp)
{
    int fd = open("/rec/calls", O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) {
        return 99;
    }
    size_t call = Lines(ReadAll("/rec/calls")).size() + 1;
    std::string record = std::to_string(call) + "\t" + (argc > 2 && IsMountPoint(argv[2]) ? "1" : "0") + "\t" +
                         (isatty(2) ? "1" : "0") + "\t";
    for (int i = 0; i < argc; ++i) {
        record += (i ? "\x1f" : "") + std::string(argv[i]);
    }
    record += "\t";
    for (char** e = envp; *e != nullptr; ++e) {
        record += (e != envp ? "\x1f" : "") + std::string(*e);
    }
    record += "\n";
    if (write(fd, record.data(), record.size()) != (ssize_t)record.size()) {
        return 98;
    }
    flock(fd, LOCK_UN);
    close(fd);

    int code = 0, doMount = 1, delayMs = 0;
    std::string text;
    std::vector<std::string> answers = Lines(ReadAll("/rec/answers"));
    if (!answers.empty()) {
        const std::string& line = answers[call - 1 < answers.size() ? call - 1 : answers.size() - 1];
        int used = 0;
        sscanf(line.c_str(), "%d %d %d %n", &code, &doMount, &delayMs, &used);
        std::string raw = line.substr(used);
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '\\' && i + 1 < raw.size() && raw[i + 1] == 'n') {
                text += '\n';
                ++i;
            } else {
                text += raw[i];
            }
        }
    }
    if (delayMs > 0) {
        usleep(delayMs * 1000);
    }
    if (doMount && argc > 2 && mount("smbfake", argv[2], "tmpfs", 0, "size=1m") != 0) {
        const char msg[] = "fake: tmpfs mount failed\n";
        ssize_t ignored = write(2, msg, sizeof(msg) - 1);
        (void)ignored;
        return 32;
    }
    if (!text.empty()) {
        ssize_t ignored = write(2, text.data(), text.size());
        (void)ignored;
    }
    return code;
}
