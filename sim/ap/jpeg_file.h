// The application processor's side of a JPEG output buffer: the firmware puts
// the offset of the file in the buffer's first word, its header from there,
// and the encoder's bitstream behind it; the answer (or the output metadata)
// gives the file's length. The file is read back with the system's JPEG
// library.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace ap::jpeg {

// The file a JPEG output buffer of `room` bytes holds, given its reported
// length: "" with its start and length, or what is wrong (an offset or
// length that leaves the buffer, no start or end of image).
std::string file_in_output(const uint8_t *buf, size_t room, uint32_t reported, const uint8_t **file, size_t *len);

// Decodes a whole file: "" and its size, or why it does not decode (warnings
// about corrupt data count as failures).
std::string decode(const uint8_t *file, size_t len, uint32_t *width, uint32_t *height);

}  // namespace ap::jpeg
