// Runs one measurement on a freshly booted firmware in a forked child, since a
// firmware boots once per process: the child boots the board, fits the kit
// (none when `kit` is null: the body fits its own), runs `body(null_out, &r)`
// with the scenario's output thrown away and hands `r` back through a pipe.
// False when the child could not be started or gave nothing back.
#pragma once

#include <unistd.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "ap/ap_model.h"
#include "sim/board.h"
#include "sim/i2c/sensor/profiles.h"

template <typename R, typename Body>
bool run_booted_child(const char *bench, const char *kit, R *out, Body body)
{
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        R r{};
        std::string err;
        if (ap::boot(sim_board_default_config(), &err) && (kit == nullptr || sim_sensor_profile_fit(kit))) {
            FILE *null = fopen("/dev/null", "w");
            if (null != nullptr) {
                body(null, &r);
                fclose(null);
            }
        } else {
            fprintf(stderr, "%s: boot failed: %s\n", bench, err.c_str());
        }
        (void)!write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    R r{};
    const bool got = pid > 0 && read(fds[0], &r, sizeof r) == sizeof r;
    close(fds[0]);
    if (pid > 0)
        waitpid(pid, nullptr, 0);
    *out = r;
    return got;
}
