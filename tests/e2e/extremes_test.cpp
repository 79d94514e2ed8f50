// Every numeric field of every command at its extremes, sent by the
// application processor to a streaming camera: one table of commands and
// their fields (offsets and kinds from the protocol's layouts, the extended
// sub-commands' parameter records with them), each field set in turn to the
// extremes of its kind while the others keep a sound value. After each
// command the firmware answers (a refusal is an answer; a command refused
// before its answer is built stays silent only with an error logged), and
// the stream goes on: the next preview is answered and its frame checked.
// On the imx179 kit (camera 0) and on the imx286 dual kit (cameras 0 and 2
// in the dual flow). By default a sample of the values goes (the first three
// and the last of each kind); EXTREMES_FULL=1 sends them all.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "e2e/dual_fixture.h"
#include "e2e/stream_fixture.h"

namespace {

// The kind decides both which values extremes() yields and how wide put() writes: one byte for
// BYTE, two for HALF, a whole word for the rest.
enum Kind {
    INT,     // u32 / s32
    BYTE,    // u8
    HALF,    // u16
    FLOAT,   // f32
    COUNT,   // a count of records an array holds `limit` of
    ADDR,    // an address of `limit` bytes the application processor lends
    SIZE,    // the size of a lent buffer of `limit` bytes
    EV,      // an exposure step in 1/1000 EV (a bracket's list)
};

// `limit` is read for COUNT, ADDR and SIZE alone and stays 0 elsewhere. Offsets count from the
// start of the message; sub() and capture() take theirs from the start of the parameter record and
// add P.
struct Field {
    uint32_t off;   // byte offset in the message
    Kind kind;
    uint32_t limit = 0;
};

// What a case needs from the kit it runs on.
struct Kit {
    uint32_t cam;              // the (primary) streaming camera
    std::vector<uint32_t> streaming;   // every streaming camera
    uint32_t ap_base, ap_size;         // the command buffers' window
    uint32_t frames, frames_size;      // the frame window
    // Sound addresses and sizes for the base messages, so that a case differs from a good command
    // in the one field under test.
    uint32_t calib, otp, otp_size, caps, word, modes, mode_count, bus;
    uint32_t pre_buf, meta_buf, cap_buf;   // a spare preview slot and a capture buffer
    std::array<ap::cmd::Stream, 10> streams;
};

// `base` builds a fresh message for each value, so an extreme written for one case does not carry
// over into the next. `restore` runs after each value sent, whether the command was accepted or
// refused, unless the firmware has halted.
struct Command {
    const char *name;
    std::function<ap::IspMsg(const Kit &)> base;
    std::vector<Field> fields;
    // Values of a field that would end the stream by design (releasing the
    // streaming camera): not sent.
    bool skip_streaming_cam = false;
    // Sent after the case to put back what a sound value of the field changes.
    std::function<std::vector<ap::IspMsg>(const Kit &)> restore = nullptr;
};

constexpr uint32_t P = 0x18;   // extended set: the parameter record
// Both suites are instantiated over 0 to kSlices - 1 and run() picks table entries by index modulo
// kSlices, so this one constant keeps the slices covering the table. Slice 3, for example, takes
// entries 3, 13, 23 and so on.
constexpr int kSlices = 10;    // test processes per kit

// Makes n consecutive word fields: words(0x20 + 20 * 2, 5) gives offsets 0x48, 0x4c, 0x50, 0x54
// and 0x58.
std::vector<Field> words(uint32_t from, uint32_t n, Kind k = INT)
{
    std::vector<Field> f;
    for (uint32_t i = 0; i < n; i++)
        f.push_back({from + 4 * i, k});
    return f;
}

// Overlapping parts are kept as they are, so the same bytes can be walked twice under different
// kinds, as ACQUIRE_LASER does with its five words at 0x5c, once as floats and once as integers.
std::vector<Field> join(std::initializer_list<std::vector<Field>> parts)
{
    std::vector<Field> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

ap::IspMsg ext(const Kit &k, uint32_t id)
{
    return ap::cmd::extend_set(k.cam, id, {});
}

// A sub-command of the extended set command with its parameter record.
Command sub(const char *name, uint32_t id, std::vector<Field> fields,
            std::function<std::vector<ap::IspMsg>(const Kit &)> restore = nullptr)
{
    // The list was passed by value, so the shift touches this copy alone. A field given at 4 ends
    // up at message offset 0x1c.
    for (Field &f : fields)
        f.off += P;
    return {name, [id](const Kit &k) { return ext(k, id); }, fields, false, restore};
}

// These are the table's "stop capture" and "resume 3A" commands, sent in that order, so that a
// capture begun by one case does not run on into the next.
std::vector<ap::IspMsg> stop_capture(const Kit &k)
{
    return {ap::cmd::extend_set(k.cam, 25, {}), ap::cmd::extend_set(k.cam, 38, {})};
}

// The capture record of extended command 24 in one mode: params_flow,
// mode, counts, EV list, exposures, ISO values.
Command capture(const char *name, uint32_t mode)
{
    std::vector<Field> f = {{0, INT}, {8, COUNT, 3}, {12, COUNT, 20}};
    // The loop covers offsets 16 to 36, so offset 28 is walked here as an exposure step and again
    // below as a plain integer.
    for (uint32_t i = 0; i < 6; i++)
        f.push_back({16 + 4 * i, EV});   // EV list (modes 2 and 8), exposures (mode 1, from 20)
    f.push_back({28, INT});
    f.push_back({100, HALF});
    f.push_back({102, HALF});
    f.push_back({140, INT});
    for (Field &x : f)
        x.off += P;
    return {name,
            [mode](const Kit &k) {
                // 36 words make 144 bytes, just enough to hold the last field at offset 140. The
                // sound record has one entry in both counted lists (words 2 and 3), a zero step in
                // word 4 and 10000 in word 5; word 25 is byte offset 100, where the two HALF
                // fields lie. Word 0 depends on whether the kit streams one camera or two.
                std::vector<uint32_t> w(36, 0);
                w[0] = k.streaming.size() > 1 ? 2 : 0;
                w[1] = mode;
                w[2] = 1;
                w[3] = 1;
                w[4] = 0;
                w[5] = 10000;
                w[25] = 100;
                return ap::cmd::extend_set(k.cam, 24, w);
            },
            f, false, stop_capture};
}

// Builds the table anew on each call. An entry's position decides which slice runs it, so
// inserting one moves the entries behind it to other slices.
std::vector<Command> commands()
{
    // On the dual kit, sub-command 100 has to go out before the use cases, the order
    // DualBoot::open_cameras follows, because it makes the next two use cases form the dual flow.
    // Each streaming camera is then configured again with the kit's own streams.
    auto usecase_restore = [](const Kit &k) {
        std::vector<ap::IspMsg> m;
        if (k.streaming.size() > 1)
            m.push_back(ap::cmd::extend_set(0, 100, {1}));
        for (uint32_t c : k.streaming)
            m.push_back(ap::cmd::usecase_config(c, 0, 0, k.streams, "stream"));
        return m;
    };
    // Neither kit streams camera 1, so the acquire case can use it. An acquisition that succeeded
    // is released again before the next value is tried.
    auto release_cam1 = [](const Kit &) { return std::vector<ap::IspMsg>{ap::cmd::release_camera(1)}; };
    auto watchdog_off = [](const Kit &k) {
        return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 0, {0, 0})};
    };
    // Puts back the mode the kit was opened in: 1 when two cameras stream, 0 when one does.
    auto single_stream = [](const Kit &k) {
        return std::vector<ap::IspMsg>{ap::cmd::extend_set(0, 100, {k.streaming.size() > 1 ? 1u : 0u})};
    };
    // Entries before the extended sub-commands give offsets from the start of the message. The
    // flag after the field list is skip_streaming_cam; it acts on the field at 0x10 alone, and the
    // command's other fields are still walked in full.
    std::vector<Command> t = {
        {"header size", [](const Kit &) { return ap::cmd::get_isp_register(); }, {{0x00, INT}}},
        {"QUERY_CAPABILITY",
         [](const Kit &k) { return ap::cmd::query_capability(k.cam, k.bus, "", k.caps); },
         {{0x10, INT}, {0x18, INT}, {0x5c, ADDR, 614400}}},
        {"ACQUIRE_CAMERA",
         [](const Kit &k) {
             return ap::cmd::acquire_camera(1, 1, 2, "", "", k.otp, k.otp_size, k.calib, k.modes, k.mode_count);
         },
         {{0x10, INT}, {0x14, INT}, {0x18, INT}, {0x5c, ADDR, 14694}, {0x60, SIZE, 14694}, {0x64, ADDR, 567672},
          {0x68, ADDR, 72}, {0x6c, COUNT, 1}},
         true, release_cam1},
        {"RELEASE_CAMERA", [](const Kit &) { return ap::cmd::release_camera(1); }, {{0x10, INT}}, true},
        {"USECASE_CONFIG",
         [](const Kit &k) { return ap::cmd::usecase_config(k.cam, 0, 0, k.streams, "stream"); },
         join({{{0x10, INT}, {0x14, INT}, {0x18, INT}, {0x1c, INT}},
               words(0x20 + 20 * 2, 5), words(0x20 + 20 * 4, 5), words(0x20 + 20 * 6, 5)}),
         true, usecase_restore},
        {"GET_OTP", [](const Kit &k) { return ap::cmd::get_otp(k.cam, "", k.otp, k.otp_size); },
         {{0x10, INT}, {0x34, ADDR, 14694}, {0x38, SIZE, 14694}}},
        {"REQUEST",
         [](const Kit &k) {
             // Just buffer 2 is filled, matching the mask 1u << 2. Frame number 0x7000 stays well
             // clear of the numbers serving() counts up from 1.
             std::array<uint32_t, 10> b{};
             b[2] = k.pre_buf;
             return ap::cmd::request(k.cam, 1, 1u << 2, 0x7000, b, 0, k.meta_buf);
         },
         join({{{0x10, INT}, {0x14, COUNT, 10}, {0x18, INT}, {0x1c, INT}},
               [] {
                   // The ten buffer addresses at 0x20 to 0x44, each taken to span 1920 * 1080 * 3
                   // / 2 = 3110400 bytes. In a full run that places one value exactly that far
                   // before the end of the command window and the next one byte later.
                   std::vector<Field> f;
                   for (uint32_t u = 0; u < 10; u++)
                       f.push_back({0x20 + 4 * u, ADDR, 1920 * 1080 * 3 / 2});
                   return f;
               }(),
               {{0x48, ADDR, 614400}, {0x4c, ADDR, 614400}, {0x118, INT}, {0x11c, INT}}})},
        {"JPEG_ENCODE",
         [](const Kit &k) {
             // The second address follows the 640 * 480 = 307200 bytes of the first plane, and the
             // third lies 8 MiB into the same buffer, clear of both planes.
             return ap::cmd::jpeg_encode(640, 480, 640, k.cap_buf, k.cap_buf + 640 * 480, k.cap_buf + 0x800000, 90, 5);
         },
         {{0x10, INT}, {0x14, INT}, {0x18, INT}, {0x1c, ADDR, 640 * 480}, {0x20, ADDR, 640 * 240},
          {0x24, ADDR, 640 * 480}, {0x28, INT}, {0x2c, INT}}},
        {"MAP_BUFFER", [](const Kit &) { return ap::cmd::map_buffer(0xc0c0, 0, 0); }, {{0x10, INT}}},
        {"UNMAP_BUFFER", [](const Kit &k) { return ap::cmd::unmap_buffer(k.ap_base); }, {{0x14, INT}}},
        {"CALIBRATION_DATA", [](const Kit &k) { return ap::cmd::calibration_data(k.cam, 567672, k.calib); },
         {{0x10, INT}, {0x14, SIZE, 567672}, {0x18, ADDR, 567672}}},
        {"SET_ISP_REGISTERS", [](const Kit &) { return ap::cmd::set_isp_registers(); }, {{0x10, INT}}},
        {"GET_ISP_REGISTER", [](const Kit &) { return ap::cmd::get_isp_register(); }, {{0x10, INT}}},
        {"SET_IIC_REGISTER", [](const Kit &) { return ap::cmd::set_iic_register(); }, {{0x10, INT}}},
        {"GET_IIC_REGISTER", [](const Kit &) { return ap::cmd::get_iic_register(); }, {{0x10, INT}}},
        {"FLUSH", [](const Kit &k) { return ap::cmd::flush(k.cam); }, {{0x10, INT}}},
        {"EXTEND_SET", [](const Kit &k) { return ap::cmd::extend_set(k.cam, 26, {0}); }, {{0x10, INT}, {0x14, INT}}},
        {"EXTEND_GET", [](const Kit &k) { return ap::cmd::extend_get(k.cam, 2, k.word); },
         {{0x10, INT}, {0x14, INT}, {0x18, ADDR, 4}}},
        {"INV_TLB", [](const Kit &) { return ap::cmd::inv_tlb(); }, {{0x10, INT}}},
        {"QUERY_OIS_UPDATE", [](const Kit &k) { return ap::cmd::query_ois_update(k.cam); }, {{0x10, INT}}},
        {"OIS_UPDATE", [](const Kit &k) { return ap::cmd::ois_update(k.cam); }, {{0x10, INT}}},
        {"QUERY_LASER", [](const Kit &) { return ap::cmd::query_laser(2, ""); }, {{0x10, INT}}},
        {"ACQUIRE_LASER", [](const Kit &) { return ap::cmd::acquire_laser(2, "", 0, 0, {}, {}); },
         join({{{0x10, INT}, {0x54, INT}, {0x58, INT}}, words(0x5c, 5, FLOAT), words(0x5c, 5),
               {{0x70, BYTE}, {0x74, BYTE}}})},
        {"RELEASE_LASER", [](const Kit &) { return ap::cmd::release_laser(2); }, {{0x10, INT}}},
        {"ACQUIRE_DEPTHISP", [](const Kit &) { return ap::cmd::acquire_depthisp(2, 0, ""); },
         {{0x10, INT}, {0x14, BYTE}}},
        {"RELEASE_DEPTHISP", [](const Kit &) { return ap::cmd::release_depthisp(2); }, {{0x10, INT}}},

        // Extended sub-commands the message manager handles itself.
        sub("watchdog", 0, {{0, INT}, {4, INT}}, watchdog_off),
        sub("SET_M_DF_FLAG", 2, {{0, INT}}, [](const Kit &k) {
            // A switch left at an extreme would stay in force for the later cases of the slice, so
            // it is put back to 0 before the stream is checked.
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 2, {0})};
        }),
        sub("SUBCMD_SET_DF_TUNING", 3, {{0, INT}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 3, {0})};
        }),
        sub("SUBCMD_SET_COLOR_BAR", 4, {{0, INT}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 4, {0})};
        }),
        sub("SUBCMD_TNR_ENABLE", 5, {{0, INT}}),
        sub("SUBCMD_ENABLE_DIS", 6, {{0, INT}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 6, {0})};
        }),
        sub("SUBCMD_ENABLE_FD", 7, {{0, INT}}),
        sub("crop region", 23, words(0, 4)),
        sub("debug switch", 26, {{0, INT}}),
        sub("SUBCMD_ENABLE_FBCD", 56, {{0, INT}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 56, {0})};
        }),
        sub("SUBCMD_USECASE_INITIAL", 100, {{0, INT}}, single_stream),
        sub("raw status", 108, {{0, BYTE}, {1, BYTE}}),
        sub("SUBCMD_SET_RAW_MODE", 115, {{0, INT}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 115, {0})};
        }),

        // AE.
        sub("AE banding", 9, {{0, BYTE}}),
        sub("AE exposure compensation", 10, {{0, INT}}),
        sub("AE lock", 11, {{0, BYTE}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 11, {0})};
        }),
        sub("AE mode", 12, {{0, BYTE}}),
        sub("AE metering regions", 13, words(0, 5)),
        sub("AE fps range", 14, words(0, 2)),
        sub("manual exposure", 31, words(0, 3), [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 31, {2, 0, 0})};
        }),
        sub("manual ISO", 32, words(0, 3), [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 32, {2, 0, 0})};
        }),
        sub("panorama mode", 44, {{0, BYTE}}),
        sub("panorama lock", 45, {{0, BYTE}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 45, {0})};
        }),
        sub("capture AE", 58, join({{{4, COUNT, 60}}, words(12, 3), {{252, HALF}, {254, HALF}, {372, INT}}}),
            stop_capture),
        sub("target luminance", 59, {{0, INT}}),
        sub("capture exposure query", 60, {}),
        sub("camera mode", 61, {{0, BYTE}}),
        sub("professional camera", 69, {{0, BYTE}}),
        sub("metering mode", 70, {{0, BYTE}}),
        sub("manual gain", 73, words(0, 3), [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 73, {2, 0, 0})};
        }),
        sub("smart AE compensation", 93, {{4, INT}}),
        sub("OIS mode", 94, {{0, BYTE}}),
        sub("YUV info", 107, words(0, 6)),
        sub("Android ISO", 109, words(0, 3), [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 109, {2, 0, 0})};
        }),
        sub("Android exposure", 110, words(0, 3), [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 110, {2, 0, 0})};
        }),
        capture("capture, normal / flash", 0),
        capture("capture, manual", 1),
        capture("capture, bracket", 2),
        capture("capture, multi-frame denoise", 4),
        capture("capture, fixed exposure", 6),
        capture("capture, flash bracket", 8),
        capture("capture, unknown mode", 0xffffffffu),
        sub("stop capture", 25, {}),
        sub("resume 3A", 38, words(0, 4)),

        // AWB.
        sub("AWB lock", 20, {{0, BYTE}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 20, {0})};
        }),
        sub("AWB mode", 21, {{0, BYTE}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 21, {1})};
        }),
        sub("AWB regions", 22, words(0, 5)),
        sub("AWB manual gains", 34, words(0, 4)),
        sub("AWB colour temperature", 71, {{0, INT}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 71, {0})};
        }),
        sub("SUBCMD_LPD_ENABLE", 72, {{0, INT}}),
        sub("SUBCMD_AWB_ILLUMINANT", 74, {{0, INT}}),
        sub("SUBCMD_AWB_DAMPING_PARAM", 75, words(0, 6)),
        sub("SUBCMD_AWB_CURRENT_WP", 76, words(0, 2)),
        sub("capture lock", 57, {}),

        // Flash.
        sub("precapture trigger", 15, {{0, BYTE}, {4, INT}}),
        sub("flash mode", 19, {{0, BYTE}, {1, BYTE}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 19, {0})};
        }),
        sub("capture / preview light ratio", 27, {{0, HALF}}),
        sub("fast snapshot", 46, {{0, BYTE}}),
        sub("flash factory test", 67, {{0, BYTE}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 67, {0})};
        }),
        sub("capture flash on", 116, {{0, BYTE}}),
        sub("AE state rule", 131, {{0, BYTE}}),

        // AF.
        sub("AF mode", 16, {{0, BYTE}}),
        sub("AF region", 17, words(0, 5)),
        sub("AF trigger", 18, {{0, BYTE}, {4, INT}}),
        sub("manual focus mode", 28, {{0, BYTE}}),
        sub("manual focus step", 29, {{0, INT}}),
        sub("7 cm test enable", 51, {{0, INT}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 51, {0})};
        }),
        sub("target tracking", 54, {{0, BYTE}}),
        sub("SUBCMD_SET_OIS_MODE", 55, {{0, BYTE}}),
        sub("OTP calibration", 62, {{0, BYTE}}),
        sub("motion sensors", 63,
            join({{{0, COUNT, 7}, {4, INT}, {88, COUNT, 7}, {92, INT}, {176, COUNT, 7}}, words(180, 3, FLOAT)})),
        sub("PDAF test enable", 64, {{0, INT}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 64, {0})};
        }),
        sub("PDAF test parameters", 65, words(0, 8)),
        sub("equipment test enable", 66, {{0, INT}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 66, {0})};
        }),
        sub("SUBCMD_SET_OIS_MMI_MODE", 94, {{0, INT}}),
        sub("resume lens code", 95, {}),
        sub("focus assist mode", 96, {{0, BYTE}}),
        sub("YUV contrast result", 97, join({words(0, 4), {{76, INT}, {80, INT}}})),
        sub("depth test enable", 101, {{0, INT}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 101, {0})};
        }),
        sub("AF message", 102, words(0, 8)),
        sub("property", 103, {{0, BYTE}}),
        sub("dual camera sheltered", 104, {{0, BYTE}}),
        sub("depth info", 105, {{0, HALF}, {2, HALF}, {4, HALF}, {6, HALF}, {8, HALF}, {20, INT}, {24, INT}}),
        sub("7 cm test parameters", 106, words(0, 5)),
        sub("focus distance", 111, {{0, INT}}),
        sub("aperture mode", 114, {{0, BYTE}}),
        sub("AFC calibration data", 117, words(0, 8)),
        sub("direct transform base", 122, {{0, BYTE}, {1, BYTE}, {6, HALF}, {8, HALF}, {10, HALF}, {12, HALF}}),
        sub("OTP calibration data", 126, {{0, HALF}, {2, HALF}, {20, HALF}, {38, HALF}}),
        sub("laser dirty", 129, {{0, INT}}),
        sub("face landmarks", 130, words(0, 30)),
        sub("AFC test enable", 132, {{0, INT}}, [](const Kit &k) {
            return std::vector<ap::IspMsg>{ap::cmd::extend_set(k.cam, 132, {0})};
        }),
        sub("LCD mode", 133, {{0, INT}}),

        // Faces: five rectangles, the image size, the count and the largest.
        sub("faces", 98,
            join({words(0, 20), {{80, HALF}, {82, HALF}, {84, COUNT, 5}, {85, BYTE}}})),
    };
    // The block adapters' sub-commands and the ids no module takes: the
    // first words of their records.
    const uint32_t blocks[] = {8,  30, 33, 35, 36, 37, 39, 40, 41, 42, 43, 47, 48, 49, 50, 52, 53, 68, 77,
                               78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 99, 112, 113,
                               118, 119, 120, 121, 123, 124, 125, 127, 128, 134};
    // The first two words are walked both as integers and as floats. In the short form that makes
    // 4 * 4 + 2 * 4 = 24 cases per id, in the full form 4 * 5 + 2 * 7 = 34.
    for (uint32_t id : blocks)
        t.push_back(sub("block sub-command", id, join({words(0, 4), words(0, 2, FLOAT)})));
    return t;
}

