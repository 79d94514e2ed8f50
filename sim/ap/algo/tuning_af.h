// The AF section of the application processor's tuning block: the 604-byte
// lens-range and AF tuning record of the module (one little-endian 32-bit word
// per field, word N at byte 4 N), at its place in the block.
#pragma once
#include <cstdint>
#include <vector>

namespace ap_tuning {

// Where the record lies in the block.
constexpr uint32_t kAfRecordOffset = 429664;
constexpr uint32_t kAfRecordBytes = 604;

// The imx179 module's lens calibration the record and the module's OTP agree
// on: the code focusing 5 m and the code focusing 10 cm, f = 3.82 mm.
constexpr int32_t kAfInfinityCode = 200;
constexpr int32_t kAfMacroCode = 600;
constexpr int32_t kAfInfinityMm = 5000;
constexpr int32_t kAfMacroMm = 100;
constexpr float kAfFocalLengthMm = 3.82f;

// Writes the AF record into a block made by make_block.
void put_af_tuning(std::vector<uint8_t> &block);

// Word 129 of the records put_af_tuning writes from now on in this process:
// the shortest time between two lens moves, in milliseconds (0, the default:
// the core never waits between moves).
void set_af_min_move_interval_ms(int32_t ms);

// The motion-sensor record (AF extended command 63, 66 words) of a phone
// held still and upright.
std::vector<uint32_t> still_motion_record();
// The same record of a phone held still at another attitude: gravity
// (x, y, z) in the g-sensor's and the acceleration sensor's one sample.
std::vector<uint32_t> held_motion_record(int32_t x, int32_t y, int32_t z);

// The AF record of a factory station's module tuning, written over the one
// in a block made by make_block: the board's optics, the MMI search's
// thresholds and the 7 cm sweep (shift 0, half range 160 codes, 2 frames a
// code); `pd` turns phase detection on.
void put_factory_af_tuning(std::vector<uint8_t> &block, bool pd);

// The station's PDAF factory-test parameters (the 208-byte answer to the
// test's request, extended command 102): three lens positions, each the
// contrast AF's code plus an offset (0, -push, +push), the phase check after
// the first and the second push against the contrast code with a threshold
// of `threshold` codes, the same focus rectangle {860, 440, 200, 200} for
// both checks, one cycle.
std::vector<uint8_t> pdaf_test_params(int32_t push, int32_t threshold);

// Writes the AF infinity and macro codes into an OTP record of the imx179
// four-lane module as its EEPROM holds them: big-endian signed positions at
// bytes 7960 and 7962 (a larger code is a smaller position).
void put_af_otp_codes(uint8_t *otp, uint32_t otp_size, int32_t infinity_code, int32_t macro_code);

}  // namespace ap_tuning
