// LC898123 program flash: the update from a compiled-in image, verified by
// reading back, and the service routines (byte and word access of the main
// array and the NVR, MD5 digests kept in the NVR, magic code, versions).
#include <cstring>

#include "devices/dev_log.h"
#include "devices/lc898123_md5.h"
#include "devices/lc898123_port.h"

// IO registers of the flash block.
#define FL_ACCESS 0x00D0006Cu   // bit 4: flash block access on
#define FL_RESTART 0x00D000ACu
#define FL_NVR_COPY_0 0x00D00090u
#define FL_NVR_COPY_1 0x00D00094u
#define FL_PORT 0x00E07000u
#define FL_DATA 0x00E07004u
#define FL_ADDR 0x00E07008u
#define FL_COUNT 0x00E0700Cu
#define FL_CMD 0x00E07010u
#define FL_PROG 0x00E07014u
#define FL_STATUS 0x00E07018u
#define FL_LANES 0x00E0701Cu

#define FL_CMD_READ 1u
#define FL_CMD_PROGRAM 2u
#define FL_CMD_SETUP 3u
#define FL_CMD_ERASE_SECTOR 4u
#define FL_CMD_ERASE_CHIP 5u
#define FL_CMD_SETUP_NVR 7u
#define FL_BUSY 0x80u
#define FL_NVR 0x10000u
#define FL_BLOCK_WORDS 128u
#define FL_UPDATE_NVR_WORDS 80u
#define FL_CHIP_ERASE_POLLS 1000u
#define FL_SECTOR_ERASE_POLLS 100u
// A controller word has three byte lanes: a read with this bit set did not
// arrive (the transfer failed and left the preset).
#define FL_UNREAD 0xFF000000u

// ---- IO window ----------------------------------------------------------------------------------

void lc898123_io_write(uint32_t io_addr, uint32_t value)
{
    RamWrite32A(LC898123_IO_ADDR, io_addr);
    RamWrite32A(LC898123_IO_DATA, value);
}

uint32_t lc898123_io_read(uint32_t io_addr)
{
    uint32_t v = 0;
    RamWrite32A(LC898123_IO_ADDR, io_addr);
    RamRead32A(LC898123_IO_DATA, &v);
    return v;
}

// The data port: once addressed, each read of the data word pops the next
// word of the last read command. A failed read returns `preset`.
static void port_open(void)
{
    RamWrite32A(LC898123_IO_ADDR, FL_PORT);
}

static uint32_t port_read(uint32_t preset)
{
    uint32_t v = preset;
    RamRead32A(LC898123_IO_DATA, &v);
    return v;
}

static void read_command(uint32_t address, uint32_t count_minus_1)
{
    lc898123_io_write(FL_ADDR, address);
    lc898123_io_write(FL_COUNT, count_minus_1);
    lc898123_io_write(FL_CMD, FL_CMD_READ);
    port_open();
}

static void program_on(void)
{
    WPBCtrl(1);
    lc898123_io_write(FL_PROG, 1);
}

static void program_off(void)
{
    lc898123_io_write(FL_PROG, 0);
    WPBCtrl(0);
}

// True when the erase finished within `polls` status reads; a status read
// that fails counts as busy.
static bool erase_done(uint32_t polls)
{
    for (uint32_t i = 0; i < polls; i++) {
        uint32_t v = FL_BUSY;
        RamWrite32A(LC898123_IO_ADDR, FL_STATUS);
        RamRead32A(LC898123_IO_DATA, &v);
        if (v != FL_BUSY)
            return true;
    }
    return false;
}

// Flash block access (bit 4 of IO 0xD0006C) on or off, read-modify-write.
// A register that fails to read is not written: the 0 the read leaves would
// replace its other bits.
static void flash_access(bool on)
{
    uint32_t v = 0;
    RamWrite32A(LC898123_IO_ADDR, FL_ACCESS);
    if (RamRead32A(LC898123_IO_DATA, &v) != 0)
        return;
    lc898123_io_write(FL_ACCESS, on ? v | 0x10u : v & ~0x10u);
}

static uint32_t chip_variant(void)
{
    return lc898123_io_read(LC898123_IO_VARIANT);
}

// ---- update ---------------------------------------------------------------------------------------