// The values a field of that kind takes in turn.
std::vector<uint32_t> extremes(const Field &f, const Kit &k, bool short_form)
{
    // Values travel as 32-bit patterns: imin is 0x80000000, and put() narrows them for the smaller
    // kinds. The order within a list matters, since the short form keeps the first three values
    // and the last.
    const uint32_t imin = uint32_t(std::numeric_limits<int32_t>::min()), imax = 0x7fffffffu;
    // Copies the float's bits rather than converting its value, so that put() can write it like
    // any other word.
    auto fl = [](float v) {
        uint32_t u;
        memcpy(&u, &v, 4);
        return u;
    };
    std::vector<uint32_t> v;
    switch (f.kind) {
    case INT: v = {0, 1, 0xffffffffu, imin, imax}; break;
    // Beside the word's extremes, the steps whose ratio 2^(EV / 1000) leaves
    // the exposure's range: +-9 EV, +-24 EV.
    case EV: v = {0, 1, 0xffffffffu, imin, imax, 9000, uint32_t(-9000), 24000, uint32_t(-24000)}; break;
    // 0x7f and 0x80 sit on either side of the sign change, for a field that may be read as signed
    // or unsigned; the HALF list does the same with 0x7fff and 0x8000.
    case BYTE: v = {0, 1, 0x7f, 0x80, 0xff}; break;
    case HALF: v = {0, 1, 0x7fff, 0x8000, 0xffff}; break;
    case FLOAT:
        // 1e10 is beyond what a 32-bit integer holds, so it tests float-to-integer conversions as
        // well as range checks. NaN compares false with everything under < and >, so a clamp built
        // on these can let it through. Negative zero equals zero yet has its sign bit set.
        v = {fl(0.0f), fl(-0.0f), fl(1e10f), fl(-1e10f), fl(std::numeric_limits<float>::quiet_NaN()),
             fl(std::numeric_limits<float>::infinity()), fl(-std::numeric_limits<float>::infinity())};
        break;
    // `limit` is the last count the array can hold and limit + 1 the first that overruns it. For a
    // limit of 5 the short form sends 0, 1, 5 and 0x7fffffff.
    case COUNT: v = {0, 1, f.limit, f.limit + 1, 0xffffffffu, imin, imax}; break;
    case ADDR:
        // Around the command window: its base, the last address where `limit` bytes still fit, one
        // byte beyond that, the window's end and a word below its base. The frame window adds its
        // last word and its end. The short form keeps 0, 1, 0xffffffff and the frame window's end,
        // so the other edges are reached in the full run alone.
        v = {0, 1, 0xffffffffu, imin, imax, k.ap_base, k.ap_base + k.ap_size - f.limit,
             k.ap_base + k.ap_size - f.limit + 1, k.ap_base + k.ap_size, k.ap_base - 4, k.frames + k.frames_size - 4,
             k.frames + k.frames_size};
        break;
    case SIZE: v = {0, 1, f.limit, f.limit + 1, k.ap_size + 1, 0xffffffffu, imin, imax}; break;
    }
    // For INT this leaves 0, 1, 0xffffffff and 0x7fffffff, for EV 0, 1, 0xffffffff and -24000. A
    // value added at the end of a list therefore replaces the last sample of the short form.
    if (short_form && v.size() > 4)
        v = {v[0], v[1], v[2], v.back()};
    return v;
}

