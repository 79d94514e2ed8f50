// The application processor's reader of JPEG output buffers against files the
// system's JPEG library writes, placed as the firmware places them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <jpeglib.h>
#include <vector>

#include "ap/jpeg_file.h"

namespace {

// Larger than 4, so the file does not overlap the offset word, and odd, so the reader cannot count
// on an aligned file. The type must stay 4 bytes wide, as output copies 4 bytes from it.
constexpr uint32_t OFFSET = 17;

std::vector<uint8_t> encode(uint32_t w, uint32_t h)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error handler must be in place before the create call, which already reports through it.
    // The standard one ends the process on a fatal error.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long len = 0;
    jpeg_mem_dest(&c, &mem, &len);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_YCbCr;
    // Needs the input colour space set above, from which it chooses the file's colour settings.
    jpeg_set_defaults(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(w * 3);
    for (uint32_t y = 0; y < h; y++) {
        for (uint32_t x = 0; x < w * 3; x++)
            row[x] = uint8_t(x * 7 + y * 3);
        JSAMPROW rp = row.data();
        jpeg_write_scanlines(&c, &rp, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Pointer and length are final only after jpeg_finish_compress. The library allocated the
    // memory, and destroying the compressor does not release it, hence the copy and the free.
    std::vector<uint8_t> out(mem, mem + len);
    free(mem);
    return out;
}

// An output buffer: the file's offset in its first word, the file there.
std::vector<uint8_t> output(const std::vector<uint8_t> &file, size_t room = 0)
{
    // With room 0 the buffer has 64 zero bytes behind the file. Any other room must be at least
    // OFFSET plus the file size.
    std::vector<uint8_t> b(room != 0 ? room : OFFSET + file.size() + 64, 0);
    std::memcpy(b.data(), &OFFSET, 4);
    std::memcpy(b.data() + OFFSET, file.data(), file.size());
    return b;
}

}  // namespace

TEST(JpegFile, AFileInItsOutputBufferDecodesToItsSize)
{
    const std::vector<uint8_t> f = encode(48, 32);
    const std::vector<uint8_t> b = output(f);
    const uint8_t *file = nullptr;
    size_t len = 0;
    ASSERT_EQ("", ap::jpeg::file_in_output(b.data(), b.size(), uint32_t(f.size()), &file, &len));
    // The result points into the buffer itself, so it is valid only as long as b is.
    EXPECT_EQ(b.data() + OFFSET, file);
    EXPECT_EQ(f.size(), len);
    uint32_t w = 0, h = 0;
    EXPECT_EQ("", ap::jpeg::decode(file, len, &w, &h));
    EXPECT_EQ(48u, w);
    EXPECT_EQ(32u, h);
}

TEST(JpegFile, BadBuffersAndBadFilesAreToldApart)
{
    const std::vector<uint8_t> f = encode(48, 32);
    const uint32_t n = uint32_t(f.size());
    // Each spoil changes the buffer or the stated length. Length b.size() counted from offset 17
    // ends 17 bytes past the buffer; 10 bytes less leaves the end marker outside the file.
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &, uint32_t &)> spoil;
        const char *error;
    } cases[] = {
        {"offset past the buffer", [](std::vector<uint8_t> &b, uint32_t &) { uint32_t o = 1u << 30; std::memcpy(b.data(), &o, 4); },
         "leaves the buffer"},
        {"length past the buffer", [](std::vector<uint8_t> &b, uint32_t &len) { len = uint32_t(b.size()); }, "leaves the buffer"},
        {"no start of image", [](std::vector<uint8_t> &b, uint32_t &) { b[OFFSET + 1] = 0; }, "no start of image"},
        {"short length", [](std::vector<uint8_t> &, uint32_t &len) { len -= 10; }, "no end of image"},
    };
    for (const Case &c : cases) {
        // Built anew for each case, since spoil alters it.
        std::vector<uint8_t> b = output(f);
        uint32_t len = n;
        c.spoil(b, len);
        const uint8_t *file = nullptr;
        size_t got = 0;
        const std::string e = ap::jpeg::file_in_output(b.data(), b.size(), len, &file, &got);
        EXPECT_NE(std::string::npos, e.find(c.error)) << c.what << ": " << e;
    }
    // A file whose entropy-coded data is cut short does not decode.
    std::vector<uint8_t> cut(f.begin(), f.begin() + f.size() / 2);
    // Puts the end-of-image marker back, so the cut file still starts and ends like a JPEG and
    // decode has to notice the missing data.
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    uint32_t w = 0, h = 0;
    EXPECT_NE("", ap::jpeg::decode(cut.data(), cut.size(), &w, &h));
}
