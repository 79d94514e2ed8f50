// libFuzzer target: arbitrary bytes as a camera module's OTP and EEPROM
// contents, read by the booted firmware's sensor drivers. The first byte
// chooses the module (a board profile, fuzz/module_images.h); the rest is
// written over its images in the order the profile fits them (the sensor's
// OTP, then the EEPROMs; bytes past the input's end keep what the board model
// burnt), and also over the OTP record the application processor lends with
// the acquisition (its first 14,694 bytes; the rest keeps a counting pattern).
// With camera 0 released, the module is fitted anew, then identified,
// acquired with its mode table and that record, its OTP record fetched, and a
// use case set up (the algorithms read their calibration items then).
//
// A driver reads its module's memory once per boot and keeps the image (the
// application processor's record replaces it at every acquisition): the
// module's bytes reach the read and its checks the first time a module is
// identified, the record's reach the drivers' record parsers and the OTP's
// users every time. The firmware boots once and keeps running.
// AddressSanitizer and UBSan stop the run at the first undefined operation or
// access outside; so does a firmware halt.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "ap/cmd_client.h"
#include "ap_layout.h"
#include "booted.h"
#include "module_images.h"
#include "sim/i2c/sensor/profiles.h"

static void one_module(const uint8_t *data, size_t size)
{
    using namespace fuzz_ap;
    namespace cmd = ap::cmd;
    fuzz_boot::start();
    if (size == 0)
        return;
    fuzz_boot::ask(cmd::release_camera(CAM), 200);
    const ModuleKit &kit = module_kits()[data[0] % module_kits().size()];
    sim_sensor_profile_fit(kit.profile);
    size_t at = 1;
    for (const Span &img : module_images()) {
        const size_t n = at < size ? std::min(img.size, size - at) : 0;
        if (n != 0)
            std::memcpy(img.data, data + at, n);
        at += img.size;
    }

    uint8_t *record = fuzz_boot::ap_memory(OTP);
    for (uint32_t i = 0; i < OTP_SIZE; i++)
        record[i] = uint8_t(i);
    if (size > 1)
        std::memcpy(record, data + 1, std::min<size_t>(size - 1, OTP_SIZE));

    std::optional<ap::Received> r = fuzz_boot::ask(cmd::query_capability(CAM, kit.i2c, kit.sensor, 0), 500);
    if (r.has_value() && r->msg.u32(cmd::status_offset(0x2000)) == 0) {
        const std::string name = r->msg.str(0x34, 32);
        fuzz_boot::ask(cmd::release_camera(CAM), 200);
        uint32_t n = 0;
        const uint32_t modes = fuzz_boot::modes_of(name, &n);
        fuzz_boot::ask(cmd::acquire_camera(CAM, kit.csi, kit.i2c, name, "", OTP, OTP_SIZE, CALIB, modes, n), 2000);
        fuzz_boot::ask(cmd::get_otp(CAM, name, OTP, OTP_SIZE), 2000);
        fuzz_boot::ask(cmd::extend_set(CAM, 100, {0}), 200);
        std::array<cmd::Stream, 10> streams{};
        streams[2] = {0, 1280, 720, 1280, 5};
        fuzz_boot::ask(cmd::usecase_config(CAM, 0, 0, streams, "preview"), 2000);
    }
    fuzz_boot::settle();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    return fuzz_boot::run_input(data, size, one_module);
}