// Writes exactly the field's width, so the neighbouring bytes keep the sound values from the base
// message. The HALF copy takes the first two bytes of v in memory, which are its low half on a
// little-endian host.
void put(ap::IspMsg &m, const Field &f, uint32_t v)
{
    switch (f.kind) {
    case BYTE: m.b[f.off] = uint8_t(v); break;
    case HALF: memcpy(m.b + f.off, &v, 2); break;
    default: m.set_u32(f.off, v); break;
    }
}

bool short_form()
{
    // Just the first character is looked at: "1" and "10" both ask for the full run, while an
    // unset or empty variable gives the short form.
    const char *s = std::getenv("EXTREMES_FULL");
    return s == nullptr || *s != '1';
}

// The walk over the table, on a kit whose stream `serving` checks.
template <typename Fixture>
class Extremes {
public:
    // The fixture is held by reference and must outlive the walk; the kit is copied.
    Extremes(Fixture &fx, const Kit &kit, std::function<bool(const std::string &)> serving)
        : fx_(fx), kit_(kit), serving_(std::move(serving))
    {
    }

    // The commands of the table whose index is `slice` modulo kSlices (each
    // slice a test process of its own: one process for the whole table
    // would run for minutes).
    void run(int slice)
    {
        // A stream that is broken before the first case stops the walk here, so its failure is not
        // blamed on a command.
        ASSERT_TRUE(serving_("start"));
        const bool sf = short_form();
        uint32_t sent = 0;
        const std::vector<Command> table = commands();
        for (size_t i = 0; i < table.size(); i++) {
            if (int(i % kSlices) != slice)
                continue;
            const Command &c = table[i];
            for (const Field &f : c.fields) {
                for (uint32_t v : extremes(f, kit_, sf)) {
                    // Of the INT values, 0 is the one that names a streaming camera on either kit.
                    // It is skipped for commands that would release or reconfigure that camera,
                    // while ids such as 1 or 0xffffffff still go out.
                    if (c.skip_streaming_cam && f.off == 0x10 && is_streaming(v))
                        continue;
                    ap::IspMsg m = c.base(kit_);
                    put(m, f, v);
                    char what[160];
                    snprintf(what, sizeof what, "%s, field 0x%x = 0x%x", c.name, f.off, v);
                    const bool answered = one(m, what);
                    // one() has already recorded the halt as a failure. Nothing more can be
                    // answered, so neither the restore commands nor the stream check is tried.
                    if (!sim_halt_report().empty())
                        return;
                    // Restoring comes before the stream check, so the preview runs under the kit's
                    // usual settings. The results are dropped on purpose: a restore that did not
                    // work shows in the check that follows.
                    if (c.restore)
                        for (const ap::IspMsg &r : c.restore(kit_))
                            (void)answer(r);
                    const bool served = serving_(what);
                    // Counts misses in a row: two misses followed by a served preview start again
                    // from 0, while a third miss in succession ends the walk.
                    dead_ = served ? 0 : dead_ + 1;
                    // A stream that no longer answers makes every later case fail.
                    if (dead_ == 3)
                        return;
                    sent += answered && served ? 1 : 0;
                }
            }
        }
        // Keeps a slice from passing with next to nothing tested: at least 61 good cases are
        // needed in the short form and 201 in the full one. The early returns above do not reach
        // this check.
        EXPECT_LT(sf ? 60u : 200u, sent);
    }

private:
    bool is_streaming(uint32_t cam) const
    {
        for (uint32_t c : kit_.streaming)
            if (c == cam)
                return true;
        return false;
    }

