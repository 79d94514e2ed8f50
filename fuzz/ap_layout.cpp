#include "ap_layout.h"

#include <array>

#include "ap/modes_imx179.h"

namespace fuzz_ap {

using namespace ap::cmd;

uint32_t mode_count()
{
    return uint32_t(ap::modes::imx179().size());
}

std::vector<ap::IspMsg> session_commands()
{
    std::array<Stream, 10> streams{};
    streams[2] = {0, PRE_W, PRE_H, PRE_W, 5};   // preview, YUV 4:2:0
    streams[4] = {0, 3264, 2448, 3264, 5};      // capture
    streams[6] = {0, 3264, 2448, 3264, 0};      // ZSL raw
    std::array<uint32_t, 10> bufs{};
    bufs[2] = PREVIEW;
    std::vector<ap::IspMsg> list = {
        map_buffer(0xc0c0, REGION_DA, REGION_SIZE),
        query_capability(CAM, I2C, "", 0),
        release_camera(CAM),
        acquire_camera(CAM, CSI, I2C, SENSOR, "", OTP, OTP_SIZE, CALIB, MODES, mode_count()),
        query_capability(CAM, I2C, "", CAPS),
        extend_set(CAM, 100, {0}),
        usecase_config(CAM, 0, 0, streams, "preview_capture"),
        request(CAM, 1, 1u << 2, 1, bufs, 0, METADATA),
        af_region(CAM, 100, 100, 900, 900),
        zoom(CAM, 3264, 2448, 200),
        faces(CAM, 640, 480, {{10, 20, 100, 120}, {300, 200, 50, 60}}, 0),
        extend_get(CAM, 2, WORD),
        get_otp(CAM, SENSOR, OTP, OTP_SIZE),
        calibration_data(CAM, CALIB_SIZE, CALIB),
        jpeg_encode(64, 64, 64, PREVIEW, PREVIEW + 64 * 64, METADATA, 90, 0),
        query_ois_update(CAM),
        ois_update(CAM),
        query_laser(2, "vl53l0"),
        flush(CAM),
        release_camera(CAM),
        unmap_buffer(REGION_DA),
    };
    for (const ap::IspMsg &m : all_commands())
        list.push_back(m);
    // What long runs found beyond the above: the dual-stream flag and a
    // use case under it, a use case whose ZSL stream is wider than its
    // preview allows (refused once it has its pipe), a map too small for
    // the pools, and the unmap of the region with the camera still there.
    std::array<Stream, 10> narrow{};
    narrow[2] = {0, 8, 8, 8, 5};
    narrow[6] = {0, 256, 256, 256, 0};
    list.push_back(extend_set(CAM, 100, {1}));
    list.push_back(usecase_config(CAM, 0, 0, streams, "dual"));
    list.push_back(usecase_config(CAM, 0, 0, narrow, "refused"));
    list.push_back(map_buffer(0xc0c0, REGION_DA, 16u << 20));
    list.push_back(unmap_buffer(REGION_DA));
    uint32_t id = 1;
    for (ap::IspMsg &m : list)
        m.set_u32(8, id++);
    return list;
}

}  // namespace fuzz_ap
