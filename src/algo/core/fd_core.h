// Face-detection core: the fixed settings of the detection engine and the
// filter over its results. Block-core shape without calibration or prepare.
#pragma once
#include <cstdint>

struct fd_core_ctx_t {
    int32_t mode;         // 0: poses 3 and 5 are filtered out, the direction follows the orientation
    int32_t orientation;  // 1..4
};

// Engine settings, eleven words; only the direction word varies.
constexpr int FD_SETTINGS_WORDS = 11;
constexpr int FD_SETTINGS_DIR = 4;
struct fd_settings_t {
    int32_t word[FD_SETTINGS_WORDS];
};
static_assert(sizeof(fd_settings_t) == 44, "settings record layout");

struct fd_face_t {
    int32_t center_x;
    int32_t center_y;
    int32_t size;
    int32_t confidence;
    int32_t pose;
    int32_t reserved;
};
static_assert(sizeof(fd_face_t) == 24, "face record layout");

// The filter sees at most this many faces; a longer list is cut first.
constexpr uint32_t FD_MAX_FACES = 10;

int fd_core_init(fd_core_ctx_t **ctx);
int fd_core_exec(fd_core_ctx_t *ctx, int32_t mode, int32_t orientation, fd_settings_t *settings);
int dynamic_set_dir(fd_core_ctx_t *ctx, int32_t *code);
int fd_core_selface(fd_core_ctx_t *ctx, uint32_t *count, fd_face_t *faces);
int fd_core_deinit(fd_core_ctx_t **ctx);
