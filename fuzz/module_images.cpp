/*
 * Lists the camera modules that can be fitted and finds the memory images of the fitted one.
 * module_images() walks the profile's fitted entries in order and returns spans that point into
 * the board models, so a write through a span changes what the model holds.
 */
#include "module_images.h"

#include "sim/i2c/memory_target.h"
#include "sim/i2c/sensor/hi843.h"
#include "sim/i2c/sensor/imx179.h"
#include "sim/i2c/sensor/imx219.h"
#include "sim/i2c/sensor/ov_sensor.h"
#include "sim/i2c/sensor/profiles.h"

namespace fuzz_ap {

const std::vector<ModuleKit> &module_kits()
{
    // The position in this list is the first byte of an OTP seed, taken modulo the 16 entries: 17
    // chooses imx179-4l. Reordering the list makes saved inputs choose other modules.
    static const std::vector<ModuleKit> kits = {
        {"imx179", 1, 1, ""},      {"imx179-4l", 1, 1, ""},     {"imx214dual", 0, 0, ""},
        {"hi843", 1, 1, ""},       {"imx219", 1, 1, ""},        {"imx219-c", 0, 2, "IMX219_LITEON"},
        {"imx219-kov", 0, 0, ""},  {"imx278", 0, 0, ""},        {"imx298-liteon", 0, 0, ""},
        {"imx298-lg", 0, 0, ""},   {"imx286dual", 0, 0, ""},    {"ov8856", 1, 1, ""},
        {"ov8858", 0, 0, ""},      {"ov8865", 0, 0, ""},        {"ov8865-2l", 0, 0, ""},
        {"ov7251", 1, 1, ""},
    };
    return kits;
}

std::vector<Span> module_images()
{
    std::vector<Span> out;
    for (const sim_sensor_fitted &f : sim_sensor_profile_fitted()) {
        bool seen = false;   // a memory seen from two buses is one image
        for (const sim_sensor_fitted &g : sim_sensor_profile_fitted()) {
            // Only entries before f are compared, so the first of several sharing a target is
            // kept: targets A, B, A yield A, B.
            if (&g == &f)
                break;
            seen = seen || g.target == f.target;
        }
        if (seen)
            continue;
        // An entry without a sensor counts only if its target is a memory. Types that match no
        // cast add no span.
        if (f.sensor == nullptr) {
            if (auto *m = dynamic_cast<sim_i2c_memory *>(f.target))
                out.push_back({m->bytes().data(), m->bytes().size()});
        } else if (auto *s = dynamic_cast<sim_hi843 *>(f.sensor)) {
            out.push_back({s->otp.data(), s->otp.size()});
        } else if (auto *s = dynamic_cast<sim_imx179 *>(f.sensor)) {
            out.push_back({s->otp.data(), s->otp.size()});
        } else if (auto *s = dynamic_cast<sim_imx219 *>(f.sensor)) {
            out.push_back({s->otp.data(), s->otp.size()});
        } else if (auto *s = dynamic_cast<sim_ov_sensor *>(f.sensor)) {
            out.push_back({s->otp.data(), s->otp.size()});
        }
    }
    return out;
}

}  // namespace fuzz_ap