void WPBCtrl(int on)
{
    (void)on;   // no write-protect line on this board
}

void FlashInitialSetting(int mode)
{
    flash_access(true);
    if (mode == 0)
        return;
    lc898123_io_write(0x00E07030u, 0x76);
    lc898123_io_write(0x00E07034u, 0x46);
    lc898123_io_write(0x00E07048u, 0x5C);
    lc898123_io_write(0x00E0704Cu, 0x73);
    lc898123_io_write(FL_LANES, 7);
    lc898123_io_write(FL_ADDR, 0);
    lc898123_io_write(FL_COUNT, 0);
    lc898123_io_write(FL_PROG, 1);
    WPBCtrl(1);
    for (int i = 0; i < 8; i++) {
        lc898123_io_write(FL_DATA, 0xFFFFFFFFu);
        lc898123_io_write(FL_CMD, FL_CMD_SETUP);
    }
    lc898123_io_write(FL_ADDR, 0x10100);
    lc898123_io_write(FL_COUNT, 7);
    lc898123_io_write(FL_CMD, FL_CMD_SETUP_NVR);
    lc898123_io_write(FL_LANES, 0);
    lc898123_io_write(FL_PROG, 0);
    WPBCtrl(0);
}

void FlashReset(void)
{
    lc898123_io_write(FL_LANES, 0);
    flash_access(false);
}

static int update_failed(int result)
{
    FlashReset();
    return result;
}

int FlashUpdate(void)
{
    const uint8_t *image = lc898123_chosen_image();
    // No image chosen yet: there is nothing to program (the image would be
    // read through NULL).
    if (image == nullptr) {
        ISP_LOGE(LC898123_TAG, "flash update: no firmware image chosen\n");
        return 4;
    }
    uint32_t axd = lc898123_image_version(image) & 0x80u;
    uint32_t ax = chip_variant();
    if (!((ax == 0xB4 && axd == 0) || (ax == 0xB6 && axd != 0)))
        return 4;

    FlashInitialSetting(1);
    if (lc898123_io_read(FL_RESTART) != 0) {
        // Clearing NVR word 1's low byte makes the controller start its
        // loader after the restart, ready for the next attempt.
        lc898123_io_write(FL_LANES, 1);
        program_on();
        lc898123_io_write(FL_ADDR, FL_NVR + 1);
        lc898123_io_write(FL_COUNT, 0);
        lc898123_io_write(FL_DATA, 0);
        lc898123_io_write(FL_CMD, FL_CMD_PROGRAM);
        program_off();
        FlashReset();
        RamWrite32A(0xF003, 0);
        return 1;
    }

    lc898123_io_write(FL_LANES, 1);
    lc898123_io_write(FL_COUNT, 1);
    lc898123_io_write(FL_ADDR, FL_NVR + 0x20);
    lc898123_io_write(FL_CMD, FL_CMD_READ);
    port_open();
    uint32_t nvr20 = port_read(FL_UNREAD), nvr21 = port_read(FL_UNREAD);
    // A word that did not arrive is not copied: the 0 the read leaves would
    // go to the controller in its place. The update stops before the erase,
    // as for the NVR read below.
    if ((nvr20 | nvr21) & FL_UNREAD) {
        DEV_LOGE_AT(LC898123_TAG, __func__, "flash update: NVR read failed\n");
        return update_failed(3);
    }
    lc898123_io_write(FL_NVR_COPY_0, nvr20);
    lc898123_io_write(FL_NVR_COPY_1, nvr21);

    lc898123_io_write(FL_LANES, 7);
    program_on();
    lc898123_io_write(FL_CMD, FL_CMD_ERASE_CHIP);
    // An erase still busy after the bound is not waited for longer: the
    // programming follows in any case, so the array is never left blank,
    // and the verify below judges the result.
    (void)erase_done(FL_CHIP_ERASE_POLLS);
    for (uint32_t block = 0; block < LC898123_MAIN_WORDS; block += FL_BLOCK_WORDS) {
        lc898123_io_write(FL_ADDR, block);
        lc898123_io_write(FL_COUNT, 0);
        for (uint32_t k = 0; k < FL_BLOCK_WORDS; k++) {
            lc898123_io_write(FL_DATA, lc898123_image_word(image, LC898123_IMAGE_MAIN_OFFSET + 4 * (block + k)));
            lc898123_io_write(FL_CMD, FL_CMD_PROGRAM);
        }
    }
    program_off();

    for (uint32_t block = 0; block < LC898123_MAIN_WORDS; block += FL_BLOCK_WORDS) {
        read_command(block, FL_BLOCK_WORDS - 1);
        for (uint32_t k = 0; k < FL_BLOCK_WORDS; k++) {
            uint32_t want = lc898123_image_word(image, LC898123_IMAGE_MAIN_OFFSET + 4 * (block + k));
            // A word that did not arrive never matches: a value left from
            // an earlier read would report an unverified word as verified.
            if (port_read(~want) != want)
                return update_failed(2);
        }
    }

    uint32_t nvr[FL_UPDATE_NVR_WORDS];
    lc898123_io_write(FL_LANES, 1);
    read_command(FL_NVR, FL_UPDATE_NVR_WORDS - 1);
    for (uint32_t i = 0; i < FL_UPDATE_NVR_WORDS; i++) {
        nvr[i] = port_read(FL_UNREAD);
        // A word that did not arrive would be written back over the erased
        // sector in the place of its content, which would be lost.
        if (nvr[i] & FL_UNREAD) {
            DEV_LOGE_AT(LC898123_TAG, __func__, "flash update: NVR read failed\n");
            return update_failed(3);
        }
    }
    for (uint32_t i = 0; i < 32; i++)
        if (i < 8 || i >= 16)
            nvr[i] = (nvr[i] & ~0xFFu) | image[i];

    lc898123_io_write(FL_ADDR, FL_NVR);
    program_on();
    lc898123_io_write(FL_CMD, FL_CMD_ERASE_SECTOR);
    // As for the main array: the 80 words read above go back in any case.
    (void)erase_done(FL_SECTOR_ERASE_POLLS);
    lc898123_io_write(FL_ADDR, FL_NVR);
    lc898123_io_write(FL_COUNT, 0);
    for (uint32_t i = 0; i < FL_UPDATE_NVR_WORDS; i++) {
        lc898123_io_write(FL_DATA, nvr[i]);
        lc898123_io_write(FL_CMD, FL_CMD_PROGRAM);
    }
    program_off();

    read_command(FL_NVR, FL_UPDATE_NVR_WORDS - 1);
    for (uint32_t i = 0; i < FL_UPDATE_NVR_WORDS; i++)
        if (port_read(~nvr[i]) != nvr[i])
            return update_failed(3);

    RamWrite32A(0xF000, 0);
    return 0;
}

