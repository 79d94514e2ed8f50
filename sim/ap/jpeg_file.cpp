/*
 * Finds the JPEG file inside an output buffer and proves that it decodes. file_in_output() checks
 * the offset, length and end markers and returns a pointer into the caller's buffer, which
 * decode() can then take. Library errors come back as text through a long jump.
 */
#include "ap/jpeg_file.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <jpeglib.h>

namespace ap::jpeg {

namespace {

// mgr must stay the first member: fail() casts the library's pointer to it back to the whole
// Error.
struct Error {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

// The library expects error_exit not to return, and its default ends the process.
void fail(j_common_ptr c)
{
    longjmp(reinterpret_cast<Error *>(c->err)->jump, 1);
}

}  // namespace

std::string file_in_output(const uint8_t *buf, size_t room, uint32_t reported, const uint8_t **file, size_t *len)
{
    if (buf == nullptr || room < 4)
        return "no output buffer";
    uint32_t offset;
    std::memcpy(&offset, buf, 4);
    // The offset is tested against room first, so room - offset cannot wrap. Offsets below 4 would
    // overlap the offset word itself.
    if (offset < 4 || offset >= room || reported > room - offset)
        return "file at offset " + std::to_string(offset) + " of " + std::to_string(reported) +
               " bytes leaves the buffer";
    const uint8_t *f = buf + offset;
    if (reported < 4 || f[0] != 0xFF || f[1] != 0xD8)
        return "no start of image at offset " + std::to_string(offset);
    if (f[reported - 2] != 0xFF || f[reported - 1] != 0xD9)
        return "no end of image at the reported length " + std::to_string(reported);
    *file = f;
    *len = reported;
    return "";
}

std::string decode(const uint8_t *file, size_t len, uint32_t *width, uint32_t *height)
{
    if (file == nullptr || len < 4)
        return "no file";
    jpeg_decompress_struct d{};
    Error err{};
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = fail;
    // Warnings (corrupt data the library works around) count as failures too.
    err.mgr.emit_message = [](j_common_ptr c, int level) {
        if (level < 0)
            fail(c);
    };
    // Set before the decompressor is created, so that a failure in any library call below lands
    // here.
    if (setjmp(err.jump) != 0) {
        char msg[JMSG_LENGTH_MAX];
        (*d.err->format_message)(reinterpret_cast<j_common_ptr>(&d), msg);
        jpeg_destroy_decompress(&d);
        return std::string("does not decode: ") + msg;
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, const_cast<uint8_t *>(file), static_cast<unsigned long>(len));
    jpeg_read_header(&d, TRUE);
    // Every block is decoded (a damaged stream fails as it would in a viewer), but only at an eighth of
    // the size: the pixels themselves are not looked at.
    d.scale_num = 1;
    d.scale_denom = 8;
    d.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&d);
    // The output size is known only once decompression has started.
    std::vector<uint8_t> row(size_t(d.output_width) * d.output_components);
    JSAMPROW rows[1] = {row.data()};
    while (d.output_scanline < d.output_height)
        jpeg_read_scanlines(&d, rows, 1);
    *width = d.image_width;
    *height = d.image_height;
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return "";
}

}  // namespace ap::jpeg
