/*
 * Maps each sample format to the name shown in error texts and to its size in bytes; both
 * functions are plain switches without state.
 */
#include "platform/audio_host.h"

namespace velto::platform {

std::string_view format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8: return "I8";
        case SampleFormat::I16: return "I16";
        case SampleFormat::I32: return "I32";
        case SampleFormat::I64: return "I64";
        case SampleFormat::U8: return "U8";
        case SampleFormat::U16: return "U16";
        case SampleFormat::U32: return "U32";
        case SampleFormat::U64: return "U64";
        case SampleFormat::F32: return "F32";
        case SampleFormat::F64: return "F64";
    }
    // Reached only by a value outside the enumerators, which a cast can produce.
    return "?";
}

// Size of one sample of one channel: a stereo F32 frame takes 2 * 4 = 8 bytes.
std::size_t sample_bytes(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
        case SampleFormat::U8: return 1;
        case SampleFormat::I16:
        case SampleFormat::U16: return 2;
        case SampleFormat::I32:
        case SampleFormat::U32:
        case SampleFormat::F32: return 4;
        case SampleFormat::I64:
        case SampleFormat::U64:
        case SampleFormat::F64: return 8;
    }
    // A caller that divides by the size has to rule out this 0 first.
    return 0;
}

}  // namespace velto::platform