    // Sends m under an id of the walk's own range; true when its response
    // (or the command itself, echoed) came back within `ms`.
    bool answer(ap::IspMsg m, uint64_t ms = 1500)
    {
        // m is a copy, so writing the id leaves the caller's message alone. Each send takes a new
        // id, which keeps a late answer to an earlier case from being matched to this one.
        const uint32_t id = next_id_++;
        m.set_u32(8, id);
        if (!ap::send(m))
            return false;
        const uint32_t api = m.api_name();
        auto &in = ap::inbox();
        // Matches on the id together with the command name: a message with name 0x5 is answered as
        // 0x1005, or comes back as 0x5 itself. An index is returned rather than an iterator
        // because the inbox can grow while the simulation runs.
        auto find = [&]() {
            for (size_t i = 0; i < in.size(); i++)
                if (in[i].msg.message_id() == id &&
                    (in[i].msg.api_name() == api + 0x1000 || in[i].msg.api_name() == api))
                    return int(i);
            return -1;
        };
        // The answer may already be there once send() returns. Otherwise simulated time runs until
        // it arrives, the firmware halts or the deadline passes; the default of 1500 ms is
        // 1500000000 ns.
        if (find() < 0)
            sim_run_until([&] { return find() >= 0 || !sim_halt_report().empty(); },
                          sim_now_ns() + ms * 1000000ull);
        // Searched again because the wait also ends on a halt or at the deadline. The result below
        // rests on this index, which stays meaningful after the entry itself is erased.
        const int i = find();
        if (i >= 0)
            in.erase(in.begin() + i);
        // What is left of the walk's own (late answers) and the events.
        for (auto it = in.begin(); it != in.end();)
            it = it->msg.message_id() >= kFirstId || it->msg.api_name() == 0x3000 ? in.erase(it) : it + 1;
        return i >= 0;
    }

