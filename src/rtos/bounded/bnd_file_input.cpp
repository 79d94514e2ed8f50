/*
 * File and standard-input forms of the bounded formatted input (fscanf_s,
 * scanf_s and their wide and va_list forms) and the character sources they
 * give the scanning engines. Built into the shared library only: the
 * firmware has no files and no standard input.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "rtos/bounded/bnd_internal.h"
#include "rtos/bounded/bounded_file.h"

namespace {

// Feeds the scanning engines from files and standard input and hides how far reading runs ahead of
// the scan. The scan functions reject null pointers, set up a bnd_in_stream on the stack with
// k_file_source and hand it to the narrow or wide engine, which gets, puts back and finally
// releases characters through that table. A seekable file is read in blocks and repositioned at
// the end to the first unused byte. Standard input and files that cannot seek are read character
// by character, with at most one character held back in the stream.
const int k_block_size = 1024;

FILE *file_of(const bnd_in_stream *in)
{
    return static_cast<FILE *>(in->file);
}

/* First read of a block-read file: start position, block buffer, and
 * whether the source has to fall back to character reads. */
bool file_first_read(bnd_in_stream *in, bool wide)
{
    // startPos stays -1 until the first read, so the work below is done once per scan.
    if (in->startPos >= 0) {
        return true;
    }
    long start = ftell(file_of(in));
    // ftell fails on a pipe, for example. The flag is dropped before anything has been read, so
    // the getters use character reads from the first character on.
    if (start < 0) {
        in->flags = (in->flags & ~BND_SRC_FILE) | BND_SRC_STREAMED;
        return false;
    }
    in->startPos = start;
    // At position 0 file_refill finds the mark in its first block instead. Only FE FF needs
    // noting, as bytes are paired low byte first unless bigEndian is set.
    if (wide && start > 0) {
        /* Reading resumes inside a wide file: its byte order mark, if any,
         * is at the start of the file. */
        unsigned char mark[2] = {0, 0};
        if (fseek(file_of(in), 0, SEEK_SET) == 0) {
            if (fread(mark, 1, 2, file_of(in)) == 2 && mark[0] == 0xfe && mark[1] == 0xff) {
                in->bigEndian = true;
            }
            (void)fseek(file_of(in), start, SEEK_SET);
        }
    }
    return true;
}

/* Reads the next block; false at the end of the input. */
bool file_refill(bnd_in_stream *in, bool wide)
{
    bool first = (in->block == nullptr);
    if (first) {
        in->block = static_cast<char *>(malloc(k_block_size));
        if (in->block == nullptr) {
            return false;
        }
    }
    size_t n = fread(in->block, 1, k_block_size, file_of(in));
    // A count of zero covers the end of the file and a read error alike.
    if (n == 0 || n > static_cast<size_t>(k_block_size)) {
        in->flags &= ~BND_SRC_BLOCK;
        in->remaining = 0;
        return false;
    }
    in->flags |= BND_SRC_BLOCK;
    in->pos = in->block;
    in->remaining = static_cast<int>(n);
    // A byte order mark counts only at offset 0. It is left out of the text but added to consumed,
    // so that source_finish seeks to a true file offset: after EF BB BF and two characters,
    // consumed is 5.
    if (first && in->startPos == 0) {
        const unsigned char *b = reinterpret_cast<const unsigned char *>(in->block);
        int skip = 0;
        if (!wide && n >= 3 && b[0] == 0xef && b[1] == 0xbb && b[2] == 0xbf) {
            skip = 3;
        } else if (wide && n >= 2 && b[0] == 0xff && b[1] == 0xfe) {
            skip = 2;
        } else if (wide && n >= 2 && b[0] == 0xfe && b[1] == 0xff) {
            skip = 2;
            in->bigEndian = true;
        }
        in->pos += skip;
        in->remaining -= skip;
        in->consumed += skip;
    }
    return true;
}

int32_t get_narrow(bnd_in_stream *in)
{
    if (in->flags & BND_SRC_FILE) {
        (void)file_first_read(in, false); /* a file that cannot seek is read by character */
    }
    // Tested again because file_first_read may just have cleared the flag.
    if (in->flags & BND_SRC_FILE) {
        if (in->remaining <= 0 && !file_refill(in, false)) {
            return BND_IN_EOF;
        }
        --in->remaining;
        ++in->consumed;
        // Unsigned, so that a byte of 0x80 or more does not turn negative and pass for the end of
        // the input.
        return static_cast<unsigned char>(*in->pos++);
    }
    if (in->pushPending) {
        in->pushPending = false;
        return in->pushed;
    }
    int c = getc(file_of(in));
    return (c == EOF) ? BND_IN_EOF : c;
}