// ---- byte addressing ------------------------------------------------------------------------------

static uint32_t main_lane(uint32_t address)
{
    return (address >> 12) & 3u;
}

static uint32_t nvr_lane(uint32_t address)
{
    return (address >> 8) & 3u;
}

uint16_t MakeMainSel(uint32_t address)
{
    return (uint16_t)(1u << main_lane(address));
}

uint16_t MakeNVRSel(uint32_t address)
{
    return (uint16_t)(1u << nvr_lane(address));
}

uint32_t MakeMainDat(uint32_t address, uint8_t byte)
{
    return (uint32_t)byte << (8 * main_lane(address));
}

uint32_t MakeNVRDat(uint32_t address, uint8_t byte)
{
    return (uint32_t)byte << (8 * nvr_lane(address));
}

uint8_t MakeDatMain(uint32_t address, uint32_t word)
{
    return (uint8_t)(word >> (8 * main_lane(address)));
}

uint8_t MakeDatNVR(uint32_t address, uint32_t word)
{
    return (uint8_t)(word >> (8 * nvr_lane(address)));
}

// ---- byte and word access ----------------------------------------------------------------------------

void FlashMainArrayChipErase_ALL(void)
{
    FlashInitialSetting(1);
    lc898123_io_write(FL_LANES, 7);
    program_on();
    lc898123_io_write(FL_CMD, FL_CMD_ERASE_CHIP);
    (void)erase_done(FL_CHIP_ERASE_POLLS);
    program_off();
    FlashReset();
}