    // Sends the case; true when it was answered, or refused before an
    // answer with an error logged; a failure otherwise.
    bool one(const ap::IspMsg &m, const std::string &what)
    {
        // The log is emptied first, so an error line found below belongs to this command or its
        // processing and not to an earlier case.
        fx_.clear_log();
        const bool got = answer(m);
        if (!halted(what))
            return false;
        if (got)
            return true;
        // Refused before an answer is built: the firmware says why.
        if (fx_.log().find("][E/") == std::string::npos) {
            // Silence without an error line is the failure this walk looks for, so the session
            // state and the log go into the message along with the field and value sent.
            ADD_FAILURE() << what << ": neither answered nor refused with an error\n"
                          << fx_.state() << "\n"
                          << fx_.log();
            return false;
        }
        return true;
    }

    // Returns true while the firmware is still running and false once it has halted, the reverse
    // of what the name suggests. Callers stop on false.
    bool halted(const std::string &what)
    {
        if (sim_halt_report().empty())
            return true;
        ADD_FAILURE() << what << ": firmware halted: " << sim_halt_report();
        return false;
    }

    static constexpr uint32_t kFirstId = 0x40000000u;
    Fixture &fx_;
    Kit kit_;
    std::function<bool(const std::string &)> serving_;
    // Starts high so that the clean-up in answer() can tell the walk's messages from the fixture's
    // by id alone. Messages with lower ids stay in the inbox, apart from the 0x3000 events.
    uint32_t next_id_ = kFirstId;
    uint32_t dead_ = 0;
};

}  // namespace

