#include "algo/fd/fd_convert.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float U32_LIMIT = 4294967296.0f;

// Truncation toward zero; negative results give 0. false for a value that a
// 32-bit word cannot hold (or not a number), whose conversion is undefined.
bool to_u32(float v, uint32_t *out)
{
    if (std::isnan(v) || v >= U32_LIMIT) {
        return false;
    }
    *out = v <= 0.0f ? 0u : (uint32_t)v;
    return true;
}

bool usable_scale(float s)
{
    return std::isfinite(s) && s != 0.0f;
}

// One face in crop and front-end coordinates; false when one of its values
// cannot be held in 32 bits.
bool convert_face(const face_area_t &a, float scale, const fd_size_t &size, uint32_t crop[4], uint32_t fe[4])
{
    uint32_t l, t, w, h;
    if (!to_u32((float)a.left * scale, &l) || !to_u32((float)a.top * scale, &t) ||
        !to_u32((float)a.width * scale, &w) || !to_u32((float)a.height * scale, &h)) {
        return false;
    }
    const float cs = size.crop_scale;
    const float fs = size.fe_scale;
    if (!to_u32((float)l / cs + (float)size.crop_offset_x, &crop[0]) ||
        !to_u32((float)t / cs + (float)size.crop_offset_y, &crop[1]) || !to_u32((float)w / cs, &crop[2]) ||
        !to_u32((float)h / cs, &crop[3])) {
        return false;
    }
    return to_u32((float)((uint64_t)crop[0] + size.fe_margin_x) / fs + (float)size.fe_offset_x, &fe[0]) &&
           to_u32((float)((uint64_t)crop[1] + size.fe_margin_y) / fs + (float)size.fe_offset_y, &fe[1]) &&
           to_u32((float)crop[2] / fs, &fe[2]) && to_u32((float)crop[3] / fs, &fe[3]);
}

}  // namespace

void fd_face_info_clamp(face_info_t *info)
{
    if (info->face_number > ALGO_FD_MAX_FACES) {
        info->face_number = ALGO_FD_MAX_FACES;
    }
}

int fd_convert_faces(const face_info_t *info, const fd_size_t *size, algo_pt_fd_t *tbl)
{
    if (info == nullptr || size == nullptr || tbl == nullptr) {
        return -1;
    }
    memset(tbl, 0, sizeof(*tbl));
    uint32_t n = info->face_number < ALGO_FD_MAX_FACES ? info->face_number : ALGO_FD_MAX_FACES;
    if (info->width == 0 || info->height == 0 || n == 0) {
        return 0;
    }
    // Before the first geometry message both scales are 0.
    if (!usable_scale(size->crop_scale) || !usable_scale(size->fe_scale)) {
        return 0;
    }
    float sw = (float)size->ref_width / (float)info->width;
    float sh = (float)size->ref_height / (float)info->height;
    float scale = sw > sh ? sw : sh;

    algo_pt_fd_t &out = *tbl;
    for (uint32_t i = 0; i < n; i++) {
        uint32_t crop[4], fe[4];
        if (!convert_face(info->face_area[i], scale, *size, crop, fe)) {
            // A value past 32 bits has no defined conversion: that face stays
            // zero in all three records, the other faces are published.
            continue;
        }
        uint32_t *full = &out.facePosFull.posArray[4 * i];
        for (uint32_t k = 0; k < 4; k++) {
            out.facePosCrop.posArray[4 * i + k] = crop[k];
            out.facePosFE.posArray[4 * i + k] = fe[k];
            full[k] = fe[k] * size->full_ratio;
        }
    }
    out.facePosCrop.count = (uint8_t)n;
    out.facePosFE.count = (uint8_t)n;
    out.facePosFull.count = (uint8_t)n;
    return 0;
}