void FlashMainArraySectorErase_Byte(uint32_t address)
{
    FlashInitialSetting(1);
    program_on();
    lc898123_io_write(FL_ADDR, address & 0x3F00u);
    lc898123_io_write(FL_LANES, MakeMainSel(address));
    lc898123_io_write(FL_CMD, FL_CMD_ERASE_SECTOR);
    (void)erase_done(FL_SECTOR_ERASE_POLLS);
    program_off();
    FlashReset();
}

void FlashNVRSectorErase_Byte(uint32_t address)
{
    FlashInitialSetting(1);
    lc898123_io_write(FL_ADDR, FL_NVR);
    lc898123_io_write(FL_LANES, MakeNVRSel(address));
    program_on();
    lc898123_io_write(FL_CMD, FL_CMD_ERASE_SECTOR);
    (void)erase_done(FL_SECTOR_ERASE_POLLS);
    program_off();
    FlashReset();
}

// One byte read through the data port; the word read, or `preset` when the
// transfer failed.
static uint32_t read_one(uint32_t flash_addr, uint16_t lanes, uint32_t preset)
{
    lc898123_io_write(FL_ADDR, flash_addr);
    lc898123_io_write(FL_LANES, lanes);
    lc898123_io_write(FL_CMD, FL_CMD_READ);
    port_open();
    return port_read(preset);
}

static void write_one(uint32_t flash_addr, uint16_t lanes, uint32_t data)
{
    lc898123_io_write(FL_ADDR, flash_addr);
    lc898123_io_write(FL_LANES, lanes);
    lc898123_io_write(FL_DATA, data);
    lc898123_io_write(FL_CMD, FL_CMD_PROGRAM);
}

// A word that did not arrive is taken as 0, and the read is marked as not
// whole.
static uint32_t arrived_or_0(uint32_t word, bool *whole)
{
    if (word & FL_UNREAD) {
        *whole = false;
        return 0;
    }
    return word;
}

bool lc898123_nvr_read_whole(uint32_t address, uint8_t *buffer, uint32_t count)
{
    bool whole = true;
    FlashInitialSetting(1);
    lc898123_io_write(FL_COUNT, 0);
    for (uint32_t k = 0; k < count; k++) {
        uint32_t a = address + k;
        uint32_t word = arrived_or_0(read_one(FL_NVR + (a & 0xFFu), MakeNVRSel(a), FL_UNREAD), &whole);
        buffer[k] = MakeDatNVR(a, word);
    }
    FlashReset();
    return whole;
}

void FlashNVR_ReadData_Byte(uint32_t address, uint8_t *buffer, uint32_t count)
{
    (void)lc898123_nvr_read_whole(address, buffer, count);
}

void FlashNVR_WriteData_Byte(uint32_t address, const uint8_t *data, uint32_t count)
{
    FlashInitialSetting(1);
    program_on();
    lc898123_io_write(FL_COUNT, 0);
    for (uint32_t k = 0; k < count; k++) {
        uint32_t a = address + k;
        write_one(FL_NVR + (a & 0xFFu), MakeNVRSel(a), MakeNVRDat(a, data[k]));
    }
    program_off();
    FlashReset();
}

// A byte whose read fails counts as different (the preset never matches).
int FlashNVRVerify_Byte(uint32_t address, const uint8_t *data, uint32_t count)
{
    int result = 0;
    FlashInitialSetting(1);
    lc898123_io_write(FL_COUNT, 0);
    for (uint32_t k = 0; k < count && result == 0; k++) {
        uint32_t a = address + k;
        uint32_t preset = MakeNVRDat(a, (uint8_t)~data[k]);
        if (MakeDatNVR(a, read_one(FL_NVR + (a & 0xFFu), MakeNVRSel(a), preset)) != data[k])
            result = -1;
    }
    FlashReset();
    return result;
}

void ReadBytes(uint32_t address, uint8_t *buffer, uint32_t count)
{
    lc898123_io_write(FL_COUNT, 0);
    for (uint32_t k = 0; k < count; k++) {
        uint32_t a = address + k;
        buffer[k] = MakeDatMain(a, read_one(a & 0xFFFu, MakeMainSel(a), 0));
    }
}

void WriteBytes(uint32_t address, const uint8_t *data, uint32_t count)
{
    lc898123_io_write(FL_COUNT, 0);
    for (uint32_t k = 0; k < count; k++) {
        uint32_t a = address + k;
        write_one(a & 0xFFFu, MakeMainSel(a), MakeMainDat(a, data[k]));
    }
}