// The wrappers for the log and the session state are public because Extremes is no subclass of the
// fixture and calls them from outside.
class ExtremesSingle : public StreamBoot, public ::testing::WithParamInterface<int> {
protected:
    // Set in the constructor because GoogleTest runs SetUp() after construction, and the flag has
    // to be in place by then.
    ExtremesSingle() { algorithms = true; }

public:
    void clear_log() { clear_fw_log(); }
    static std::string state() { return session_state(); }
    const std::string &log() const { return fw_log(); }

    Kit kit()
    {
        Kit k{};
        k.cam = 0;
        k.streaming = {0};
        k.ap_base = AP_BASE;
        k.ap_size = AP_SIZE;
        k.frames = FRAMES;
        k.frames_size = FRAMES_SIZE;
        k.calib = CALIB;
        k.otp = OTP;
        k.otp_size = OTP_SIZE;
        k.caps = CAPS;
        k.word = WORD;
        k.modes = MODES;
        k.mode_count = 1;
        k.bus = SENSOR_BUS;
        // The last slot is kept for the REQUEST case: serving() takes its slots modulo SLOTS - 1
        // and so does not reach it. A case's preview then cannot overwrite a buffer whose frame is
        // being checked.
        k.pre_buf = pre_buf(SLOTS - 1);
        k.meta_buf = meta_buf(SLOTS - 1);
        k.cap_buf = big_buf(0);
        k.streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
        k.streams[CAP] = {0, 3264, 2448, 3264, 5};
        k.streams[ZSL] = {0, 3264, 2448, 3264, 0};
        return k;
    }