// Standard input is decoded by the C library; other files give two bytes per character, joined in
// the byte order found. The bytes 41 00 make 0x41 by default, and 00 41 make the same with
// bigEndian set.
int32_t get_wide(bnd_in_stream *in)
{
    if (in->pushPending) {
        in->pushPending = false;
        return in->pushed;
    }
    if (in->flags & BND_SRC_STDIN) {
        wint_t c = getwc(stdin);
        return (c == WEOF) ? BND_IN_EOF : static_cast<int32_t>(c);
    }
    if (in->flags & BND_SRC_FILE) {
        (void)file_first_read(in, true); /* a file that cannot seek is read by character */
    }
    unsigned char b[2];
    if (in->flags & BND_SRC_FILE) {
        if (in->remaining < 2 && !file_refill(in, true)) {
            return BND_IN_EOF;
        }
        // A block may hold a single byte, or nothing after its mark. Half a character counts as
        // the end of the input.
        if (in->remaining < 2) {
            return BND_IN_EOF;
        }
        memcpy(b, in->pos, 2);
        in->pos += 2;
        in->remaining -= 2;
        in->consumed += 2;
    } else {
        int c0 = getc(file_of(in));
        if (c0 == EOF) {
            return BND_IN_EOF;
        }
        int c1 = getc(file_of(in));
        if (c1 == EOF) {
            return BND_IN_EOF;
        }
        b[0] = static_cast<unsigned char>(c0);
        b[1] = static_cast<unsigned char>(c1);
    }
    return in->bigEndian ? (b[0] << 8 | b[1]) : (b[1] << 8 | b[0]);
}

int32_t source_get(bnd_in_stream *in, bool wide)
{
    return wide ? get_wide(in) : get_narrow(in);
}

// Takes back the character just read. Inside a block stepping back is enough, because the engines
// put back at most one character before the next read, and it came from the current block.
void source_unget(bnd_in_stream *in, int32_t c, bool wide)
{
    if (c < 0) {
        return;
    }
    if (in->flags & BND_SRC_FILE) {
        int size = wide ? 2 : 1;
        in->pos -= size;
        in->remaining += size;
        in->consumed -= size;
    } else {
        in->pushed = c;
        in->pushPending = true;
    }
}

/* Gives back what was read ahead: repositions a block-read file, returns a
 * pending character to a character-wise source, frees the block. */
void source_finish(bnd_in_stream *in, bool wide)
{
    if (in->flags & BND_SRC_FILE) {
        // startPos is still negative when the engine read nothing, as with an empty format; the
        // file then stays where it was.
        if (in->startPos >= 0) {
            (void)fseek(file_of(in), in->startPos + in->consumed, SEEK_SET);
        }
    } else if (in->pushPending) {
        if (!wide) {
            (void)ungetc(static_cast<int>(in->pushed), file_of(in));
        } else if (in->flags & BND_SRC_STDIN) {
            (void)ungetwc(static_cast<wint_t>(in->pushed), stdin);
        } else {
            // Pushed-back bytes come out in reverse order, so the byte that was second in the file
            // is pushed first.
            int hi = (in->pushed >> 8) & 0xff;
            int lo = in->pushed & 0xff;
            (void)ungetc(in->bigEndian ? lo : hi, file_of(in));
            (void)ungetc(in->bigEndian ? hi : lo, file_of(in));
        }
        in->pushPending = false;
    }
    if (in->block != nullptr) {
        free(in->block);
        in->block = nullptr;
    }
}

const bnd_in_source_ops k_file_source = {source_get, source_unget, source_finish};

// bnd_stream_init zeroes the record, so file and ops must be set after it. bndchk_input_s has
// already run source_finish when it returns, so no block is left to free here.
int run_narrow(FILE *file, unsigned flags, const char *format, va_list args)
{
    bnd_in_stream in;
    bnd_stream_init(&in, flags);
    in.file = file;
    in.ops = &k_file_source;
    int ret = bndchk_input_s(&in, format, args);
    return ret < 0 ? -1 : ret;
}

int run_wide(FILE *file, unsigned flags, const wchar_t *format, va_list args)
{
    bnd_in_stream in;
    bnd_stream_init(&in, flags);
    in.file = file;
    in.ops = &k_file_source;
    int ret = bndchk_winput_s(&in, format, args);
    return ret < 0 ? -1 : ret;
}

} // namespace

// BND_SRC_FILE only asks for block reads; a stream that cannot seek loses it at the first read.
int vfscanf_s(FILE *stream, const char *format, va_list args)
{
    if (stream == nullptr || format == nullptr) {
        return -1;
    }
    return run_narrow(stream, BND_SRC_FILE, format, args);
}

int fscanf_s(FILE *stream, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = vfscanf_s(stream, format, args);
    va_end(args);
    return ret;
}

int vfwscanf_s(FILE *stream, const wchar_t *format, va_list args)
{
    if (stream == nullptr || format == nullptr) {
        return -1;
    }
    return run_wide(stream, BND_SRC_FILE, format, args);
}

int fwscanf_s(FILE *stream, const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = vfwscanf_s(stream, format, args);
    va_end(args);
    return ret;
}

// BND_SRC_STDIN keeps standard input out of block reads, so there is no position to restore, only
// a pending character to push back.
int vscanf_s(const char *format, va_list args)
{
    if (format == nullptr) {
        return -1;
    }
    return run_narrow(stdin, BND_SRC_STDIN, format, args);
}

int scanf_s(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = vscanf_s(format, args);
    va_end(args);
    return ret;
}

int vwscanf_s(const wchar_t *format, va_list args)
{
    if (format == nullptr) {
        return -1;
    }
    return run_wide(stdin, BND_SRC_STDIN, format, args);
}

int wscanf_s(const wchar_t *format, ...)
{
    va_list args;
    va_start(args, format);
    int ret = vwscanf_s(format, args);
    va_end(args);
    return ret;
}