void FlashMainArray_ReadData_Byte(uint32_t address, uint8_t *buffer, uint32_t count)
{
    FlashInitialSetting(1);
    ReadBytes(address, buffer, count);
    FlashReset();
}

void FlashMainArray_WriteData_Byte(uint32_t address, const uint8_t *data, uint32_t count)
{
    FlashInitialSetting(1);
    program_on();
    WriteBytes(address, data, count);
    program_off();
    FlashReset();
}

int FlashMainArrayVerify_Byte(uint32_t address, const uint8_t *data, uint32_t count)
{
    int result = 0;
    FlashInitialSetting(1);
    lc898123_io_write(FL_COUNT, 0);
    for (uint32_t k = 0; k < count && result == 0; k++) {
        uint32_t a = address + k;
        uint32_t preset = MakeMainDat(a, (uint8_t)~data[k]);
        if (MakeDatMain(a, read_one(a & 0xFFFu, MakeMainSel(a), preset)) != data[k])
            result = -1;
    }
    FlashReset();
    return result;
}

void FlashWriteData_3B(uint32_t word_address, const uint32_t *words, uint32_t count)
{
    FlashInitialSetting(1);
    lc898123_io_write(FL_LANES, 7);
    program_on();
    lc898123_io_write(FL_COUNT, 0);
    for (uint32_t k = 0; k < count; k++) {
        lc898123_io_write(FL_ADDR, word_address + k);
        lc898123_io_write(FL_DATA, words[k]);
        lc898123_io_write(FL_CMD, FL_CMD_PROGRAM);
    }
    program_off();
    FlashReset();
}

void FlashReadData_3B(uint32_t word_address, uint32_t *words, uint32_t count)
{
    FlashInitialSetting(1);
    lc898123_io_write(FL_LANES, 7);
    lc898123_io_write(FL_COUNT, 0);
    for (uint32_t k = 0; k < count; k++) {
        lc898123_io_write(FL_ADDR, word_address + k);
        lc898123_io_write(FL_CMD, FL_CMD_READ);
        port_open();
        words[k] = port_read(0);
    }
    FlashReset();
}

// ---- digests -----------------------------------------------------------------------------------------

#define FL_DIGEST_LANES 4u     // lane 2: one digest byte per NVR word
#define FL_DIGEST_MAIN (FL_NVR + 0x00u)
#define FL_DIGEST_NVR (FL_NVR + 0x10u)

// A word of a digest that did not arrive goes into it as 0; the digest
// routines below also tell whether every word arrived.
static bool main_md5(uint8_t *digest)
{
    md5_context ctx;
    uint8_t buf[FL_BLOCK_WORDS * 3];
    bool whole = true;
    md5_starts(&ctx);
    lc898123_io_write(FL_LANES, 7);
    for (uint32_t block = 0; block < LC898123_MAIN_WORDS; block += FL_BLOCK_WORDS) {
        read_command(block, FL_BLOCK_WORDS - 1);
        for (uint32_t k = 0; k < FL_BLOCK_WORDS; k++) {
            uint32_t w = arrived_or_0(port_read(FL_UNREAD), &whole);
            buf[3 * k] = (uint8_t)(w >> 16);
            buf[3 * k + 1] = (uint8_t)(w >> 8);
            buf[3 * k + 2] = (uint8_t)w;
        }
        md5_update(&ctx, buf, sizeof buf);
    }
    md5_finish(&ctx, digest);
    return whole;
}

static bool nvr_md5(uint8_t *digest)
{
    md5_context ctx;
    uint8_t buf[64];
    bool whole = true;
    md5_starts(&ctx);
    lc898123_io_write(FL_LANES, 3);
    read_command(FL_NVR, LC898123_NVR_WORDS - 1);
    for (int part = 0; part < 8; part++) {
        for (uint32_t k = 0; k < 32; k++) {
            uint32_t w = arrived_or_0(port_read(FL_UNREAD), &whole);
            buf[2 * k] = (uint8_t)(w >> 8);
            buf[2 * k + 1] = (uint8_t)w;
        }
        md5_update(&ctx, buf, sizeof buf);
    }
    md5_finish(&ctx, digest);
    return whole;
}