    bool serving(const std::string &after)
    {
        ap::IspMsg r;
        // The number of faults is taken before the preview and compared afterwards, so a fault
        // found earlier is not charged to this case as well.
        const size_t faults = checker.faults().size();
        const bool ok = answered(send_preview(frame_, frame_ % (SLOTS - 1)), &r, 2000);
        EXPECT_EQ(faults, checker.faults().size()) << "frame check after " << after << "\n" << fw_log();
        EXPECT_TRUE(ok) << "preview not answered after " << after << "\n" << session_state() << "\n" << fw_log();
        frame_++;
        // A fatal failure stays recorded for the rest of the test, so from then on this returns
        // false and the walk gives up after three cases.
        return ok && !HasFatalFailure();
    }

    uint32_t frame_ = 1;
};

class ExtremesDual : public DualBoot, public ::testing::WithParamInterface<int> {
public:
    void clear_log() { clear_fw_log(); }
    static std::string state() { return session_state(); }
    const std::string &log() const { return fw_log(); }

    Kit kit()
    {
        Kit k{};
        k.cam = CAMS[0];
        k.streaming = {CAMS[0], CAMS[1]};
        k.ap_base = AP_BASE;
        k.ap_size = AP_SIZE;
        k.frames = FRAMES;
        k.frames_size = FRAMES_SIZE;
        k.calib = CALIB;
        k.otp = OTP;
        k.otp_size = OTP_SIZE;
        k.caps = CAPS;
        k.word = WORD;
        // Rests on open_cameras() having placed the mode table at the very start of the arena.
        k.modes = ARENA;
        k.mode_count = 1;
        k.bus = 0;
        // dual_slot() goes round the preview slots two at a time and leaves none spare, so the
        // case's preview comes from a large buffer, with its metadata 8 MiB further on. The
        // capture buffer is a different one.
        k.pre_buf = big_buf(1);
        k.meta_buf = big_buf(1) + 0x800000;
        k.cap_buf = big_buf(0);
        // The preview stream alone, as in DualBoot::open_cameras, so that the use case restore
        // brings back the same configuration the cameras were opened with.
        k.streams[PRE] = {0, PRE_W, PRE_H, PRE_W, 5};
        return k;
    }

