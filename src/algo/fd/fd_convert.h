// Face windows: the application processor's face list (in the coordinates of
// its face-detection image) converted into the crop, front-end and full-size
// coordinates of the pipeline, from the geometry the dataflow sends with each
// use-case configuration.
#pragma once
#include <cstddef>
#include <cstdint>

#include "algo/layout/algo_pt.h"

constexpr uint32_t FD_CMD_FACE_INFO = 98;  // extended command carrying face_info

struct face_area_t {
    uint32_t left;
    uint32_t top;
    uint32_t width;
    uint32_t height;
};

// Parameter record of extended command 98.
struct face_info_t {
    face_area_t face_area[ALGO_FD_MAX_FACES];
    uint16_t width;  // of the face-detection image
    uint16_t height;
    uint8_t face_number;
    uint8_t index_max_face;
    uint8_t pad[2];
};
static_assert(offsetof(face_info_t, width) == 80 && offsetof(face_info_t, face_number) == 84 &&
                  sizeof(face_info_t) == 88,
              "face list layout");

// Geometry record of algorithm message 13 (18 words; the unnamed ones are the
// dataflow's).
struct fd_size_t {
    uint32_t full_ratio;
    int32_t fe_offset_x;
    int32_t fe_offset_y;
    float fe_scale;
    uint32_t fe_margin_x;
    uint32_t fe_margin_y;
    uint32_t word6[2];
    int32_t crop_offset_x;
    int32_t crop_offset_y;
    uint32_t word10[3];
    float crop_scale;
    uint32_t word14[2];
    int32_t ref_width;
    int32_t ref_height;
};
static_assert(offsetof(fd_size_t, crop_offset_x) == 32 && offsetof(fd_size_t, crop_scale) == 52 &&
                  offsetof(fd_size_t, ref_width) == 64 && sizeof(fd_size_t) == 72,
              "face-detection geometry layout");

// Lowers a face count above the list's capacity, in the caller's record.
void fd_face_info_clamp(face_info_t *info);

// Clears `tbl` and fills facePosCrop, facePosFE and facePosFull from `info`.
// A list without faces or image size, a geometry without scales, or a face
// whose converted value does not fit 32 bits publishes no face. 0, or -1 for
// a missing record.
int fd_convert_faces(const face_info_t *info, const fd_size_t *size, algo_pt_fd_t *tbl);