void FlashMainMd5(uint8_t *digest)
{
    (void)main_md5(digest);
}

void FlashNvrMd5(uint8_t *digest)
{
    (void)nvr_md5(digest);
}

static bool variant_without_digests(void)
{
    return chip_variant() <= 0xB2u;
}

int FlashWriteMd5(void)
{
    uint8_t main_digest[16], nvr_digest[16];
    if (variant_without_digests())
        return 1;
    FlashInitialSetting(1);
    // A digest of a word that did not arrive is not of what the flash
    // holds: stored over the digests, which still match the flash, it
    // would make the next check report the flash as changed.
    if (!main_md5(main_digest) || !nvr_md5(nvr_digest)) {
        FlashReset();
        DEV_LOGE_AT(LC898123_TAG, __func__, "%s: flash read failed, digests not written\n", __func__);
        return -1;
    }
    lc898123_io_write(FL_LANES, FL_DIGEST_LANES);
    lc898123_io_write(FL_ADDR, FL_NVR);
    program_on();
    lc898123_io_write(FL_CMD, FL_CMD_ERASE_SECTOR);
    (void)erase_done(FL_SECTOR_ERASE_POLLS);
    lc898123_io_write(FL_ADDR, FL_NVR);
    lc898123_io_write(FL_COUNT, 0);
    for (int i = 0; i < 32; i++) {
        uint8_t b = i < 16 ? main_digest[i] : nvr_digest[i - 16];
        lc898123_io_write(FL_DATA, (uint32_t)b << 16);
        lc898123_io_write(FL_CMD, FL_CMD_PROGRAM);
    }
    program_off();
    FlashReset();
    return 0;
}

// True when the 16 digest bytes stored from `at` on equal `md5`; a word
// that fails to read counts as different.
static bool stored_digest_equal(uint32_t at, const uint8_t *md5)
{
    bool equal = true;
    read_command(at, 15);
    for (int i = 0; i < 16; i++) {
        uint32_t w = port_read((uint32_t)(uint8_t)~md5[i] << 16);
        if ((uint8_t)(w >> 16) != md5[i])
            equal = false;
    }
    return equal;
}

int FlashCheckMd5(void)
{
    uint8_t md5[16];
    int result = 0;
    if (variant_without_digests())
        return 4;
    FlashInitialSetting(1);
    FlashMainMd5(md5);
    lc898123_io_write(FL_LANES, FL_DIGEST_LANES);
    if (!stored_digest_equal(FL_DIGEST_MAIN, md5))
        result |= 1;
    FlashNvrMd5(md5);
    if (!stored_digest_equal(FL_DIGEST_NVR, md5))
        result |= 2;
    FlashReset();
    return result;
}

int FlashCheckNvr(void)
{
    uint8_t md5[16];
    if (variant_without_digests())
        return 4;
    FlashInitialSetting(1);
    FlashNvrMd5(md5);
    int result = stored_digest_equal(FL_DIGEST_NVR, md5) ? 0 : 2;
    FlashReset();
    return result;
}

void FlashClearMd5(void)
{
    FlashNVRSectorErase_Byte(0x200);
}

// ---- magic code and versions ------------------------------------------------------------------------------

int WriteMagicCode(int mode)
{
    static const uint8_t zeros[8] = {0};
    if (mode > 0) {
        FlashNVR_WriteData_Byte(0, lc898123_magic_code, 8);
    } else if (mode == 0) {
        uint8_t got[8];
        FlashNVR_ReadData_Byte(0, got, 8);
        return memcmp(got, lc898123_magic_code, 8) == 0 ? 1 : -1;
    } else {
        FlashNVR_WriteData_Byte(0, zeros, 8);
    }
    return 0;
}

uint32_t GetFromVer(void)
{
    const uint8_t *image = lc898123_chosen_image();
    // No image chosen yet: its version word would be read through NULL.
    return image == nullptr ? 0 : lc898123_image_version(image);
}

int CheckVersion(void)
{
    uint32_t v = 0;
    const uint8_t *image = lc898123_chosen_image();
    RamRead32A(LC898123_VERSION, &v);
    // No image chosen yet: its version word would be read through NULL.
    return image != nullptr && v == lc898123_image_version(image) ? 2 : 0x99;
}