    bool serving(const std::string &after)
    {
        // The faults of both checkers are added up, so a bad frame from either camera shows as a
        // change in the sum.
        const size_t faults = checkers[0].faults().size() + checkers[1].faults().size();
        const bool ok = dual_frame(next_frame_++);
        EXPECT_EQ(faults, checkers[0].faults().size() + checkers[1].faults().size())
            << "frame check after " << after << "\n" << fw_log();
        EXPECT_TRUE(ok) << "preview not answered after " << after << "\n" << session_state() << "\n" << fw_log();
        return ok && !HasFatalFailure();
    }
};

TEST_P(ExtremesSingle, EveryFieldAtItsExtremesIsAnsweredAndTheStreamGoesOn)
{
    // The walk sees the stream through this callback alone, which lets the same template serve one
    // camera here and two in the dual test.
    Extremes<ExtremesSingle> walk(*this, kit(), [this](const std::string &w) { return serving(w); });
    walk.run(GetParam());
    // GoogleTest evaluates the streamed message just when the expectation fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(checker.faults().empty()) << checker.faults().front();
}

TEST_P(ExtremesDual, EveryFieldAtItsExtremesIsAnsweredAndBothStreamsGoOn)
{
    Extremes<ExtremesDual> walk(*this, kit(), [this](const std::string &w) { return serving(w); });
    walk.run(GetParam());
    for (const ap::frames::Checker &c : checkers)
        EXPECT_TRUE(c.faults().empty()) << c.faults().front();
}

// The parameter is the slice number handed to run(). Each slice boots its own fixture, so a stream
// broken by one slice does not affect the others.
INSTANTIATE_TEST_SUITE_P(Slice, ExtremesSingle, ::testing::Range(0, kSlices));
INSTANTIATE_TEST_SUITE_P(Slice, ExtremesDual, ::testing::Range(0, kSlices));
